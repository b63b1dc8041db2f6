/*
 * Turns the text of the render options into parameter values over time and reads them back at a
 * given moment. AnimationFor picks a text per control, ParseTrack has ParseKeyframes split it into
 * numbers and frames, and RawOf converts the numbers for the parameter's type. The result becomes
 * a Track, stored in the Animation by parameter index, and RawValuesAt asks the stored tracks for
 * one moment. Faults in an option's text leave as AnimationError, while Track's constructor throws
 * a plain std::invalid_argument.
 */
#include "tool/cli/animation.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <utility>

#include "frontend/control_values.h"
#include "tool/cli/whole_number.h"

namespace orvane::tool {
namespace {

constexpr size_t kMaxShownText = 40;

// The text for a message, cut when long.
std::string Shown(std::string_view text) {
  // A text of 40 characters is shown whole; one of 41 becomes its first 40 and "...".
  return text.size() <= kMaxShownText
             ? std::string(text)
             : std::string(text.substr(0, kMaxShownText)) + "...";
}

// Does not return, so callers can use a parsed number right after their check without an else
// branch.
[[noreturn]] void Malformed(const std::string& option, std::string_view text,
                            const std::string& why) {
  throw AnimationError(option + " '" + Shown(text) + "': " + why +
                       " (write VALUE or VALUE@FRAME,VALUE@FRAME,...)");
}

// The text must be a number to its last character: "90" and "1e3" pass, "90deg" fails because stop
// falls short of end. from_chars also reads "inf" and "nan", which isfinite refuses. value counts
// only on true, since "90deg" still writes 90 to it.
bool ParseNumber(std::string_view text, double& value) {
  if (text.empty() || text.front() == '+') {
    return false;
  }
  const char* end = text.data() + text.size();
  const auto [stop, error] = std::from_chars(text.data(), end, value);
  return error == std::errc() && stop == end && std::isfinite(value);
}

bool ParseFrame(std::string_view text, int64_t& frame) {
  return ParseWhole(text, frame) && frame >= -kMaxKeyframeFrame &&
         frame <= kMaxKeyframeFrame;
}

// Splits at the first @, so "90@25" gives 90 and 25. item is the piece being read and whole the
// option's full text; messages show both.
KeyText ParseKey(std::string_view item, std::string_view whole,
                 const std::string& option) {
  const size_t at = item.find('@');
  if (at == std::string_view::npos) {
    Malformed(option, whole, "'" + Shown(item) + "' has no @FRAME");
  }
  KeyText key;
  if (!ParseNumber(item.substr(0, at), key.value)) {
    Malformed(option, whole,
              "'" + Shown(item.substr(0, at)) + "' is not a number");
  }
  if (!ParseFrame(item.substr(at + 1), key.frame)) {
    Malformed(option, whole,
              "'" + Shown(item.substr(at + 1)) +
                  "' is not a whole frame number (at most " +
                  std::to_string(kMaxKeyframeFrame) + ")");
  }
  return key;
}

// to_chars writes the shortest text that reads back as the same double, so a plain value loses
// nothing on its way through PlainValue and ParseNumber. An infinite value becomes "inf", which
// ParseNumber then refuses.
std::string ValueText(double value) {
  char text[64];
  const auto [end, error] =
      std::to_chars(std::begin(text), std::end(text), value);
  return error == std::errc() ? std::string(text, end) : std::string("?");
}

// Halves round away from zero: 2.5 gives 3 and -2.5 gives -3. RawAt passes a value between two
// int32_t values, so the cast keeps it.
int32_t Nearest(double value) {
  return static_cast<int32_t>(std::lround(value));
}

// The raw value for one keyframe's value, checked against the parameter.
int32_t RawOf(const KeyText& key, const std::string& option,
              const standin::ParamRecord& param) {
  // A checkbox skips the fixed-point conversion: its raw value is 0 or 1 itself. The comparison is
  // exact, so 0.5 is refused, not rounded.
  if (param.record.type == PARAM_TYPE_CHECKBOX) {
    if (key.value != 0.0 && key.value != 1.0) {
      throw AnimationError(option + " " + ValueText(key.value) + ": " +
                           param.label() + " is a checkbox and takes 0 or 1");
    }
    return key.value != 0.0 ? 1 : 0;
  }
  try {
    return frontend::ToFixed(key.value, option, param);
  } catch (const std::invalid_argument& e) {
    throw AnimationError(e.what());
  }
}

struct Control {
  int32_t index;
  int32_t type;
  const char* option;
};

// option is both the name in messages and the key into options.keyframes. A new entry also needs a
// case in PlainValue, or its plain value is taken as not given.
constexpr Control kControls[] = {
    {PARAM_SWIVEL, PARAM_TYPE_ANGLE, "--swivel"},
    {PARAM_TILT, PARAM_TYPE_ANGLE, "--tilt"},
    {PARAM_DISTANCE, PARAM_TYPE_SLIDER, "--distance"},
    {PARAM_SPECULAR, PARAM_TYPE_CHECKBOX, "--specular"},
    {PARAM_PREVIEW, PARAM_TYPE_CHECKBOX, "--preview"},
};

// The plain value an option was given, as keyframe text; empty if none.
std::string PlainValue(const RenderOptions& options, int32_t index) {
  const auto number = [](const std::optional<double>& value) {
    return value ? ValueText(*value) : std::string();
  };
  switch (index) {
    case PARAM_SWIVEL:
      return number(options.swivel);
    case PARAM_TILT:
      return number(options.tilt);
    case PARAM_DISTANCE:
      return number(options.distance);
    case PARAM_SPECULAR:
      // A false flag gives empty text, not "0", because false also means the option was not given;
      // the effect's own value then stays. Switching a checkbox off takes the text "0" in
      // options.keyframes.
      return options.specular ? "1" : "";
    case PARAM_PREVIEW:
      return options.preview ? "1" : "";
    default:
      return "";
  }
}

}  // namespace

std::vector<KeyText> ParseKeyframes(std::string_view text,
                                    const std::string& option) {
  if (text.empty()) {
    Malformed(option, text, "no value");
  }
  double plain = 0;
  // Without @ or comma the text is one plain value: "90" becomes 90 at frame 1. "1,2" goes to the
  // loop below and is refused there for its missing @FRAME.
  if (text.find('@') == std::string_view::npos &&
      text.find(',') == std::string_view::npos) {
    if (!ParseNumber(text, plain)) {
      Malformed(option, text, "not a number");
    }
    return {KeyText{plain, kFirstFrame}};
  }
  std::vector<KeyText> keys;
  size_t begin = 0;
  for (;;) {
    // For "0@1,90@25" the first comma is at 3, giving "0@1"; begin moves to 4, no comma follows,
    // and the last item runs to the end.
    const size_t comma = text.find(',', begin);
    const std::string_view item = text.substr(
        begin, comma == std::string_view::npos ? comma : comma - begin);
    // A trailing comma, as in "0@1,", leaves begin at the text's end, where substr gives an empty
    // item.
    if (item.empty()) {
      Malformed(option, text, "an empty keyframe");
    }
    const KeyText key = ParseKey(item, text, option);
    // An equal frame is refused too, because RawAt divides by the distance between neighbouring
    // frames.
    if (!keys.empty() && key.frame <= keys.back().frame) {
      Malformed(option, text,
                "frame " + std::to_string(key.frame) + " comes after frame " +
                    std::to_string(keys.back().frame) +
                    "; keyframes go in increasing frame order");
    }
    keys.push_back(key);
    if (comma == std::string_view::npos) {
      return keys;
    }
    begin = comma + 1;
  }
}

Track::Track(std::vector<Keyframe> keys, Interpolation interpolation)
    : keys_(std::move(keys)), interpolation_(interpolation) {
  // The checks read keys_, as keys has been moved from. RawAt depends on both: it needs a first
  // and last keyframe, and its binary search needs them in order.
  if (keys_.empty()) {
    throw std::invalid_argument("a track needs at least one keyframe");
  }
  for (size_t i = 1; i < keys_.size(); ++i) {
    if (keys_[i].frame <= keys_[i - 1].frame) {
      throw std::invalid_argument("keyframes must be in increasing order");
    }
  }
}

Track Track::Constant(int32_t raw) {
  return Track({Keyframe{kFirstFrame, raw}}, Interpolation::kLinear);
}

int32_t Track::RawAt(double time) const {
  // NaN compares false with everything and would send the search below to end(), so it gets the
  // first value here.
  if (std::isnan(time) || time <= static_cast<double>(keys_.front().frame)) {
    return keys_.front().raw;
  }
  if (time >= static_cast<double>(keys_.back().frame)) {
    return keys_.back().raw;
  }
  // The first keyframe after time; time lies between it and the one before.
  const auto next = std::upper_bound(
      keys_.begin(), keys_.end(), time, [](double t, const Keyframe& key) {
        return t < static_cast<double>(key.frame);
      });
  // time now lies strictly between the first and last frames, so next is neither begin() nor
  // end(). At a keyframe's own frame next is the one after it, which makes a that keyframe and
  // returns its raw value exactly.
  const Keyframe& a = *(next - 1);
  const Keyframe& b = *next;
  if (interpolation_ == Interpolation::kStep) {
    return a.raw;
  }
  // With raw 0 at frame 1 and 5898240 (90 degrees) at frame 25, time 13 gives 12 / 24 = 0.5 and so
  // 2949120, or 45 degrees.
  const double fraction = (time - static_cast<double>(a.frame)) /
                          static_cast<double>(b.frame - a.frame);
  // The subtraction is done in doubles because the difference of two int32_t values can overflow
  // int32_t.
  const double from = a.raw;
  const double to = b.raw;
  return Nearest(from + (to - from) * fraction);
}

// Comparing with the first keyframe is enough: when all raw values equal it, both kinds of
// interpolation hold it throughout.
bool Track::animated() const {
  return std::any_of(keys_.begin(), keys_.end(), [&](const Keyframe& key) {
    return key.raw != keys_.front().raw;
  });
}

void Animation::Set(int32_t index, Track track) {
  // A second track for the same index replaces the first. operator[] would not compile here, since
  // Track has no default constructor.
  tracks_.insert_or_assign(index, std::move(track));
}

bool Animation::animated() const {
  return std::any_of(tracks_.begin(), tracks_.end(),
                     [](const auto& entry) { return entry.second.animated(); });
}

std::map<int32_t, int32_t> Animation::RawValuesAt(double time) const {
  std::map<int32_t, int32_t> values;
  for (const auto& [index, track] : tracks_) {
    values.emplace(index, track.RawAt(time));
  }
  return values;
}

Track ParseTrack(std::string_view text, const std::string& option,
                 const standin::ParamRecord& param) {
  // The whole list is checked for form before a value is converted, so a malformed last keyframe
  // is reported ahead of an out-of-range first one.
  const std::vector<KeyText> texts = ParseKeyframes(text, option);
  std::vector<Keyframe> keys;
  keys.reserve(texts.size());
  for (const KeyText& key : texts) {
    keys.push_back(Keyframe{key.frame, RawOf(key, option, param)});
  }
  return Track(std::move(keys), param.record.type == PARAM_TYPE_CHECKBOX
                                    ? Interpolation::kStep
                                    : Interpolation::kLinear);
}

Animation AnimationFor(const RenderOptions& options,
                       const standin::ParamList& params) {
  Animation animation;
  for (const Control& control : kControls) {
    const auto given = options.keyframes.find(control.option);
    const std::string text = given != options.keyframes.end()
                                 ? given->second
                                 : PlainValue(options, control.index);
    // An option given with empty text is not skipped: it goes on to ParseKeyframes, which reports
    // "no value".
    if (text.empty() && given == options.keyframes.end()) {
      continue;
    }
    try {
      const standin::ParamRecord& param = frontend::ExpectParam(
          params, control.index, control.type, control.option);
      animation.Set(control.index, ParseTrack(text, control.option, param));
    } catch (const AnimationError&) {
      // AnimationError derives from std::invalid_argument, so its handler has to stand first to
      // pass it on unchanged. Any other std::invalid_argument is turned into an AnimationError
      // with the same message.
      throw;
    } catch (const std::invalid_argument& e) {
      throw AnimationError(e.what());
    }
  }
  return animation;
}

}  // namespace orvane::tool
