// The string service, the bounded text callbacks and the handles, called as
// the effect calls them: through the tables, inside a command.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "standin/services/callbacks.h"
#include "standin/state/call_context.h"
#include "standin/state/host_effect.h"
#include "standin/state/host_errors.h"

namespace standin {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

// Calls the host's callbacks through their tables and checks both what the caller gets back and
// what the host has recorded. The fixture holds one effect and one command output and keeps them
// current while a test runs, which the callbacks that take no context depend on. String tests load
// entries through Create and read them back with lookupString. The Translations tests call the
// parser and the directive scanner directly and need no command.
StringTableEntry Entry(const char* text) { return {text, {}, 0}; }

// Ends an entry array: null text and host bytes of 0xFF. It takes a place in the array, so
// kDescriptor's count of 5 yields four strings.
StringTableEntry Terminator() {
  StringTableEntry end{nullptr, {}, 0};
  std::memset(end.hostBytes, 0xFF, sizeof end.hostBytes);
  return end;
}

// One effect and one command being served.
class HostServices : public ::testing::Test {
 protected:
  HostServices() : effect_(HostSettings{}), context_{&effect_, &out_} {}

  // The slot carries the descriptor's address in and the table's handle out. A refused descriptor
  // leaves it null, so the old address cannot be taken for a handle.
  int32_t Create(const StringTableDescriptor& descriptor, void** slot) {
    *slot = const_cast<StringTableDescriptor*>(&descriptor);
    return interaction().createStringTable(slot, 4002);
  }
  const HostInteraction& interaction() { return InteractionCallbacks(); }
  const HostUtilities& utilities() { return UtilityCallbacks(); }

