/*
 * Checks the query of a render request and converts it to a RenderRequest, throwing RequestError
 * at the first problem found. Control runs straight through ParseRenderRequest: key names first,
 * then the effect's parameters, which ParamValues converts against the list the effect defined,
 * then the settings of the frame, the host and the page's ordering. The small readers share one
 * pattern: look the key up with Find, fall back to a default if it is absent, and pass a bad value
 * to Refuse.
 */
#include "tool/serve_request.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <optional>
#include <set>
#include <string_view>

#include "tool/commands.h"
#include "tool/param_values.h"

namespace standin::tool {
namespace {

constexpr size_t kMaxValueLength = 40;
constexpr size_t kMaxClientLength = 32;
constexpr uint64_t kMaxSeq = uint64_t{1} << 53;  // what the page can count

// CheckKeys compares against this list, so a new key needs an entry here as well as a reader
// below.
constexpr std::array<std::string_view, 11> kKeys = {
    "swivel",     "tilt",       "distance", "specular", "preview", "quality",
    "downsample", "background", "lane",     "client",   "seq"};

// Puts the value into the message as it is, so callers clean it with Shown first. Being noreturn,
// it lets them go on without a return of their own.
[[noreturn]] void Refuse(const std::string& key, const std::string& value,
                         const std::string& why) {
  throw RequestError(key + "=" + value + ": " + why);
}

// Shown in messages: the value as sent, cut short and printable.
std::string Shown(const std::string& value) {
  std::string shown;
  for (const char c : value.substr(0, kMaxValueLength)) {
    shown += (c >= 0x20 && c < 0x7F) ? c : '?';
  }
  return value.size() > kMaxValueLength ? shown + "..." : shown;
}

// Query is a multimap and Find returns just one match, so without this check a repeated key would
// have one of its values silently ignored.
void CheckKeys(const Query& query) {
  std::set<std::string> seen;
  for (const auto& [key, value] : query) {
    if (std::find(kKeys.begin(), kKeys.end(), key) == kKeys.end()) {
      throw RequestError("unknown parameter '" + Shown(key) + "'");
    }
    if (!seen.insert(key).second) {
      throw RequestError("parameter '" + key + "' given more than once");
    }
  }
}

// Keeps a missing key (nullopt) apart from one sent empty (""), which callers treat differently.
std::optional<std::string> Find(const Query& query, const std::string& key) {
  const auto found = query.find(key);
  return found == query.end() ? std::nullopt
                              : std::optional<std::string>(found->second);
}

// A plain decimal number ("12", "-0.5", "1e-3"), nothing around it.
std::optional<double> Number(const Query& query, const std::string& key) {
  const std::optional<std::string> text = Find(query, key);
  if (!text) {
    return std::nullopt;
  }
  double value = 0;
  const char* end = text->data() + text->size();
  const auto [stop, error] =
      std::from_chars(text->data(), end, value, std::chars_format::general);
  // All of the text must be used up, so "3 " and "0x10" are refused. Finite values only:
  // from_chars would accept "nan".
  if (text->empty() || text->size() > kMaxValueLength || error != std::errc() ||
      stop != end || !std::isfinite(value)) {
    Refuse(key, Shown(*text), "not a decimal number");
  }
  return value;
}

template <size_t N>
std::string Choice(const Query& query, const std::string& key,
                   const std::array<std::string_view, N>& choices) {
  const std::optional<std::string> text = Find(query, key);
  if (!text) {
    // Absent keys take the first entry, so putting another word first changes the default.
    return std::string(choices[0]);
  }
  if (std::find(choices.begin(), choices.end(), *text) == choices.end()) {
    std::string list;
    for (const std::string_view choice : choices) {
      list += (list.empty() ? "" : ", ") + std::string(choice);
    }
    Refuse(key, Shown(*text), "must be one of " + list);
  }
  return *text;
}

// Off when missing. Words such as "true" are refused, not read as on.
bool Switch(const Query& query, const std::string& key) {
  return Choice(query, key, std::array<std::string_view, 2>{"0", "1"}) == "1";
}

// The -1 for other characters doubles as the validity test in Colour.
int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

PixelARGB8 Colour(const Query& query) {
  const std::optional<std::string> text = Find(query, "background");
  if (!text) {
    return PixelARGB8{0, 0, 0, 0};
  }
  std::array<uint8_t, 4> rgba{};
  // Length and digits are both checked before decoding, so HexDigit cannot return -1 in the loop
  // below and each pair stays within 0 to 255.
  const bool hex =
      text->size() == 8 && std::all_of(text->begin(), text->end(),
                                       [](char c) { return HexDigit(c) >= 0; });
  if (!hex) {
    Refuse("background", Shown(*text), "must be RRGGBBAA in hexadecimal");
  }
  for (size_t i = 0; i < rgba.size(); ++i) {
    rgba[i] = static_cast<uint8_t>(HexDigit((*text)[2 * i]) * 16 +
                                   HexDigit((*text)[2 * i + 1]));
  }
  // The text ends with alpha but the pixel starts with it. "FF800040" decodes to 255, 128, 0, 64
  // and becomes alpha 64, red 255, green 128, blue 0.
  return PixelARGB8{rgba[3], rgba[0], rgba[1], rgba[2]};
}

std::string Client(const Query& query) {
  const std::string text = Find(query, "client").value_or("");
  const bool valid = text.size() <= kMaxClientLength &&
                     std::all_of(text.begin(), text.end(), [](char c) {
                       return (c >= 'a' && c <= 'z') ||
                              (c >= 'A' && c <= 'Z') ||
                              (c >= '0' && c <= '9') || c == '_' || c == '-';
                     });
  // Size and characters alone would let "client=" through, because all_of is true for empty text;
  // the second lookup refuses it while still accepting a request without the key.
  if (!valid || (Find(query, "client") && text.empty())) {
    Refuse("client", Shown(text), "must be 1 to 32 letters, digits, _ or -");
  }
  return text;
}

uint64_t Seq(const Query& query) {
  const std::string text = Find(query, "seq").value_or("0");
  uint64_t value = 0;
  const char* end = text.data() + text.size();
  const auto [stop, error] = std::from_chars(text.data(), end, value);
  // Numbers too large for 64 bits fail through error, smaller ones above the limit through the
  // last test. A missing seq counts as 0.
  if (text.empty() || error != std::errc() || stop != end || value > kMaxSeq) {
    Refuse("seq", Shown(text), "must be a whole number from 0 to 2^53");
  }
  return value;
}

}  // namespace

RenderRequest ParseRenderRequest(const Query& query, const ParamList& params) {
  CheckKeys(query);
  RenderOptions options;
  options.swivel = Number(query, "swivel");
  options.tilt = Number(query, "tilt");
  options.distance = Number(query, "distance");
  options.specular = Switch(query, "specular");
  options.preview = Switch(query, "preview");

  RenderRequest request;
  try {
    // The same conversion and range checks as `orvane render`.
    request.frame.values = ParamValues(options, params);
  } catch (const std::invalid_argument& e) {
    // Rethrown as RequestError so that the caller can handle a bad parameter value like any other
    // bad key.
    throw RequestError(e.what());
  }
  // A missing quality means "high", which is 1 in the frame settings; "draft" is 0.
  request.frame.quality =
      Choice(query, "quality",
             std::array<std::string_view, 2>{"high", "draft"}) == "draft"
          ? 0
          : 1;
  // stoi cannot fail here, since Choice returns only "1", "2" or "4".
  request.downsample = std::stoi(Choice(
      query, "downsample", std::array<std::string_view, 3>{"1", "2", "4"}));
  // The frame and the layer must be scaled alike: Renderer picks the layer's copy by
  // request.downsample, while the session reads these two divisors.
  request.frame.downsampleXDen = static_cast<uint32_t>(request.downsample);
  request.frame.downsampleYDen = static_cast<uint32_t>(request.downsample);
  request.background = Colour(query);
  request.lane =
      Choice(query, "lane",
             std::array<std::string_view, 2>{"picture", "preview"}) == "preview"
          ? Lane::kPreview
          : Lane::kPicture;
  request.client = Client(query);
  request.seq = Seq(query);
  return request;
}

}  // namespace standin::tool
