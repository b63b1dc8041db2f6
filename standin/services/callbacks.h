// The callback tables that the host hands to the effect with every command.
#pragma once

#include "host/effect_api.h"

namespace standin {

const HostInteraction& InteractionCallbacks();
const HostUtilities& UtilityCallbacks();
const SuiteBroker& SuiteBrokerCallbacks();

}  // namespace standin
