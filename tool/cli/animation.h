// Parameter values over time, as the command line gives them.
//
// Frames are numbered from 1, like the frames of a sequence on the command
// line (--frames N renders frames 1 to N). Any parameter takes either a
// plain value (constant over time) or keyframes:
//
//   VALUE@FRAME,VALUE@FRAME,...      e.g. --swivel 0@1,90@25
//
// with VALUE in the option's own unit (degrees, slider units, 0 or 1 for a
// checkbox) and FRAME a whole frame number, the frames strictly increasing.
// Before the first keyframe the first value holds, after the last the last.
// Between two keyframes angles and sliders move in a straight line
// (interpolated between the two 16.16 values and rounded to the nearest
// 16.16 number); checkboxes step: a keyframe's value holds until the next.
//
// Times may be fractional (a motion blur's sub-frames sit between frames):
// RawAt(2.5) lies half-way between frames 2 and 3.
#pragma once

#include <cstdint>
#include <map>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "standin/state/param_list.h"
#include "tool/cli/commands.h"

namespace orvane::tool {

constexpr int64_t kFirstFrame = 1;
// Keyframe frame numbers lie within this many frames of frame 0.
constexpr int64_t kMaxKeyframeFrame = 1'000'000'000;

enum class Interpolation {
  kLinear,  // angles and sliders
  kStep,    // checkboxes: each keyframe's value holds until the next
};

// A keyframe as written: the value in the option's unit, and its frame.
struct KeyText {
  double value = 0;
  int64_t frame = kFirstFrame;
  bool operator==(const KeyText&) const = default;
};

// One keyframe of a track: a raw value (16.16, or 0/1 for a checkbox).
struct Keyframe {
  int64_t frame = kFirstFrame;
  int32_t raw = 0;
  bool operator==(const Keyframe&) const = default;
};

// A malformed keyframe list or a value the parameter does not accept; the
// message names the option.
class AnimationError : public std::invalid_argument {
 public:
  using std::invalid_argument::invalid_argument;
};

// "VALUE" (one key, at the first frame) or "VALUE@FRAME,VALUE@FRAME,...".
// Checks the form only; throws AnimationError naming option.
std::vector<KeyText> ParseKeyframes(std::string_view text,
                                    const std::string& option);

// The raw values of one parameter over time.
class Track {
 public:
  // keys: at least one, frames strictly increasing (throws
  // std::invalid_argument otherwise).
  Track(std::vector<Keyframe> keys, Interpolation interpolation);
  static Track Constant(int32_t raw);

  // The raw value at a (possibly fractional) frame time.
  int32_t RawAt(double time) const;

  bool animated() const;  // not the same value at every time
  const std::vector<Keyframe>& keys() const { return keys_; }
  Interpolation interpolation() const { return interpolation_; }

 private:
  std::vector<Keyframe> keys_;
  Interpolation interpolation_;
};

// Every parameter the command line set, by the effect's parameter index.
class Animation {
 public:
  void Set(int32_t index, Track track);
  const std::map<int32_t, Track>& tracks() const { return tracks_; }
  bool animated() const;  // some parameter changes over time

  // What FrameSettings::values takes for the moment `time`; parameters not
  // set keep the effect's own values.
  std::map<int32_t, int32_t> RawValuesAt(double time) const;

 private:
  std::map<int32_t, Track> tracks_;
};

// The track that an option's text describes for a parameter the effect
// defined, every value checked against the parameter's accepted range (for
// a checkbox: 0 or 1). Throws AnimationError naming the option.
Track ParseTrack(std::string_view text, const std::string& option,
                 const standin::ParamRecord& param);

// The animation of the render options: each of the five controls from its
// keyframe text when one was given (options.keyframes), else from its plain
// value, else left to the effect. Throws AnimationError naming the option.
Animation AnimationFor(const RenderOptions& options,
                       const standin::ParamList& params);

}  // namespace orvane::tool
