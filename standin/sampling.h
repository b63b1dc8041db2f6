// The host's sample callback and the sampler it keeps for the current source.
#pragma once

#include <cstdint>
#include <memory>

#include "host/effect_api.h"

namespace standin {

class SourceSampler;

// One sampler per source image, its area tables built once.
class SamplerSlot {
 public:
  SamplerSlot();
  ~SamplerSlot();
  SamplerSlot(const SamplerSlot&) = delete;
  SamplerSlot& operator=(const SamplerSlot&) = delete;

  // source must outlive the slot's use of it (until the next Set).
  void Set(const PixelBuffer& source);
  void Clear();
  // Samples through the kept sampler when block's source is the kept
  // source, else through a sampler made for this call.
  int32_t Sample(int32_t xFixed, int32_t yFixed, const SamplingBlock& block,
                 PixelARGB8* pixel) const;

 private:
  std::unique_ptr<SourceSampler> sampler_;
};

// The HostUtilities callback.
int32_t SamplePixel(EffectRef effect, int32_t xFixed, int32_t yFixed,
                    const SamplingBlock* block, PixelARGB8* pixel);

}  // namespace standin
