/*
 * Hands one block of table memory from each source's sampler to the next, so a new source can
 * avoid a fresh allocation.
 */
#include "standin/sampling/sampler_slot.h"

namespace standin {

SamplerSlot::SamplerSlot() = default;
SamplerSlot::~SamplerSlot() = default;

void SamplerSlot::Clear() {
  if (sampler_ != nullptr) {
    // Taken before the reset below, which would free the memory with its sampler.
    SourceSampler::TableMemory memory = sampler_->ReleaseTableMemory();
    if (memory.storage != nullptr) {
      tableMemory_ = std::move(memory);
    }
  }
  sampler_.reset();
  kept_ = PixelBuffer{};
}

void SamplerSlot::Set(const PixelBuffer& source) {
  Clear();
  sampler_ = std::make_unique<SourceSampler>(source);
  sampler_->ReuseTableMemory(std::move(tableMemory_));
  // Moving the storage out need not zero the byte count beside it.
  tableMemory_ = SourceSampler::TableMemory{};
  kept_ = source;
}

PixelARGB8 SamplerSlot::SampleOnce(int32_t xFixed, int32_t yFixed,
                                   const SamplingBlock& block) {
  const SourceSampler once(*block.source);
  return once.Sample(xFixed, yFixed, block.xRadius, block.yRadius);
}

}  // namespace standin
