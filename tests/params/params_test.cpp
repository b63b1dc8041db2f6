// Parameter definition and the static string table.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "entry/entry.h"
#include "params/params.h"
#include "tests/support/fake_host.h"

namespace {

using ::testing::ElementsAre;

// Runs DefineParams and LookupText against a fake host, then checks the calls they made, the
// records they handed over and the static string table. Started gives a test a host that has been
// through StartUp, with the log emptied so that it shows only what the test itself causes. The
// table tests read kStringTableDescriptor directly and need no host. A test that must prepare the
// host before StartUp, or do without StartUp, builds its own fake::Host.
struct Started {
  fake::Host host;
  Started() {
    // A count that no run produces marks the field, so a test can tell whether DefineParams wrote
    // it: it still reads -7 after a refused add and 6 after a full run.
    host.out.paramCount = -7;
    EXPECT_EQ(StartUp(&host.in, &host.out, nullptr, nullptr), 0);
    host.log.clear();
  }
  int32_t Define() {
    return DefineParams(&host.in, &host.out, nullptr, nullptr);
  }
  // Gives the pointer the host returned for the first lookup of this index, or null when there was
  // none, so that tests can compare addresses.
  const char* Looked(int32_t index) const {
    for (const fake::Lookup& lookup : host.lookups) {
      if (lookup.index == index) {
        return lookup.returned;
      }
    }
    return nullptr;
  }
};

TEST(DefineParams, AddsFiveParametersInOrder) {
  Started s;
  ASSERT_EQ(s.Define(), 0);

  EXPECT_EQ(s.host.out.paramCount, 6);
  // Checkbox texts first, then each label just before its add.
  EXPECT_THAT(
      s.host.log,
      ElementsAre("lookup 6", "lookup 7", "lookup 1", "strcpy", "add",
                  "lookup 2", "strcpy", "add", "lookup 3", "strcpy", "add",
                  "lookup 4", "strcpy", "add", "lookup 5", "strcpy", "add"));
  for (const fake::Lookup& lookup : s.host.lookups) {
    EXPECT_EQ(lookup.table, s.host.tables[0].get());
    EXPECT_EQ(lookup.third, 0);
    EXPECT_EQ(lookup.fourth, 0);
  }
  const struct {
    int32_t type;
    const char* label;
  } expected[] = {{PARAM_TYPE_ANGLE, "Swivel"},
                  {PARAM_TYPE_ANGLE, "Tilt"},
                  {PARAM_TYPE_SLIDER, "Distance to Image"},
                  {PARAM_TYPE_CHECKBOX, "Specular Highlight"},
                  {PARAM_TYPE_CHECKBOX, "Preview"}};
  ASSERT_EQ(s.host.adds.size(), 5u);
  for (size_t i = 0; i < 5; ++i) {
    SCOPED_TRACE(i);
    // The record is reused between adds, so its contents at the time of one add can only be read
    // from the copy; the address serves to check where the label was written.
    const fake::Add& add = s.host.adds[i];
    EXPECT_EQ(add.effect, s.host.in.effectRef);
    EXPECT_EQ(add.index, -1);
    EXPECT_EQ(add.copy.type, expected[i].type);
    EXPECT_STREQ(add.copy.label, expected[i].label);
    EXPECT_EQ(add.copy.value, 0);
    // The label goes into the record's own field, through the host's copy.
    EXPECT_EQ(s.host.strcpyDestinations[i], add.address->label);
  }
}

TEST(DefineParams, DistanceRangesAndSharedRecord) {
  Started s;
  ASSERT_EQ(s.Define(), 0);
  ASSERT_EQ(s.host.adds.size(), 5u);

  // The two angles go out before the Distance values are written, so these fields are still zero.
  // Setting the ranges earlier in the shared record would leak them into Swivel and Tilt.
  for (size_t i = 0; i < 2; ++i) {
    const HostParam& angle = s.host.adds[i].copy;
    EXPECT_EQ(angle.acceptedMin, 0);
    EXPECT_EQ(angle.acceptedMax, 0);
    EXPECT_EQ(angle.sliderMax, 0);
    EXPECT_EQ(angle.precision, 0);
    EXPECT_EQ(angle.checkboxText, nullptr);
  }
  // The checkboxes reuse the record, so they carry Distance's fields too.
  for (size_t i = 2; i < 5; ++i) {
    SCOPED_TRACE(i);
    const HostParam& p = s.host.adds[i].copy;
    // The bounds are 16.16 fixed point: -30000 is 0x8AD0 in 16 bits, which moved to the upper half
    // gives 0x8AD00000, and 30000 is 0x7530. The product 30000 * 65536 = 1966080000 still fits in
    // an int32_t. The slider's top, 0x0064 in the upper half, is 100.
    EXPECT_EQ(p.acceptedMin, static_cast<int32_t>(0x8AD00000u));
    EXPECT_EQ(p.acceptedMin, -30000 * 65536);
    EXPECT_EQ(p.acceptedMax, 0x75300000);
    EXPECT_EQ(p.acceptedMax, 30000 * 65536);
    EXPECT_EQ(p.sliderMin, 0);
    EXPECT_EQ(p.sliderMax, 0x00640000);
    EXPECT_EQ(p.defaultValue, 0);
    EXPECT_EQ(p.precision, 1);
    EXPECT_EQ(p.displayFlags, 0);
    EXPECT_STREQ(p.sliderText[0], "");
    EXPECT_STREQ(p.sliderText[1], "");
  }
  EXPECT_EQ(s.host.adds[2].copy.checkboxText, nullptr);
  EXPECT_EQ(s.host.adds[3].copy.checkboxDefault, 0);
  EXPECT_EQ(s.host.adds[4].copy.checkboxDefault, 0);
}

TEST(DefineParams, CheckboxTextsAreTheLookedUpPointers) {
  Started s;
  ASSERT_EQ(s.Define(), 0);
  ASSERT_EQ(s.host.adds.size(), 5u);
  // EXPECT_EQ on two char pointers compares addresses: the record holds the host's own pointer,
  // unlike the label, which is copied into it. The EXPECT_STREQ lines then check the characters.
  EXPECT_EQ(s.host.adds[3].copy.checkboxText, s.Looked(6));
  EXPECT_EQ(s.host.adds[4].copy.checkboxText, s.Looked(7));
  EXPECT_STREQ(s.host.adds[3].copy.checkboxText, "Show Specular Highlight");
  EXPECT_STREQ(s.host.adds[4].copy.checkboxText, "Draw Preview Wireframe");
}

// A refused add stops at once with the host's code; earlier ones stay.
TEST(DefineParams, RefusedAddEndsWithHostCode) {
  // The codes run from 32 to 36, a different one for each refused add, so a fixed error code
  // cannot pass.
  for (int refused = 1; refused <= 5; ++refused) {
    SCOPED_TRACE(refused);
    Started s;
    s.host.behaviour.refuseAdd = refused;
    s.host.behaviour.refuseAddCode = 31 + refused;
    EXPECT_EQ(s.Define(), 31 + refused);
    // The fake host records the refused add as well, so refusing the third gives three entries,
    // not two. A log that ends with "add" shows that no lookup or copy follows the refusal.
    EXPECT_EQ(s.host.adds.size(), static_cast<size_t>(refused));
    EXPECT_EQ(s.host.out.paramCount, -7);
    EXPECT_EQ(s.host.log.back(), "add");
  }
}

TEST(DefineParams, ThirdRefusedLeavesSwivelAndTilt) {
  Started s;
  s.host.behaviour.refuseAdd = 3;
  s.host.behaviour.refuseAddCode = -2;
  EXPECT_EQ(s.Define(), -2);
  ASSERT_EQ(s.host.adds.size(), 3u);
  EXPECT_STREQ(s.host.adds[0].copy.label, "Swivel");
  EXPECT_STREQ(s.host.adds[1].copy.label, "Tilt");
  EXPECT_STREQ(s.host.adds[2].copy.label, "Distance to Image");
  EXPECT_EQ(s.host.out.paramCount, -7);
}

TEST(DefineParams, LongTranslatedLabelIsCutAtTheField) {
  fake::Host host;
  const std::string longLabel(80, 'x');
  host.behaviour.translations[TEXT_DISTANCE] = longLabel;
  ASSERT_EQ(StartUp(&host.in, &host.out, nullptr, nullptr), 0);
  ASSERT_EQ(DefineParams(&host.in, &host.out, nullptr, nullptr), 0);
  ASSERT_EQ(host.adds.size(), 5u);
  // Building a std::string stops at the first zero byte, so this also needs the cut label to be
  // terminated: HOST_LABEL_SIZE - 1 characters, then the zero.
  EXPECT_EQ(std::string(host.adds[2].copy.label),
            longLabel.substr(0, HOST_LABEL_SIZE - 1));
  // The fields after the label are intact.
  EXPECT_EQ(host.adds[2].copy.value, 0);
  EXPECT_EQ(host.adds[2].copy.type, PARAM_TYPE_SLIDER);
}

// ---- The string table ------------------------------------------------------

TEST(StringTable, DescriptorAndEntries) {
  EXPECT_STREQ(kStringTableDescriptor.name, "FX");
  ASSERT_EQ(kStringTableDescriptor.entryCount, 10u);
  EXPECT_EQ(kStringTableDescriptor.reserved, 0u);
  const StringTableEntry* entries = kStringTableDescriptor.entries;
  const char* expected[] = {
      nullptr,  // the about text, checked below
      "$$$/VQ/Orvane/LStr/0001=Swivel",
      "$$$/VQ/Orvane/LStr/0002=Tilt",
      "$$$/VQ/Orvane/LStr/0003=Distance to Image",
      "$$$/VQ/Orvane/LStr/0004=Specular Highlight",
      "$$$/VQ/Orvane/LStr/0005=Preview",
      "$$$/VQ/Orvane/LStr/0006=Show Specular Highlight",
      "$$$/VQ/Orvane/LStr/0007=Draw Preview Wireframe",
      // NOLINTNEXTLINE(bugprone-suspicious-missing-comma): one text, two lines
      "$$$/VQ/Orvane/LStr/0008=Orvane cannot allocate a buffer larger than "
      "%d pixels in either dimension",
  };
  for (int i = 0; i < 9; ++i) {
    SCOPED_TRACE(i);
    ASSERT_NE(entries[i].text, nullptr);
    if (expected[i] != nullptr) {
      EXPECT_STREQ(entries[i].text, expected[i]);
    }
    for (uint8_t byte : entries[i].hostBytes) {
      EXPECT_EQ(byte, 0);
    }
    EXPECT_EQ(entries[i].hostWord, 0u);
  }
  const std::string about = entries[0].text;
  const std::string prefix =
      "$$$/VQ/Orvane/LStr/0000=Orvane, v%ld.%ld#{cr}#{cr}";
  const std::string suffix =
      "#{cr}#{cr}Transform the image in three dimensional space.";
  // Without this check the unsigned subtractions below could wrap round to huge values when the
  // text is too short.
  ASSERT_GT(about.size(), prefix.size() + suffix.size());
  EXPECT_EQ(about.substr(0, prefix.size()), prefix);
  EXPECT_EQ(about.substr(about.size() - suffix.size()), suffix);
  const std::string copyright =
      about.substr(prefix.size(), about.size() - prefix.size() - suffix.size());
  EXPECT_EQ(copyright.find('%'), std::string::npos);
  EXPECT_EQ(copyright.rfind("Copyright", 0), 0u);

  EXPECT_EQ(entries[9].text, nullptr);
  for (uint8_t byte : entries[9].hostBytes) {
    EXPECT_EQ(byte, 0xFF);
  }
  EXPECT_EQ(entries[9].hostWord, 0u);
}

TEST(StringTable, LabelsFitTheirLimit) {
  for (int32_t i = TEXT_SWIVEL; i <= TEXT_PREVIEW; ++i) {
    // The default text follows the first '='. The longest label, "Specular Highlight", has exactly
    // 18 characters, so one more would fail here.
    const char* text = std::strchr(kStringTableDescriptor.entries[i].text, '=');
    ASSERT_NE(text, nullptr);
    EXPECT_LE(std::strlen(text + 1), 18u) << i;
  }
}

TEST(LookupText, UsesTheTableFromGlobalData) {
  Started s;
  EXPECT_STREQ(LookupText(&s.host.in, TEXT_OUTPUT_TOO_LARGE),
               "Orvane cannot allocate a buffer larger than %d pixels in "
               "either dimension");
  ASSERT_EQ(s.host.lookups.size(), 1u);
  EXPECT_EQ(s.host.lookups[0].table, s.host.tables[0].get());
  EXPECT_EQ(s.host.lookups[0].index, TEXT_OUTPUT_TOO_LARGE);
  EXPECT_EQ(s.host.lookups[0].third, 0);
  EXPECT_EQ(s.host.lookups[0].fourth, 0);
}

TEST(LookupText, WithoutGlobalDataGivesEmptyText) {
  // Two ways of lacking global data are tried: StartUp never run, and a handle whose block pointer
  // is null. The result is an empty string rather than null, and the host is not called at all.
  fake::Host host;
  EXPECT_STREQ(LookupText(&host.in, TEXT_ABOUT), "");
  void* noBlock = nullptr;
  host.in.globalData = &noBlock;
  EXPECT_STREQ(LookupText(&host.in, TEXT_ABOUT), "");
  EXPECT_TRUE(host.log.empty());
}

}  // namespace
