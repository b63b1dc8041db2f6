// The registration resource: what the host reads from the library before it
// ever calls EffectMain. The bytes are laid out here at compile time from the
// property table, so lengths and padding always follow the texts.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

// Selects how PiplPutProperty writes a value and how its size is counted. A new kind needs a case
// there, in PiplContentSize and in PiplPropertiesValid; a new text kind also has to be named in
// PiplLengthField.
enum class PiplDataKind {
  FOUR_CHAR_CODE,  // 32-bit code; length 4
  WORD32,          // 32-bit number; length 4
  WORD16,          // 16-bit number; length 2, padded to 4 in the resource
  PASCAL_TEXT,     // length byte and characters; length counts the padding
  C_TEXT,          // characters and NUL; length counts the padding
};

// The kind decides whether number or text is read; the other is ignored, so the table leaves it 0
// or empty.
struct PiplProperty {
  std::string_view key;  // four characters
  PiplDataKind kind;
  uint32_t number;        // FOUR_CHAR_CODE, WORD32, WORD16
  std::string_view text;  // FOUR_CHAR_CODE (the code), PASCAL_TEXT, C_TEXT
};

constexpr std::string_view PIPL_VENDOR = "KZ4P";
constexpr uint16_t PIPL_FORMAT_TAG = 1;
constexpr uint32_t PIPL_RESOURCE_ID = 16000;

constexpr PiplProperty kPiplProperties[] = {
    {"kind", PiplDataKind::FOUR_CHAR_CODE, 0, "eFKT"},
    {"name", PiplDataKind::PASCAL_TEXT, 0,
     "$$$/Kestrel/VQEffect/Name/Orvane=Orvane"},
    {"catg", PiplDataKind::PASCAL_TEXT, 0,
     "$$$/Kestrel/VQEffect/Category/Perspective=Perspective"},
    {"8664", PiplDataKind::C_TEXT, 0, "EffectMain"},
    {"ePVR", PiplDataKind::WORD32, 2, {}},
    {"eSVR", PiplDataKind::WORD32, 13, {}},
    {"eVER", PiplDataKind::WORD32, 0x00200600, {}},
    {"eINF", PiplDataKind::WORD16, 0, {}},
    {"eGLO", PiplDataKind::WORD32, 0x240, {}},
    {"eGL2", PiplDataKind::WORD32, 0x4000, {}},
    {"eMNA", PiplDataKind::PASCAL_TEXT, 0, "QRSX Orvane"},
    {"vqFL", PiplDataKind::WORD32, 0, {}},
};
constexpr uint32_t PIPL_PROPERTY_COUNT =
    sizeof(kPiplProperties) / sizeof(kPiplProperties[0]);

// Rounds up to a multiple of 4: 11 becomes 12, and 12 stays 12.
constexpr size_t PiplPadded(size_t size) { return (size + 3) / 4 * 4; }

// Bytes of a property's value before padding.
constexpr size_t PiplContentSize(const PiplProperty& property) {
  switch (property.kind) {
    case PiplDataKind::FOUR_CHAR_CODE:
    case PiplDataKind::WORD32:
      return 4;
    case PiplDataKind::WORD16:
      return 2;
    case PiplDataKind::PASCAL_TEXT:
      return 1 + property.text.size();
    case PiplDataKind::C_TEXT:
      return property.text.size() + 1;
  }
  return 0;
}

// The property's length field: numbers give their own width, texts their
// padded size.
constexpr uint32_t PiplLengthField(const PiplProperty& property) {
  // EffectMain is 10 characters and a NUL, 11 bytes, so its field says 12; a WORD16 says 2
  // although it takes up 4 bytes.
  const size_t content = PiplContentSize(property);
  const bool isText = property.kind == PiplDataKind::PASCAL_TEXT ||
                      property.kind == PiplDataKind::C_TEXT;
  return static_cast<uint32_t>(isText ? PiplPadded(content) : content);
}

// The format tag, a zero word and the property count, as WritePiplResource puts them.
constexpr size_t PIPL_HEADER_SIZE = 2 + 4 + 4;
constexpr size_t PIPL_RECORD_HEADER_SIZE = 4 * 4;

// The size must be known before a byte is written, since it is the array's template argument. It
// has to add up the same parts that PiplPutProperty writes.
constexpr size_t PiplResourceSize() {
  size_t size = PIPL_HEADER_SIZE;
  for (const PiplProperty& property : kPiplProperties) {
    size += PIPL_RECORD_HEADER_SIZE + PiplPadded(PiplContentSize(property));
  }
  return size;
}

constexpr size_t PIPL_RESOURCE_SIZE = PiplResourceSize();
using PiplBytes = std::array<uint8_t, PIPL_RESOURCE_SIZE>;

