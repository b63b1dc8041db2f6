/*
 * Turns a colour's text into 8-bit alpha, red, green and blue. The text is lowered once, looked up
 * among the names, and only then read as hexadecimal digits after a '#'. Both paths give the same
 * pixel type, and text that fits neither gives nullopt.
 */
#include "frontend/colours.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdint>
#include <string>
#include <system_error>

namespace orvane::frontend {
namespace {

std::string Lower(std::string_view text) {
  std::string lower(text);
  // std::tolower is undefined for negative values, which a plain char can hold, hence the cast to
  // unsigned char.
  std::transform(lower.begin(), lower.end(), lower.begin(), [](char c) {
    return static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  });
  return lower;
}

bool ParseHex(std::string_view digits, uint32_t& value) {
  if (digits.empty() || digits.size() > 8) {
    return false;
  }
  const char* end = digits.data() + digits.size();
  // from_chars stops at the first character that is no digit, so "12g456" parses without an error;
  // comparing stop with end refuses it.
  const auto [stop, error] = std::from_chars(digits.data(), end, value, 16);
  return error == std::errc() && stop == end;
}

}  // namespace

std::optional<PixelARGB8> ColourFromText(std::string_view text) {
  struct Named {
    const char* name;
    PixelARGB8 colour;
  };
  static constexpr Named kNames[] = {
      {"transparent", {0, 0, 0, 0}},   {"black", {255, 0, 0, 0}},
      {"white", {255, 255, 255, 255}}, {"grey", {255, 128, 128, 128}},
      {"gray", {255, 128, 128, 128}},  {"red", {255, 255, 0, 0}},
      {"green", {255, 0, 255, 0}},     {"blue", {255, 0, 0, 255}},
  };
  const std::string lower = Lower(text);
  for (const Named& named : kNames) {
    if (lower == named.name) {
      return named.colour;
    }
  }
  uint32_t value = 0;
  // Views into lower, which must outlive it. The empty case is split off because substr(1) throws
  // on an empty view.
  const std::string_view digits =
      lower.empty() ? std::string_view() : std::string_view(lower).substr(1);
  if (lower.empty() || lower.front() != '#' ||
      (digits.size() != 6 && digits.size() != 8) || !ParseHex(digits, value)) {
    return std::nullopt;
  }
  if (digits.size() == 6) {
    // "#ff8000" parses to 0x00FF8000 and becomes 0xFFFF8000: alpha 255, red 255, green 128, blue
    // 0.
    value |= 0xFF000000u;
  }
  return PixelARGB8{
      static_cast<uint8_t>(value >> 24), static_cast<uint8_t>(value >> 16),
      static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value)};
}

}  // namespace orvane::frontend