  // The order of these members matters: context_ holds the addresses of effect_ and out_, and
  // scope_ that of context_. Declared last, scope_ is built last and destroyed first, while all it
  // refers to still exists.
  HostEffect effect_;
  HostCallOutput out_{};
  CallContext context_;
  CallScope scope_{&context_};
};

const StringTableEntry kEntries[] = {
    Entry("$$$/T/0000=Orvane, v%ld.%ld#{cr}#{cr}Text"),
    Entry("$$$/T/0001=Swivel"), Entry("$$$/T/0002=a=b"),
    Entry("$$$/T/0003=Size %d"), Terminator()};
const StringTableDescriptor kDescriptor{"FX", 5, kEntries, 0};

TEST_F(HostServices, LookupGivesTextAfterFirstEqualsWithLineBreaks) {
  void* slot = nullptr;
  ASSERT_EQ(Create(kDescriptor, &slot), 0);
  ASSERT_NE(slot, &kDescriptor);
  const auto lookup = interaction().lookupString;
  EXPECT_STREQ(lookup(slot, 0, 0, 0), "Orvane, v%ld.%ld\n\nText");
  EXPECT_STREQ(lookup(slot, 1, 0, 0), "Swivel");
  EXPECT_STREQ(lookup(slot, 2, 0, 0), "a=b");
  // Index 4 is the terminator's place and 5 lies just past the array. The answer is an empty
  // string, not null, so it can be used as text without a check.
  for (const int32_t outside : {4, 5, -1, INT32_MAX, INT32_MIN}) {
    ASSERT_NE(lookup(slot, outside, 0, 0), nullptr);
    EXPECT_STREQ(lookup(slot, outside, 0, 0), "") << outside;
  }
  EXPECT_STREQ(lookup(nullptr, 1, 0, 0), "");
  // Disposing nulls the slot, so the old handle is kept aside. Looking it up must find no live
  // table and must not follow the pointer.
  void* stale = slot;
  EXPECT_EQ(interaction().disposeStringTable(&slot), 0);
  EXPECT_EQ(slot, nullptr);
  EXPECT_STREQ(lookup(stale, 1, 0, 0), "");
  EXPECT_EQ(effect_.stringTables.size(), 0u);
}

TEST_F(HostServices, EntriesEndAtTerminatorOrStatedCount) {
  void* slot = nullptr;
  const StringTableDescriptor shortCount{"FX", 2, kEntries, 0};
  ASSERT_EQ(Create(shortCount, &slot), 0);
  EXPECT_EQ(effect_.stringTables.Find(slot)->size(), 2u);
  const StringTableDescriptor longCount{"FX", 99, kEntries, 0};
  // The terminator stops the reading after four strings; going by the count of 99 would run past
  // the five-element array.
  ASSERT_EQ(Create(longCount, &slot), 0);
  EXPECT_EQ(effect_.stringTables.Find(slot)->size(), 4u);
}

TEST_F(HostServices, TranslationReplacesByKeyWhenItsDirectivesMatch) {
  effect_.settings.translations = {{"$$$/T/0001", "Drehen"},
                                   {"$$$/T/0003", "Grösse %s"},
                                   {"$$$/T/0000", "Orvane %ld.%ld#{cr}x"}};
  void* slot = nullptr;
  ASSERT_EQ(Create(kDescriptor, &slot), 0);
  const auto lookup = interaction().lookupString;
  // Wording and line breaks may change, since both texts hold the directives %ld, %ld in the same
  // order.
  EXPECT_STREQ(lookup(slot, 0, 0, 0), "Orvane %ld.%ld\nx");
  EXPECT_STREQ(lookup(slot, 1, 0, 0), "Drehen");
  // "%s" where the effect passes an int would read a wild pointer.
  EXPECT_STREQ(lookup(slot, 3, 0, 0), "Size %d");
  ASSERT_EQ(effect_.warnings.size(), 1u);
  EXPECT_THAT(effect_.warnings[0], HasSubstr("$$$/T/0003"));
}

TEST_F(HostServices, MalformedDescriptorsAreRefused) {
  const StringTableEntry noEquals[] = {Entry("no equals sign"), Terminator()};
  // The third case has a proper terminator and is refused for its count of 1048576 alone, though
  // 99 passes in the test above.
  const StringTableDescriptor cases[] = {{"FX", 2, nullptr, 0},
                                         {"FX", 0, kEntries, 0},
                                         {"FX", 1u << 20, kEntries, 0},
                                         {"FX", 2, noEquals, 0}};
  for (const auto& descriptor : cases) {
    void* slot = nullptr;
    EXPECT_EQ(Create(descriptor, &slot), kErrBadArgument);
    EXPECT_EQ(slot, nullptr);
  }
  void* empty = nullptr;
  EXPECT_EQ(interaction().createStringTable(&empty, 4002), kErrBadArgument);
  EXPECT_EQ(interaction().createStringTable(nullptr, 4002), kErrBadArgument);
  void* foreign = &empty;
  EXPECT_EQ(interaction().disposeStringTable(&foreign), kErrBadArgument);
  EXPECT_EQ(effect_.stringTables.size(), 0u);
}

TEST(Translations, ParsesKeyTextLinesAndNamesTheFaultyLine) {
  // The byte order mark must go before the first line can be seen as a comment; kept, it would
  // make that line a faulty pair. "key=" is a valid pair with empty text.
  const Translations parsed =
      ParseTranslations("\xEF\xBB\xBF# comment\r\n\na=b=c\r\nkey=\n", "de.txt");
  EXPECT_THAT(
      parsed,
      ElementsAre(std::pair<const std::string, std::string>("a", "b=c"),
                  std::pair<const std::string, std::string>("key", "")));
  try {
    ParseTranslations("a=b\nnot a pair\n", "de.txt");
    FAIL();
  } catch (const std::runtime_error& e) {
    EXPECT_THAT(e.what(), HasSubstr("de.txt:2"));
  }
  EXPECT_THROW(LoadTranslations("/nonexistent/de.txt"), std::runtime_error);
}

TEST(Translations, DirectivesAreComparedAsTheyStand) {
  // %% prints a percent sign and takes no argument, so it is left out. Flags and width are kept:
  // %-5d does not equal %d.
  EXPECT_THAT(FormatDirectives("v%ld.%ld 100%% %-5d"),
              ElementsAre("%ld", "%ld", "%-5d"));
  EXPECT_TRUE(FormatDirectives("plain").empty());
}

TEST_F(HostServices, MessageTextIsCutAtTheEndOfTheMessage) {
  const std::string longText(400, 'm');
  const auto sprintfFn = utilities().sprintfFn;
  EXPECT_EQ(sprintfFn(out_.message, "%s", longText.c_str()),
            HOST_MESSAGE_SIZE - 1);
  EXPECT_EQ(std::string(out_.message), longText.substr(0, 255));
  // Six bytes from the end leave room for five characters and the null: the limit depends on where
  // the destination lies in the message, not on the message's full size.
  char* tail = out_.message + HOST_MESSAGE_SIZE - 6;
  utilities().strcpyFn(tail, "0123456789");
  EXPECT_STREQ(tail, "01234");
  EXPECT_EQ(sprintfFn(out_.message, "Size %d", 30000), 10);
  EXPECT_STREQ(out_.message, "Size 30000");
}

TEST_F(HostServices, LabelTextIsCutAtTheLabelSize) {
  HostParam param{};
  // Filled with 'x', the label starts without a null, so the cut copy has to write its own.
  std::memset(&param, 'x', sizeof param);
  const std::string longLabel(40, 'L');
  utilities().strcpyFn(param.label, longLabel.c_str());
  EXPECT_EQ(std::string(param.label), longLabel.substr(0, 31));
  EXPECT_EQ(param.value, static_cast<int32_t>(0x78787878));  // untouched
  utilities().sprintfFn(param.label, "%s!", longLabel.c_str());
  EXPECT_EQ(std::string(param.label), longLabel.substr(0, 31));
}

TEST_F(HostServices, HandlesAreZeroedAndTheFailSwitchRefusesThem) {
  const HostHandle handle = utilities().newHandle(64);
  ASSERT_NE(handle, nullptr);
  ASSERT_NE(*handle, nullptr);
  const auto* bytes = static_cast<const uint8_t*>(*handle);
  for (int i = 0; i < 64; ++i) {
    EXPECT_EQ(bytes[i], 0);
  }
  EXPECT_EQ(effect_.handles.size(), 1u);
  utilities().disposeHandle(handle);
  EXPECT_EQ(effect_.handles.size(), 0u);
  utilities().disposeHandle(nullptr);
  // The switch acts on the next call, even in the middle of a command. It is off again before the
  // oversized request, so that refusal comes from the size alone.
  effect_.settings.failAllocations = true;
  EXPECT_EQ(utilities().newHandle(8), nullptr);
  effect_.settings.failAllocations = false;
  EXPECT_EQ(utilities().newHandle(Handles::kMaxBlockSize + 1), nullptr);
}

TEST_F(HostServices, ParamRecordsAreCopiedWithTheirCheckboxText) {
  std::string text = "Show it";
  HostParam param{};
  param.type = PARAM_TYPE_CHECKBOX;
  std::strcpy(param.label, "Box");
  param.checkboxText = text.c_str();
  ASSERT_EQ(interaction().addParam(&effect_, -1, &param), 0);
  text = "changed";
  std::strcpy(param.label, "Other");
  EXPECT_EQ(interaction().addParam(&effect_, 7, &param), kErrBadArgument);
  EXPECT_EQ(interaction().addParam(&effect_, -1, nullptr), kErrBadArgument);
  ASSERT_EQ(effect_.params.size(), 2u);
  EXPECT_EQ(effect_.params.at(0).record.type, PARAM_TYPE_LAYER);
  const ParamRecord& copy = effect_.params.at(1);
  EXPECT_EQ(copy.label(), "Box");
  EXPECT_STREQ(copy.record.checkboxText, "Show it");
  // The copied record must point into its own entry's string; equal text alone would not show a
  // pointer left on another copy.
  EXPECT_EQ(copy.record.checkboxText, copy.checkboxText.c_str());
}

TEST_F(HostServices, MathIsTheCLibrarys) {
  EXPECT_EQ(utilities().sqrtFn(2.0), std::sqrt(2.0));
  EXPECT_EQ(utilities().sinFn(1.0), std::sin(1.0));
  EXPECT_EQ(utilities().cosFn(1.0), std::cos(1.0));
  EXPECT_EQ(utilities().floorFn(-0.5), -1.0);
  EXPECT_EQ(utilities().ceilFn(-0.5), -0.0);
  // The remainder keeps the dividend's sign: -270 = -1 * 180 - 90.
  EXPECT_EQ(utilities().fmodFn(-270.0, 180.0), -90.0);
}

}  // namespace
}  // namespace standin
