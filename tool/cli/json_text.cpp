#include "tool/cli/json_text.h"

#include <string>

#include "frontend/control_values.h"

namespace orvane::tool {

std::string JsonText(const Json& value) {
  const std::string text =
      value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  // The library writes these three characters only inside strings, where an
  // escape means the same.
  std::string safe;
  safe.reserve(text.size());
  for (const char c : text) {
    switch (c) {
      case '<':
        safe += "\\u003c";
        break;
      case '>':
        safe += "\\u003e";
        break;
      case '&':
        safe += "\\u0026";
        break;
      default:
        safe += c;
    }
  }
  return safe;
}

Json FixedJson(int32_t value) {
  if (value % FIXED_ONE == 0) {
    return value / FIXED_ONE;
  }
  return std::stod(frontend::FixedText(value));
}

}  // namespace orvane::tool
