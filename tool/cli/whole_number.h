// A whole number as the command line writes it: decimal digits with an
// optional minus sign, and nothing before or after them.
#pragma once

#include <charconv>
#include <string_view>
#include <system_error>

namespace orvane::tool {

// Whether text is such a number that Integer holds; if so, value is set.
template <typename Integer>
bool ParseWhole(std::string_view text, Integer& value) {
  if (text.empty() || text.front() == '+') {
    return false;
  }
  const char* end = text.data() + text.size();
  const auto [stop, error] = std::from_chars(text.data(), end, value);
  return error == std::errc() && stop == end;
}

}  // namespace orvane::tool
