// The host's side of one applied effect: what EffectRef points at.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "host/effect_api.h"
#include "standin/sampling/sampling.h"
#include "standin/services/handles.h"
#include "standin/services/params.h"
#include "standin/services/string_service.h"
#include "standin/session/image.h"
#include "standin/session/settings.h"

struct HostEffect {
  explicit HostEffect(standin::HostSettings hostSettings)
      : settings(std::move(hostSettings)) {}
  HostEffect(const HostEffect&) = delete;
  HostEffect& operator=(const HostEffect&) = delete;

  standin::HostSettings settings;
  standin::ParamList params;
  standin::StringTables stringTables;
  standin::Handles handles;
  std::vector<std::string> warnings;  // things the host noticed, for the user

  // The current source image, its buffer and its sampler.
  standin::Image source;
  PixelBuffer sourceBuffer{};
  standin::SamplerSlot sampler;
};
