// The sampler the host keeps for the current source.
#pragma once

#include <cstdint>
#include <memory>

#include "host/effect_api.h"

namespace standin {

class SourceSampler;

// One sampler per source image. Its area table is built on the first area
// sample (point samples never need it) and kept until the next Set.
class SamplerSlot {
 public:
  SamplerSlot();
  ~SamplerSlot();
  SamplerSlot(const SamplerSlot&) = delete;
  SamplerSlot& operator=(const SamplerSlot&) = delete;

  // source must outlive the slot's use of it and keep its pixels and layout
  // until the next Set or Clear.
  void Set(const PixelBuffer& source);
  void Clear();
  // Samples through the kept sampler when block's source is the kept
  // source, else through a sampler made for this call. A first area sample
  // builds the table with this many threads (0: as many as pay).
  int32_t Sample(int32_t xFixed, int32_t yFixed, const SamplingBlock& block,
                 PixelARGB8* pixel, unsigned tableThreads = 0) const;

 private:
  std::unique_ptr<SourceSampler> sampler_;
  PixelBuffer kept_{};  // what sampler_ samples, compared on every call
};

}  // namespace standin
