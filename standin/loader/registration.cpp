/*
 * Decodes the registration resource from raw bytes into a Registration and throws FormatError at
 * the first thing that does not fit. ReadProperties walks the records once, in stored order, and
 * builds a map from key to a view of the record's data; DecodeRegistration then picks out the
 * properties it needs and copies them into the result. The views point into the caller's bytes,
 * which must stay alive until decoding ends. Records with keys that are not asked for are
 * accepted, but must still be well formed and unique.
 */
#include "standin/loader/registration.h"

#include <map>
#include <string_view>

#include "standin/loader/byte_reader.h"

namespace standin {
namespace {

constexpr uint16_t kFormatTag = 1;
constexpr uint32_t kMaxProperties = 64;
constexpr uint64_t kHeaderSize = 10;
constexpr uint64_t kRecordHeaderSize = 16;
constexpr uint64_t kMaxEntryPointLength = 255;

// Packs four characters with the first in the top byte: Code("kind") is 0x6B696E64. Going through
// uint8_t keeps a negative char from setting the higher bits.
constexpr uint32_t Code(const char (&text)[5]) {
  return static_cast<uint32_t>(static_cast<uint8_t>(text[0])) << 24 |
         static_cast<uint32_t>(static_cast<uint8_t>(text[1])) << 16 |
         static_cast<uint32_t>(static_cast<uint8_t>(text[2])) << 8 |
         static_cast<uint32_t>(static_cast<uint8_t>(text[3]));
}

constexpr uint32_t kVendor = Code("KZ4P");

// Rounds up to a multiple of 4: 5 gives 8, while 4 and 0 stay as they are. In 64 bits a length
// near 2^32 cannot wrap.
uint64_t Padded(uint64_t length) { return (length + 3) / 4 * 4; }

using Properties = std::map<uint32_t, std::span<const uint8_t>>;

std::string Describe(uint32_t key) {
  return "property '" + FourCharCode(key) + "'";
}

// Checks the record at byte at, files its data under its key and returns where the next record
// starts. With at 10 and length 5, the data begins at 26, three padding bytes follow it and the
// result is 34.
uint64_t ReadRecord(const ByteReader& resource, uint64_t at,
                    Properties& properties) {
  const uint32_t vendor = resource.Read<uint32_t>(at);
  const uint32_t key = resource.Read<uint32_t>(at + 4);
  const uint32_t length = resource.Read<uint32_t>(at + 12);
  if (vendor != kVendor) {
    throw FormatError("property at byte " + std::to_string(at) +
                      " has vendor '" + FourCharCode(vendor) +
                      "', expected 'KZ4P'");
  }
  const uint64_t dataAt = at + kRecordHeaderSize;
  // Must come before the padding loop and Bytes, which rely on the record lying inside the
  // resource.
  if (!resource.Holds(dataAt, Padded(length))) {
    throw FormatError(Describe(key) + " runs past the end of the resource");
  }
  for (uint64_t i = length; i < Padded(length); ++i) {
    if (resource.Read<uint8_t>(dataAt + i) != 0) {
      throw FormatError(Describe(key) + " has non-zero padding");
    }
  }
  if (!properties.emplace(key, resource.Bytes(dataAt, length)).second) {
    throw FormatError(Describe(key) + " appears twice");
  }
  return dataAt + Padded(length);
}

std::span<const uint8_t> Find(const Properties& properties, uint32_t key) {
  const auto found = properties.find(key);
  if (found == properties.end()) {
    throw FormatError(Describe(key) + " is missing");
  }
  return found->second;
}

uint32_t Word(const Properties& properties, uint32_t key) {
  const auto data = Find(properties, key);
  if (data.size() != 4) {
    throw FormatError(Describe(key) + " should hold 4 bytes, not " +
                      std::to_string(data.size()));
  }
  return ByteReader(data, Describe(key)).Read<uint32_t>(0);
}

uint16_t HalfWord(const Properties& properties, uint32_t key) {
  const auto data = Find(properties, key);
  if (data.size() != 2) {
    throw FormatError(Describe(key) + " should hold 2 bytes, not " +
                      std::to_string(data.size()));
  }
  return ByteReader(data, Describe(key)).Read<uint16_t>(0);
}

// One length byte, the characters, then zero padding; the record's length
// counts all three.
std::string PrefixedText(const Properties& properties, uint32_t key) {
  const auto data = Find(properties, key);
  // The length byte does not count itself: with 4 bytes of data it may be at most 3.
  if (data.empty() || data[0] + uint64_t{1} > data.size()) {
    throw FormatError(Describe(key) + "'s text runs past its length");
  }
  const auto characters = data.subspan(1, data[0]);
  for (const uint8_t padding : data.subspan(1 + characters.size())) {
    if (padding != 0) {
      throw FormatError(Describe(key) + " has non-zero padding");
    }
  }
  return std::string(characters.begin(), characters.end());
}

// A NUL-terminated name inside the property's bytes.
std::string TerminatedText(const Properties& properties, uint32_t key) {
  const auto data = Find(properties, key);
  std::string text;
  for (const uint8_t byte : data) {
    if (byte == 0) {
      // An empty or over-long name leaves the loop for the throw below, as does data with no NUL;
      // bytes after the NUL are not looked at.
      if (text.empty() || text.size() > kMaxEntryPointLength) {
        break;
      }
      return text;
    }
    text.push_back(static_cast<char>(byte));
  }
  throw FormatError(Describe(key) + " holds no terminated name");
}

LocalisedText Split(std::string stored) {
  LocalisedText result;
  const size_t equals = stored.find('=');
  // With no '=', equals is npos and substr takes the whole text. "a=b=c" gives key "a" and text
  // "b=c".
  result.key = stored.substr(0, equals);
  result.text =
      equals == std::string::npos ? stored : stored.substr(equals + 1);
  result.stored = std::move(stored);
  return result;
}

// Accepts ASCII letters, digits and underscores with no digit in front: "_a1" passes, "1a" and an
// empty name do not.
bool IsIdentifier(std::string_view name) {
  for (size_t i = 0; i < name.size(); ++i) {
    const char c = name[i];
    const bool letter =
        (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
    const bool digit = c >= '0' && c <= '9';
    if (!letter && !(digit && i > 0)) {
      return false;
    }
  }
  return !name.empty();
}

Properties ReadProperties(const ByteReader& resource) {
  const uint16_t tag = resource.Read<uint16_t>(0);
  if (tag != kFormatTag) {
    throw FormatError("format tag is " + std::to_string(tag) + ", expected 1");
  }
  const uint32_t count = resource.Read<uint32_t>(6);
  if (count == 0 || count > kMaxProperties) {
    throw FormatError("property count " + std::to_string(count) +
                      " is out of range");
  }
  Properties properties;
  uint64_t at = kHeaderSize;
  for (uint32_t i = 0; i < count; ++i) {
    at = ReadRecord(resource, at, properties);
  }
  // Each record was found to fit, so at cannot lie beyond the end and the subtraction below does
  // not wrap.
  if (at != resource.size()) {
    throw FormatError(std::to_string(resource.size() - at) +
                      " bytes follow the last property");
  }
  return properties;
}

}  // namespace

std::string FourCharCode(uint32_t value) {
  std::string code;
  for (int shift = 24; shift >= 0; shift -= 8) {
    const auto c = static_cast<char>((value >> shift) & 0xFF);
    // Codes also end up in messages, so a byte outside printable ASCII becomes '?'; such a code
    // cannot be turned back into its number.
    code.push_back(c >= 0x20 && c < 0x7F ? c : '?');
  }
  return code;
}

Registration DecodeRegistration(std::span<const uint8_t> bytes) {
  const ByteReader resource(bytes, "registration resource");
  const Properties properties = ReadProperties(resource);
  Registration r;
  r.kind = FourCharCode(Word(properties, Code("kind")));
  r.name = Split(PrefixedText(properties, Code("name")));
  r.category = Split(PrefixedText(properties, Code("catg")));
  r.entryPoint = TerminatedText(properties, Code("8664"));
  if (!IsIdentifier(r.entryPoint)) {
    throw FormatError("entry point name '" + r.entryPoint +
                      "' is not a function name");
  }
  r.matchName = PrefixedText(properties, Code("eMNA"));
  r.ePVR = Word(properties, Code("ePVR"));
  r.eSVR = Word(properties, Code("eSVR"));
  r.version = Word(properties, Code("eVER"));
  r.eINF = HalfWord(properties, Code("eINF"));
  r.flags = Word(properties, Code("eGLO"));
  r.flags2 = Word(properties, Code("eGL2"));
  r.vqFL = Word(properties, Code("vqFL"));
  return r;
}

}  // namespace standin
