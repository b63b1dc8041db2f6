// The adapter's frei0r parameters and how a frei0r value becomes what the
// effect or the host receives.
//
// frei0r doubles are nominally 0 to 1. Hosts such as ffmpeg and melt pass
// other values through:
//   Swivel, Tilt         degrees = value * 720, less whole turns: brought
//                        into -180 to 180 (0 is 0 degrees, 0.25 is 180)
//   Distance to Image    distance = value * 100, clamped only to what the
//                        effect accepts (0 to 1 is its slider, 0 to 100)
// Every number then rounds to the nearest 16.16 value, as the tool's do.
//
// value * 720 is the line Kdenlive shows with its factor alone (it has no
// offset): value = degrees / 720. The earlier line, value * 720 - 360
// (value = (degrees + 360) / 720), lies a whole turn away, and for its
// angles of -180 to 180 it is computed exactly as before, so older command
// lines keep their pictures to the bit.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "frei0r/frei0r_api.h"
#include "host/effect_api.h"
#include "standin/state/param_list.h"

namespace orvane::frei0r {

using standin::ParamRecord;

// frei0r parameter indices, in the order hosts list them.
enum Control : int {
  kSwivel,
  kTilt,
  kDistance,
  kSpecular,
  kPreview,
  kDraft,
  kBackground,
  kBackgroundOpacity,
  kControlCount,
};

// degrees = value * kDegreesPerValue, less whole turns; the Kdenlive
// description's factor.
constexpr double kDegreesPerValue = 720.0;
// distance = value * kDistancePerValue.
constexpr double kDistancePerValue = 100.0;

// What each control is to a frei0r host, and which of the effect's
// parameters it sets (0 for the host's own settings).
struct ControlSpec {
  int type;             // F0R_PARAM_*
  int32_t effectIndex;  // the effect's parameter index, or 0
  int32_t effectType;   // PARAM_TYPE_* of that parameter
};

constexpr std::array<ControlSpec, kControlCount> kControls{{
    {F0R_PARAM_DOUBLE, 1, PARAM_TYPE_ANGLE},
    {F0R_PARAM_DOUBLE, 2, PARAM_TYPE_ANGLE},
    {F0R_PARAM_DOUBLE, 3, PARAM_TYPE_SLIDER},
    {F0R_PARAM_BOOL, 4, PARAM_TYPE_CHECKBOX},
    {F0R_PARAM_BOOL, 5, PARAM_TYPE_CHECKBOX},
    {F0R_PARAM_BOOL, 0, 0},
    {F0R_PARAM_COLOR, 0, 0},
    {F0R_PARAM_DOUBLE, 0, 0},
}};

// The values of a new instance: the card untouched, high quality, a
// transparent background.
constexpr double kAngleDefault = 0.0;

// The angle of a frei0r value, in -180 to 180 degrees; a value that is not
// a finite number gives NaN (the parameter's default).
//
// Kdenlive, Shotcut and MLT save numbers with six significant digits, which
// for an angle leaves an error of up to 0.00036 degrees (23 steps of
// 16.16): 30.25 degrees is saved as 0.0420139, which is 30.250008. A value
// between -1 and 1 that has six significant digits or fewer is therefore
// read as the angle to a thousandth of a degree, the nearest that such a
// value pins down, so that an angle typed in those editors reaches the
// effect as the tool's option of the same number does.
double DegreesOf(double value);

// value * 720 itself: the angle before whole turns are dropped, as a
// message to the user gives it.
double DegreesOnTheLine(double value);

// Whether an angle's frei0r value is plainly a number of degrees given
// where a frei0r value belongs: outside -1 to 1, which no mapping of an
// angle writes (or not a finite number).
bool IsPlainlyDegrees(double value);

// For such a value: what it means and which value gives the angle most
// likely meant, for the user, on one line.
std::string DegreesAdvice(const std::string& label, double value);

double DistanceOf(double value);

// The raw 16.16 value of a number of the parameter's unit: the nearest
// 16.16 number, clamped to the range the parameter accepts; not a number
// gives the parameter's own default.
int32_t RawValueOf(double number, const ParamRecord& param);

// A frei0r bool is on above one half, as frei0r's own C++ wrapper reads it.
bool IsOn(double value);

// A colour channel or opacity of 0 to 1 as a byte (nearest, clamped; not a
// number is 0).
uint8_t ByteOf(double unit);

PixelARGB8 BackgroundOf(const f0r_param_color_t& colour, double opacity);

}  // namespace orvane::frei0r
