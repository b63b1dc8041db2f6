// JSON as the tool writes it: through nlohmann::json, in the order the
// fields were added, on one line.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>

namespace orvane::tool {

using Json = nlohmann::ordered_json;

// The value on one line. Text that is not valid UTF-8 has each bad byte
// replaced by U+FFFD; <, > and & are written as \u escapes, so that the text
// stays inert wherever it is pasted into a page.
std::string JsonText(const Json& value);

// A 16.16 number as the decimal the tool prints for it (FixedText): a whole
// number stays an integer.
Json FixedJson(int32_t value);

}  // namespace orvane::tool
