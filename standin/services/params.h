// The host's callback that receives the effect's controls.
#pragma once

#include <cstdint>

#include "host/effect_api.h"

namespace standin {

// The HostInteraction callback: the record goes to the effect's ParamList.
int32_t AddParam(EffectRef effect, int32_t index, const HostParam* param);

}  // namespace standin
