#include "standin/sampling/sampler_slot.h"

#include "standin/sampling/source_sampler.h"

namespace standin {
namespace {

bool SameBuffer(const PixelBuffer& a, const PixelBuffer& b) {
  return a.data == b.data && a.rowBytes == b.rowBytes && a.width == b.width &&
         a.height == b.height;
}

}  // namespace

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

// Area samples of the kept source go through its sampler and table; any
// other buffer gets a sampler made for this call: slow but correct.
int32_t SamplerSlot::Sample(int32_t xFixed, int32_t yFixed,
                            const SamplingBlock& block, PixelARGB8* pixel,
                            unsigned tableThreads) const {
  if (block.xRadius <= 0 && block.yRadius <= 0) {
    *pixel = SourceSampler::NearestPixel(*block.source, xFixed, yFixed);
    return 0;
  }
  if (sampler_ != nullptr && SameBuffer(kept_, *block.source)) {
    sampler_->PrepareAreaSampling(tableThreads);
    *pixel = sampler_->SampleArea(xFixed, yFixed, block.xRadius, block.yRadius);
    return 0;
  }
  const SourceSampler once(*block.source);
  *pixel = once.Sample(xFixed, yFixed, block.xRadius, block.yRadius);
  return 0;
}

}  // namespace standin
