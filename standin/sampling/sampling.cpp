#include "standin/sampling/sampling.h"

#include "standin/sampling/source_sampler.h"
#include "standin/services/host_errors.h"
#include "standin/session/host_effect.h"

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

namespace {

// Kept out of line, so that the point-sample path of SamplePixel needs no
// stack frame.
[[gnu::noinline]] int32_t SampleArea(EffectRef effect, int32_t xFixed,
                                     int32_t yFixed, const SamplingBlock& block,
                                     PixelARGB8* pixel) {
  try {
    const int threads = effect->settings.threads;
    return effect->sampler.Sample(
        xFixed, yFixed, block, pixel,
        threads > 0 ? static_cast<unsigned>(threads) : 0u);
  } catch (...) {
    return kErrOutOfMemory;  // the sampler could not build its tables
  }
}

}  // namespace

// Called once per output pixel: no locks, no allocation; a point sample is
// read straight from the buffer.
int32_t SamplePixel(EffectRef effect, int32_t xFixed, int32_t yFixed,
                    const SamplingBlock* block, PixelARGB8* pixel) {
  if (effect == nullptr || block == nullptr || block->source == nullptr ||
      pixel == nullptr || block->source->data == nullptr) {
    return kErrBadArgument;
  }
  if (block->xRadius <= 0 && block->yRadius <= 0) {
    *pixel = SourceSampler::NearestPixel(*block->source, xFixed, yFixed);
    return 0;
  }
  return SampleArea(effect, xFixed, yFixed, *block, pixel);
}

}  // namespace standin