// The bytes so far and the offset of the next one; every put advances the offset past what it
// wrote.
struct PiplWriter {
  PiplBytes bytes;
  size_t at;
};

// Low byte first, whatever the byte order of the compiling machine; bits above the low 16 are
// dropped.
constexpr void PiplPut16(PiplWriter& writer, uint32_t value) {
  writer.bytes[writer.at++] = static_cast<uint8_t>(value & 0xFF);
  writer.bytes[writer.at++] = static_cast<uint8_t>((value >> 8) & 0xFF);
}

constexpr void PiplPut32(PiplWriter& writer, uint32_t value) {
  PiplPut16(writer, value & 0xFFFF);
  PiplPut16(writer, value >> 16);
}

// The code's first character is the number's most significant byte.
constexpr uint32_t PiplFourCharCode(std::string_view code) {
  // The key kind becomes 0x6B696E64, which PiplPut32 stores low byte first, so the resource shows
  // it reversed, as dnik.
  uint32_t value = 0;
  for (size_t i = 0; i < 4; ++i) {
    value =
        (value << 8) | static_cast<uint8_t>(i < code.size() ? code[i] : '\0');
  }
  return value;
}

constexpr void PiplPutText(PiplWriter& writer, std::string_view text) {
  for (char c : text) {
    writer.bytes[writer.at++] = static_cast<uint8_t>(c);
  }
}

constexpr void PiplPutProperty(PiplWriter& writer,
                               const PiplProperty& property) {
  PiplPut32(writer, PiplFourCharCode(PIPL_VENDOR));
  PiplPut32(writer, PiplFourCharCode(property.key));
  PiplPut32(writer, 0);
  PiplPut32(writer, PiplLengthField(property));
  const size_t start = writer.at;
  switch (property.kind) {
    case PiplDataKind::FOUR_CHAR_CODE:
      PiplPut32(writer, PiplFourCharCode(property.text));
      break;
    case PiplDataKind::WORD32:
      PiplPut32(writer, property.number);
      break;
    case PiplDataKind::WORD16:
      PiplPut16(writer, property.number);
      break;
    case PiplDataKind::PASCAL_TEXT:
      // This count leaves out the padding that the length field includes: QRSX Orvane has count 11
      // and length 12.
      writer.bytes[writer.at++] = static_cast<uint8_t>(property.text.size());
      PiplPutText(writer, property.text);
      break;
    case PiplDataKind::C_TEXT:
      PiplPutText(writer, property.text);
      writer.bytes[writer.at++] = 0;
      break;
  }
  // Padding is measured from the start of the value, not of the resource. The 10-byte header
  // leaves every record two bytes off a multiple of 4, so rounding the offset itself would
  // disagree with PiplResourceSize.
  const size_t end = start + PiplPadded(writer.at - start);
  while (writer.at < end) {
    writer.bytes[writer.at++] = 0;
  }
}

constexpr bool PiplPropertiesValid() {
  if (PIPL_VENDOR.size() != 4) {
    return false;
  }
  for (const PiplProperty& property : kPiplProperties) {
    if (property.key.size() != 4) {
      return false;
    }
    switch (property.kind) {
      case PiplDataKind::FOUR_CHAR_CODE:
        if (property.text.size() != 4) {
          return false;
        }
        break;
      case PiplDataKind::WORD16:
        if (property.number > 0xFFFF) {
          return false;
        }
        break;
      case PiplDataKind::PASCAL_TEXT:
        // The count is written as a single byte, so a text of 256 characters would be recorded as
        // 0.
        if (property.text.size() > 255) {
          return false;
        }
        break;
      case PiplDataKind::WORD32:
        break;
      case PiplDataKind::C_TEXT:
        // A reader of a C string stops at the first NUL, so one inside would cut the text short.
        if (property.text.find('\0') != std::string_view::npos) {
          return false;
        }
        break;
    }
  }
  return true;
}
static_assert(PiplPropertiesValid(), "malformed registration property");

constexpr PiplWriter WritePiplResource() {
  PiplWriter writer{{}, 0};
  PiplPut16(writer, PIPL_FORMAT_TAG);
  PiplPut32(writer, 0);
  PiplPut32(writer, PIPL_PROPERTY_COUNT);
  for (const PiplProperty& property : kPiplProperties) {
    PiplPutProperty(writer, property);
  }
  return writer;
}
// Stops the build when the computed size exceeds what the writer fills. Writing too much fails as
// well, since indexing past the array is not allowed in a constant expression.
static_assert(WritePiplResource().at == PIPL_RESOURCE_SIZE,
              "the resource ends with its twelfth record");

constexpr PiplBytes BuildPiplResource() { return WritePiplResource().bytes; }

inline constexpr PiplBytes kPiplResource = BuildPiplResource();
