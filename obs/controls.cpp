/*
 * Turns one filter instance's values into the raw numbers of a frame, and OBS's colour word into a
 * fill colour. The pass-through test builds its frame with the same function as a render, so both
 * judge identical rounded values.
 */
#include "obs/controls.h"

#include <cmath>

#include "frontend/control_values.h"

namespace orvane::obs {
namespace {

using standin::ParamList;
using standin::ParamRecord;

// A number that is not one (OBS's settings can hold anything a script
// sets) keeps the effect's own default.
int32_t RawValueOf(double number, const ParamRecord& param) {
  // The record's value is already raw, so it is returned without rounding.
  if (std::isnan(number)) {
    return param.record.value;
  }
  return frontend::NearestAccepted(number, param);
}

const ParamRecord& ParamAt(const ParamList& params, int32_t index,
                           int32_t type) {
  return frontend::ExpectParam(params, index, type, "the OBS filter");
}

}  // namespace

standin::FrameSettings FrameSettingsOf(const FilterValues& values,
                                       const ParamList& params, int32_t width,
                                       int32_t height) {
  standin::FrameSettings frame;
  frame.values[PARAM_SWIVEL] = RawValueOf(
      values.swivel, ParamAt(params, PARAM_SWIVEL, PARAM_TYPE_ANGLE));
  frame.values[PARAM_TILT] =
      RawValueOf(values.tilt, ParamAt(params, PARAM_TILT, PARAM_TYPE_ANGLE));
  frame.values[PARAM_DISTANCE] = RawValueOf(
      values.distance, ParamAt(params, PARAM_DISTANCE, PARAM_TYPE_SLIDER));
  // Called only to check position and type; the returned records are not needed, since a checkbox
  // is simply 0 or 1.
  ParamAt(params, PARAM_SPECULAR, PARAM_TYPE_CHECKBOX);
  ParamAt(params, PARAM_PREVIEW, PARAM_TYPE_CHECKBOX);
  frame.values[PARAM_SPECULAR] = values.specular ? 1 : 0;
  frame.values[PARAM_PREVIEW] = values.preview ? 1 : 0;
  frame.quality = values.draft ? 0 : 1;
  frame.extent = ExtentRect{0, 0, width, height};
  return frame;
}

bool LeavesSourceUnchanged(const FilterValues& values,
                           const ParamList& params) {
  if (values.specular || values.preview) {
    return false;
  }
  // The 1 x 1 size only fills the extent, which this test never reads.
  const standin::FrameSettings frame = FrameSettingsOf(values, params, 1, 1);
  // Compared after rounding: a Swivel of 0.000005 degrees is 0.33 in 16.16 units, becomes 0 and
  // counts as untouched.
  return frame.values.at(PARAM_SWIVEL) == 0 &&
         frame.values.at(PARAM_TILT) == 0 &&
         frame.values.at(PARAM_DISTANCE) == 0;
}

PixelARGB8 BackgroundOf(uint32_t abgr) {
  const auto byte = [abgr](int shift) {
    return static_cast<uint8_t>((abgr >> shift) & 0xFFu);
  };
  // 0x80FF4020 gives alpha 0x80, red 0x20, green 0x40, blue 0xFF.
  return PixelARGB8{byte(24), byte(0), byte(8), byte(16)};
}

}  // namespace orvane::obs
