/*
 * Turns a query's text into a RenderRequest or throws RequestError, and keeps no state between
 * calls. ParseRenderRequest runs CheckKeys first, which leaves at most one value per known key, so
 * the readers after it can look a key up without caring about duplicates. Each reader takes one
 * key, falls back when it is missing and refuses text it cannot use. The effect's own values are
 * gathered as options first and then go through ParamValues together with the parameter list.
 */
#include "tool/serve/request.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <optional>
#include <set>
#include <string_view>

#include "tool/cli/commands.h"
#include "tool/cli/host_options.h"
#include "tool/cli/param_values.h"

namespace orvane::tool {
namespace {

constexpr size_t kMaxValueLength = 40;
constexpr size_t kMaxClientLength = 32;
constexpr uint64_t kMaxSeq = uint64_t{1} << 53;  // what the page can count

// A new key must be added here as well as read in ParseRenderRequest, or CheckKeys refuses it.
constexpr std::array<std::string_view, 12> kKeys = {
    "swivel",     "tilt",       "distance", "specular", "preview", "quality",
    "downsample", "background", "lane",     "client",   "seq",     "png"};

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

void CheckKeys(const Query& query) {
  std::set<std::string> seen;
  for (const auto& [key, value] : query) {
    if (std::find(kKeys.begin(), kKeys.end(), key) == kKeys.end()) {
      throw RequestError("unknown parameter '" + Shown(key) + "'");
    }
    if (!seen.insert(key).second) {
      // The key is one of kKeys here, so it needs no Shown.
      throw RequestError("parameter '" + key + "' given more than once");
    }
  }
}

std::optional<std::string> Find(const Query& query, const std::string& key) {
  const auto found = query.find(key);
  // Absent and empty stay apart: a missing key gives nullopt, `tilt=` gives an empty string.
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
  // from_chars ignores the locale and takes no leading space or plus sign. It stops at the first
  // character that does not fit, so 12px reads as 12 with `stop` before the p and is refused; inf
  // and nan parse but fail isfinite, and 1e999 comes back as an error.
  const auto [stop, error] =
      std::from_chars(text->data(), end, value, std::chars_format::general);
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
    // The first choice is the default, so its place in the array matters.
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

bool Switch(const Query& query, const std::string& key) {
  return Choice(query, key, std::array<std::string_view, 2>{"0", "1"}) == "1";
}

// The tool's own messages, made safe to show.
std::string Printable(const std::string& text) {
  std::string shown;
  for (const char c : text) {
    // Unlike Shown this keeps bytes from 0x80 up, so UTF-8 text survives; without the cast a
    // signed char would make them negative and turn them into '?'.
    shown += (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) ? '?' : c;
  }
  return shown;
}

// A host setting written as `orvane render` takes it.
template <typename Parse>
auto HostSetting(const Query& query, const std::string& key,
                 const std::string& fallback, Parse parse) {
  const std::string text = Find(query, key).value_or(fallback);
  try {
    return parse(text);
  } catch (const std::invalid_argument& e) {
    throw RequestError(Printable(e.what()));
  }
}

std::string Client(const Query& query) {
  std::string text = Find(query, "client").value_or("");
  const bool valid = text.size() <= kMaxClientLength &&
                     std::all_of(text.begin(), text.end(), [](char c) {
                       // No slash can get in, so the client and lane that the renderer joins with
                       // one cannot be confused.
                       return (c >= 'a' && c <= 'z') ||
                              (c >= 'A' && c <= 'Z') ||
                              (c >= '0' && c <= '9') || c == '_' || c == '-';
                     });
  // An empty text passes the test above, so the second part tells `client=`, which is refused,
  // from a missing key, which means no ordering.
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
  // -1 fails because an unsigned from_chars takes no minus sign. 9007199254740992 is the largest
  // number accepted and the next one is refused.
  if (text.empty() || error != std::errc() || stop != end || value > kMaxSeq) {
    Refuse("seq", Shown(text), "must be a whole number from 0 to 2^53");
  }
  return value;
}

}  // namespace

RenderRequest ParseRenderRequest(const Query& query,
                                 const standin::ParamList& params) {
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
    throw RequestError(e.what());
  }
  request.frame.quality =
      Choice(query, "quality",
             std::array<std::string_view, 2>{"high", "draft"}) == "draft"
          ? 0
          : 1;
  request.downsample = HostSetting(
      query, "downsample", "1/1",
      [](const std::string& text) { return ParseDownsample(text); });
  // The renderer picks the layer's copy by request.downsample, so the frame must carry the same
  // factor: 2 there means both denominators are 2.
  request.frame.downsampleXDen = static_cast<uint32_t>(request.downsample);
  request.frame.downsampleYDen = static_cast<uint32_t>(request.downsample);
  request.background = HostSetting(query, "background", "transparent",
                                   [](const std::string& text) {
                                     return ParseColour(text, "--background");
                                   });
  // Only orders requests; the effect's own `preview` switch is a separate key, and neither sets
  // the other.
  request.lane =
      Choice(query, "lane",
             std::array<std::string_view, 2>{"picture", "preview"}) == "preview"
          ? Lane::kPreview
          : Lane::kPicture;
  request.client = Client(query);
  request.seq = Seq(query);
  request.png =
      Choice(query, "png", std::array<std::string_view, 2>{"fast", "stored"}) ==
              "stored"
          ? pictures::PngCompression::kStored
          : pictures::PngCompression::kFast;
  return request;
}

}  // namespace orvane::tool
