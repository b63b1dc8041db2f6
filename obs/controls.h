// The filter's settings as OBS keeps them (the keys below, in the source's
// settings object), and how they become a frame of the stand-in host.
//
//   swivel, tilt   double, degrees
//   distance       double, Distance to Image in the effect's units
//   specular       bool, the specular highlight
//   preview        bool, the wireframe instead of the picture
//   draft          bool, point samples (off: high quality)
//   background     int, colour with alpha as OBS keeps it (0xAABBGGRR):
//                  the host's fill behind the preview wireframe
//
// Every number rounds to the nearest 16.16 value within what the effect
// accepts, as the tool's and the frei0r filter's do.
#pragma once

#include <cstdint>

#include "host/effect_api.h"
#include "standin/services/params.h"
#include "standin/session/session.h"

namespace orvane::obs {

constexpr const char* kSwivelKey = "swivel";
constexpr const char* kTiltKey = "tilt";
constexpr const char* kDistanceKey = "distance";
constexpr const char* kSpecularKey = "specular";
constexpr const char* kPreviewKey = "preview";
constexpr const char* kDraftKey = "draft";
constexpr const char* kBackgroundKey = "background";

// The values of one filter instance, as read from its settings.
struct FilterValues {
  double swivel = 0.0;
  double tilt = 0.0;
  double distance = 0.0;
  bool specular = false;
  bool preview = false;
  bool draft = false;
  uint32_t background = 0;  // 0xAABBGGRR; 0: transparent
};

// A frame of width x height pixels with the card's values: the effect's
// raw parameter values (checked against params, the definitions the session
// received), the quality, and the frame itself offered as the extent, so
// that the effect cuts its box to the source's own rectangle.
standin::FrameSettings FrameSettingsOf(const FilterValues& values,
                                       const standin::ParamList& params,
                                       int32_t width, int32_t height);

// True when the values leave the card as it lies and show its picture: no
// Swivel, Tilt or Distance to Image once rounded as the effect takes them,
// no highlight, no preview. The effect then gives the source back as it
// is, so the filter can pass the source through.
bool LeavesSourceUnchanged(const FilterValues& values,
                           const standin::ParamList& params);

// OBS's colour word as the host's fill colour.
PixelARGB8 BackgroundOf(uint32_t abgr);

}  // namespace orvane::obs
