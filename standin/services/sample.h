// The host's sample callback, through the sampler kept for the effect's
// source.
#pragma once

#include <cstdint>

#include "host/effect_api.h"

namespace standin {

// The HostUtilities callback.
int32_t SamplePixel(EffectRef effect, int32_t xFixed, int32_t yFixed,
                    const SamplingBlock* block, PixelARGB8* pixel);

}  // namespace standin
