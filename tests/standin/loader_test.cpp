// The loader refuses what is not an effect library, with a message naming
// the file, and reads the real library's registration.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cctype>
#include <string>

#include "standin/loader/elf_section.h"
#include "standin/loader/format_error.h"
#include "standin/loader/plugin.h"
#include "standin/loader/registration.h"
#include "tests/standin/elf_fixture.h"

namespace standin {
namespace {

using fixture::Bytes;
using ::testing::HasSubstr;

// "no resource" -> "NoResource", for the names of parameterised cases.
template <typename Case>
std::string CaseName(const ::testing::TestParamInfo<Case>& info) {
  // GoogleTest accepts only letters, digits and underscores in these names and needs them unique,
  // so spaces are dropped and no two cases of a suite may share the same text.
  std::string name;
  bool upper = true;
  for (const char c : std::string(info.param.what)) {
    if (c == ' ') {
      upper = true;
    } else {
      name.push_back(upper ? static_cast<char>(std::toupper(c)) : c);
      upper = false;
    }
  }
  return name;
}

// Four-character codes stand in the resource in reverse byte order.
Bytes Code(const char (&code)[5]) {
  // The array of five is four characters and the closing zero, so a literal of another length does
  // not compile. "catg" becomes the bytes g, t, a, c.
  return {static_cast<uint8_t>(code[3]), static_cast<uint8_t>(code[2]),
          static_cast<uint8_t>(code[1]), static_cast<uint8_t>(code[0])};
}

// Read afresh on each call, so a test may patch its copy freely.
Bytes PluginBytes() { return fixture::ReadAll(ORVANE_PLUGIN_PATH); }

Bytes PluginResource() {
  return FindElfSection(PluginBytes(), ".pipl").value();
}

TEST(RegistrationOfRealLibrary, DecodesEveryProperty) {
  const auto plugin = LoadPlugin(ORVANE_PLUGIN_PATH);
  // Refers into the plugin, which must stay alive while the fields are checked.
  const Registration& r = plugin->registration;
  EXPECT_EQ(r.kind, "eFKT");
  EXPECT_EQ(r.name.text, "Orvane");
  EXPECT_EQ(r.name.key, "$$$/Kestrel/VQEffect/Name/Orvane");
  EXPECT_EQ(r.category.text, "Perspective");
  EXPECT_EQ(r.category.key, "$$$/Kestrel/VQEffect/Category/Perspective");
  EXPECT_EQ(r.entryPoint, "EffectMain");
  EXPECT_EQ(r.matchName, "QRSX Orvane");
  EXPECT_EQ(r.ePVR, 2u);
  EXPECT_EQ(r.eSVR, 13u);
  EXPECT_EQ(r.version, 0x200600u);
  EXPECT_EQ(r.eINF, 0u);
  EXPECT_EQ(r.flags, 0x240u);
  EXPECT_EQ(r.flags2, 0x4000u);
  EXPECT_EQ(r.vqFL, 0u);
  EXPECT_NE(plugin->entry, nullptr);
}

TEST(RegistrationDecoding, EveryShorterPrefixIsRefused) {
  const Bytes resource = PluginResource();
  // Starts at the empty prefix and cuts at each byte, so the cut also falls inside lengths, keys
  // and texts.
  for (size_t length = 0; length < resource.size(); ++length) {
    const std::span<const uint8_t> prefix(resource.data(), length);
    EXPECT_THROW(DecodeRegistration(prefix), FormatError) << length;
  }
  // The whole resource decodes, which shows that the cut alone caused the refusals.
  EXPECT_NO_THROW(DecodeRegistration(resource));
}

// A patch to the real resource and the fault the decoder must name.
struct ResourcePatch {
  const char* what;
  Bytes find;
  // Written over the start of the match without changing the resource's size. It may be shorter:
  // {13} over {12, 0, 0, 0} gives {13, 0, 0, 0}.
  Bytes replace;
  const char* message;
};

// Without this, GoogleTest would print the raw bytes of the struct.
void PrintTo(const ResourcePatch& c, std::ostream* out) { *out << c.what; }

class ResourcePatchTest : public ::testing::TestWithParam<ResourcePatch> {};

TEST_P(ResourcePatchTest, IsRefusedWithItsReason) {
  const ResourcePatch& patch = GetParam();
  Bytes resource = PluginResource();
  const auto at = fixture::Find(resource, patch.find);
  // Stops the test if the library no longer contains the pattern, as the copy below needs a valid
  // position.
  ASSERT_TRUE(at.has_value());
  std::copy(patch.replace.begin(), patch.replace.end(),
            resource.begin() + static_cast<long>(*at));
  try {
    DecodeRegistration(resource);
    FAIL() << patch.what << " was accepted";
  } catch (const FormatError& e) {
    EXPECT_THAT(e.what(), HasSubstr(patch.message));
  }
}

// Each case breaks one rule. Count 13 makes the decoder look for a property after the last one.
// Renaming "catg" to "name" gives that key twice, and renaming "eGL2" leaves a required key out.
// The byte 0x27 is 39, the length of "$$$/Kestrel/VQEffect/Name/Orvane=Orvane"; 0x7F claims 127
// characters instead.
INSTANTIATE_TEST_SUITE_P(
    Faults, ResourcePatchTest,
    ::testing::Values(
        ResourcePatch{"format tag", {1, 0, 0, 0, 0, 0, 12}, {2}, "format tag"},
        ResourcePatch{"count", {12, 0, 0, 0}, {13}, "ends at byte"},
        ResourcePatch{"vendor", Code("KZ4P"), Code("KZ4Q"), "vendor 'KZ4Q'"},
        ResourcePatch{"duplicate key", Code("catg"), Code("name"), "twice"},
        ResourcePatch{"missing key", Code("eGL2"), Code("xxxx"),
                      "'eGL2' is missing"},
        ResourcePatch{"text length",
                      fixture::Text("\x27$$$/Kestrel", false),
                      {0x7F},
                      "runs past"},
        ResourcePatch{"entry name", fixture::Text("EffectMain", false),
                      fixture::Text("Effect Main", false), "not a function"}),
    CaseName<ResourcePatch>);

TEST(ElfSection, FindsOnlyTheNamedSection) {
  const Bytes data = {1, 2, 3, 4, 5};
  // The wanted section comes second, so its offset and name offset both differ from the first
  // one's.
  const Bytes file = fixture::MakeElf({{".data", {9, 9}}, {".pipl", data}});
  EXPECT_EQ(FindElfSection(file, ".pipl"), data);
  // The start of an existing name must not match.
  EXPECT_EQ(FindElfSection(file, ".pip"), std::nullopt);
  EXPECT_EQ(FindElfSection(file, ".text"), std::nullopt);
}

TEST(ElfSection, EveryTruncationIsRefusedOrFindsNothing) {
  const Bytes file = fixture::MakeElf({{".a", Bytes(40, 1)}, {".pipl", {7}}});
  // MakeElf puts the section headers last, so each cut loses part of the table, and the shortest
  // ones lose part of the file header too.
  for (size_t length = 0; length < file.size(); ++length) {
    const std::span<const uint8_t> prefix(file.data(), length);
    EXPECT_THROW(FindElfSection(prefix, ".pipl"), FormatError) << length;
  }
}

// A header field set to a value that points outside the file.
struct HeaderPatch {
  const char* what;
  size_t offset;  // from the start of the file; >= 1000: section header
  uint64_t value;
  int width;
  const char* message;
};

void PrintTo(const HeaderPatch& c, std::ostream* out) { *out << c.what; }

class ElfHeaderTest : public ::testing::TestWithParam<HeaderPatch> {};

TEST_P(ElfHeaderTest, IsRefusedWithItsReason) {
  const HeaderPatch& patch = GetParam();
  Bytes file = fixture::MakeElf({{".pipl", {1, 2, 3, 4}}});
  size_t at = patch.offset;
  if (at >= 1000) {  // a field of section 1 (.pipl)
    // The file has three section headers at its end: null, .pipl and the name table.
    const size_t headers = file.size() - 3 * 64;
    // Offset 1024, for example, means byte 24 of the second header, where the section's file
    // offset is stored. The whole file is under 1000 bytes, so the two ranges cannot clash.
    at = headers + 64 + (at - 1000);
  }
  fixture::Put(file, at, patch.value, patch.width);
  try {
    FindElfSection(file, ".pipl");
    FAIL() << patch.what << " was accepted";
  } catch (const FormatError& e) {
    EXPECT_THAT(e.what(), HasSubstr(patch.message));
  }
}

// The huge offsets test for overflow. The table offset is 2^64 - 9, and adding the table's 192
// bytes wraps round to 183, which would look like a place inside the file. The section offset 2^64
// - 3 plus 4 bytes wraps to 1 in the same way. With an entry count of 0, the name table's index 2
// is no longer in range.
INSTANTIATE_TEST_SUITE_P(
    Faults, ElfHeaderTest,
    ::testing::Values(
        HeaderPatch{"magic", 1, 'X', 1, "not an ELF file"},
        HeaderPatch{"class", 4, 1, 1, "not a 64-bit"},
        HeaderPatch{"byte order", 5, 2, 1, "not a little-endian"},
        HeaderPatch{"table offset", 0x28, ~uint64_t{0} - 8, 8, "outside"},
        HeaderPatch{"entry size", 0x3A, 8, 2, "too small"},
        HeaderPatch{"entry count", 0x3C, 0xFFF0, 2, "outside"},
        HeaderPatch{"name table index", 0x3E, 9, 2, "out of range"},
        HeaderPatch{"extended count", 0x3C, 0, 2, "out of range"},
        HeaderPatch{"section offset", 1000 + 24, ~uint64_t{0} - 2, 8,
                    "outside"},
        HeaderPatch{"section size", 1000 + 32, uint64_t{1} << 40, 8, "outside"},
        HeaderPatch{"name offset", 1000, 0x7FFFFFFF, 4, "name"},
        HeaderPatch{"no bits", 1000 + 4, 8, 4, "holds no bytes"}),
    CaseName<HeaderPatch>);

// A copy of the real library, patched, and what the loader must say.
struct LibraryPatch {
  const char* what;
  Bytes find;
  Bytes replace;
  const char* message;
};

void PrintTo(const LibraryPatch& c, std::ostream* out) { *out << c.what; }

class LibraryRefusalTest : public ::testing::TestWithParam<LibraryPatch> {};

TEST_P(LibraryRefusalTest, NamesTheFileAndTheReason) {
  const LibraryPatch& patch = GetParam();
  fixture::TempDir dir;
  Bytes library = PluginBytes();
  // Finds where the resource lies in the file by searching for its bytes; value() throws if they
  // are not found.
  const size_t resourceAt = fixture::Find(library, PluginResource()).value();
  // Patches land inside the resource, except the section's own name.
  const bool inResource = patch.find != fixture::Text(".pipl", true);
  const auto at =
      fixture::Find(library, patch.find, inResource ? resourceAt : 0);
  ASSERT_TRUE(at.has_value());
  std::copy(patch.replace.begin(), patch.replace.end(),
            library.begin() + static_cast<long>(*at));
  const auto file = dir.path() / "patched.so";
  fixture::WriteAll(file, library);
  try {
    LoadPlugin(file);
    FAIL() << patch.what << " was accepted";
  } catch (const LoadError& e) {
    // The message must carry the path as well as the reason.
    EXPECT_THAT(e.what(), HasSubstr(file.string()));
    EXPECT_THAT(e.what(), HasSubstr(patch.message));
  }
}

// The cases stop the loader at successive steps: finding the section, decoding it, checking the
// kind and looking up the entry point. In the last one only the resource's text changes, so the
// name it asks for is not one the library exports.
INSTANTIATE_TEST_SUITE_P(
    Faults, LibraryRefusalTest,
    ::testing::Values(LibraryPatch{"no resource", fixture::Text(".pipl", true),
                                   fixture::Text(".pipx", true),
                                   "no registration resource"},
                      LibraryPatch{"malformed", Code("KZ4P"), Code("QQQQ"),
                                   "malformed registration resource"},
                      LibraryPatch{"other kind", Code("eFKT"), Code("eFKX"),
                                   "its kind is 'eFKX'"},
                      LibraryPatch{"missing entry",
                                   fixture::Text("EffectMain", false),
                                   fixture::Text("EffectMaiX", false),
                                   "entry point 'EffectMaiX' not found"}),
    CaseName<LibraryPatch>);

TEST(LoaderRefusal, FilesThatAreNoLibraries) {
  fixture::TempDir dir;
  const auto text = dir.path() / "notes.so";
  fixture::WriteAll(text, fixture::Text("just some text", false));
  const auto truncated = dir.path() / "truncated.so";
  const Bytes library = PluginBytes();
  // The first half keeps a valid ELF header, but the offsets in it now point past the end.
  fixture::WriteAll(
      truncated,
      Bytes(library.begin(),
            library.begin() + static_cast<std::ptrdiff_t>(library.size() / 2)));
  // Deliberately never written.
  const auto missing = dir.path() / "missing.so";
  const struct {
    std::filesystem::path file;
    const char* message;
  } cases[] = {{text, "not an ELF file"},
               {truncated, "outside the file"},
               {missing, "no such file"},
               {dir.path(), "not a regular file"}};
  for (const auto& c : cases) {
    try {
      LoadPlugin(c.file);
      // Unlike FAIL, this does not leave the test, so the remaining files are still tried.
      ADD_FAILURE() << c.file << " was accepted";
    } catch (const LoadError& e) {
      EXPECT_THAT(e.what(), HasSubstr(c.file.string()));
      EXPECT_THAT(e.what(), HasSubstr(c.message));
    }
  }
}

TEST(LoaderRefusal, AnotherElfWithoutResource) {
  // The test program itself is an ELF file without the section.
  try {
    // A well-formed ELF file gets past the format checks, so the refusal rests on the absent
    // section alone.
    LoadPlugin(ExecutablePath());
    FAIL();
  } catch (const LoadError& e) {
    EXPECT_THAT(e.what(), HasSubstr("no registration resource"));
  }
}

}  // namespace
}  // namespace standin
