// The host's side of one applied effect: what EffectRef points at.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "host/effect_api.h"
#include "standin/handles.h"
#include "standin/image.h"
#include "standin/params.h"
#include "standin/sampling.h"
#include "standin/settings.h"
#include "standin/string_service.h"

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
