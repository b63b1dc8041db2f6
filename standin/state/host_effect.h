// The host's side of one applied effect: what EffectRef points at, and all
// that the host's callbacks reach through it.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "host/effect_api.h"
#include "standin/sampling/sampler_slot.h"
#include "standin/state/handles.h"
#include "standin/state/param_list.h"
#include "standin/state/settings.h"
#include "standin/state/string_tables.h"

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

  // The sampler of the current source (which the session owns).
  standin::SamplerSlot sampler;
};
