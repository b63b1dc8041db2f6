// The adapter's frei0r parameters and how a frei0r value becomes what the
// effect or the host receives.
//
// frei0r doubles are nominally 0 to 1. Hosts such as ffmpeg and melt pass
// other values through; they stay on the same line and are clamped only to
// what the effect accepts:
//   Swivel, Tilt         degrees = value * 720 - 360
//                        (0.5 is 0 degrees, 0 and 1 a full turn either way)
//   Distance to Image    distance = value * 100
//                        (0 to 1 is the effect's slider range, 0 to 100)
// Every number then rounds to the nearest 16.16 value, as the tool's do.
#pragma once

#include <array>
#include <cstdint>

#include "frei0r/frei0r_api.h"
#include "host/effect_api.h"
#include "standin/state/param_list.h"

namespace standin::frei0r {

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

// degrees = value * kDegreesPerValue + kDegreesAtValueZero; the Kdenlive
// description's factor and offset are these two numbers.
constexpr double kDegreesPerValue = 720.0;
constexpr double kDegreesAtValueZero = -360.0;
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
constexpr double kAngleDefault = 0.5;

double DegreesOf(double value);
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

}  // namespace standin::frei0r
