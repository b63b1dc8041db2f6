// The registration resource: how an effect library describes itself to the
// host before any of its code runs.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace standin {

constexpr const char* kEffectKind = "eFKT";

// A text of the form "key=default text", kept whole and split.
struct LocalisedText {
  std::string stored;  // as it stands in the resource
  std::string key;     // before the first '=' (all of it if there is none)
  std::string text;    // after the first '=' (all of it if there is none)
};

struct Registration {
  std::string kind;  // four-character code
  LocalisedText name;
  LocalisedText category;
  std::string entryPoint;
  std::string matchName;
  uint32_t ePVR = 0;
  uint32_t eSVR = 0;
  uint32_t version = 0;  // eVER
  uint16_t eINF = 0;
  uint32_t flags = 0;   // eGLO
  uint32_t flags2 = 0;  // eGL2
  uint32_t vqFL = 0;
};

// Decodes the resource's bytes: format tag 1, property records of vendor
// KZ4P, each padded to 4 bytes, nothing after the last. Every property the
// host needs must be there once. Throws FormatError naming what is wrong.
Registration DecodeRegistration(std::span<const uint8_t> bytes);

// A four-character code as its characters, first character first.
std::string FourCharCode(uint32_t value);

}  // namespace standin
