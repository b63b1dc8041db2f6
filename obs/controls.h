// The filter's settings as OBS keeps them in the source's settings object:
// one table, kSettings, from which the filter reads them, sets their
// defaults and makes its properties; and how they become a frame of the
// stand-in host.
//
// Every number rounds to the nearest 16.16 value within what the effect
// accepts, as the tool's and the frei0r filter's do.
#pragma once

#include <array>
#include <cstdint>
#include <variant>

#include "host/effect_api.h"
#include "obs/shared_effect.h"
#include "standin/services/params.h"
#include "standin/session/session.h"

namespace orvane::obs {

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

// How a setting is kept and shown, and the value it fills.
//
// An angle (double, degrees): a slider with the effect's label, 0 by
// default.
struct AngleSetting {
  double FilterValues::*value;
  AngleDefinition Definitions::*definition;
};
// Distance to Image (double, the effect's units), as the effect defines it.
struct DistanceSetting {
  double FilterValues::*value;
  SliderDefinition Definitions::*definition;
};
// One of the effect's checkboxes (bool), as the effect defines it.
struct EffectCheckboxSetting {
  bool FilterValues::*value;
  CheckboxDefinition Definitions::*definition;
};
// The module's own checkbox (bool, off by default); label and tip are the
// module's texts (data/locale).
struct CheckboxSetting {
  bool FilterValues::*value;
  const char* label;
  const char* tip;
};
// A colour with alpha (int, OBS's colour word 0xAABBGGRR), transparent by
// default.
struct ColourSetting {
  uint32_t FilterValues::*value;
  const char* label;
  const char* tip;
};

struct Setting {
  const char* key;
  std::variant<AngleSetting, DistanceSetting, EffectCheckboxSetting,
               CheckboxSetting, ColourSetting>
      kind;
};

// Every setting once, in the order OBS shows the properties. The keys are
// what scene collections hold: they stay.
inline constexpr std::array kSettings = {
    Setting{"swivel",
            AngleSetting{&FilterValues::swivel, &Definitions::swivel}},
    Setting{"tilt", AngleSetting{&FilterValues::tilt, &Definitions::tilt}},
    Setting{"distance",
            DistanceSetting{&FilterValues::distance, &Definitions::distance}},
    Setting{"specular", EffectCheckboxSetting{&FilterValues::specular,
                                              &Definitions::specular}},
    Setting{"preview", EffectCheckboxSetting{&FilterValues::preview,
                                             &Definitions::preview}},
    // Point samples; off: high quality.
    Setting{"draft", CheckboxSetting{&FilterValues::draft, "DraftQuality",
                                     "DraftQualityTip"}},
    // The host's fill behind the preview wireframe.
    Setting{"background",
            ColourSetting{&FilterValues::background, "PreviewBackground",
                          "PreviewBackgroundTip"}},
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
