#include "standin/sampling/sampler_slot.h"

namespace standin {

SamplerSlot::SamplerSlot() = default;
SamplerSlot::~SamplerSlot() = default;

void SamplerSlot::Clear() {
  sampler_.reset();
  kept_ = PixelBuffer{};
}

void SamplerSlot::Set(const PixelBuffer& source) {
  Clear();
  sampler_ = std::make_unique<SourceSampler>(source);
  kept_ = source;
}

PixelARGB8 SamplerSlot::SampleOnce(int32_t xFixed, int32_t yFixed,
                                   const SamplingBlock& block) {
  const SourceSampler once(*block.source);
  return once.Sample(xFixed, yFixed, block.xRadius, block.yRadius);
}

}  // namespace standin
