/*
 * Answers the host's sample callback for a source image. Set prepares a sampler for one buffer in
 * advance; SamplePixel checks its pointers and passes the request to the effect's slot, which uses
 * that sampler when the buffer matches and otherwise makes one for the call. Without the sampler
 * header the same interface is built with Set doing nothing and Sample returning an error.
 */
#include "standin/sampling.h"

#include "standin/host_effect.h"
#include "standin/host_errors.h"

#if __has_include("standin/source_sampler.h")
#include "standin/source_sampler.h"
#define STANDIN_HAS_SAMPLER 1
#else
// The sampler is not in this tree yet: sampling answers an error.
namespace standin {
// An empty but complete type, so that the slot's unique_ptr can still be destroyed.
class SourceSampler {};
}  // namespace standin
#define STANDIN_HAS_SAMPLER 0
#endif

namespace standin {

#if STANDIN_HAS_SAMPLER
namespace {

// Compares address and layout, not pixels: a source rewritten in place still counts as the same.
bool SameBuffer(const PixelBuffer& a, const PixelBuffer& b) {
  return a.data == b.data && a.rowBytes == b.rowBytes && a.width == b.width &&
         a.height == b.height;
}

}  // namespace
#endif

SamplerSlot::SamplerSlot() = default;
SamplerSlot::~SamplerSlot() = default;

void SamplerSlot::Clear() { sampler_.reset(); }

#if STANDIN_HAS_SAMPLER

void SamplerSlot::Set(const PixelBuffer& source) {
  // The old sampler goes first, so if building the new one throws, the slot is left empty and
  // Sample takes its fallback.
  sampler_.reset();
  auto sampler = std::make_unique<SourceSampler>(source);
  sampler->PrepareAreaSampling();
  sampler_ = std::move(sampler);
}

int32_t SamplerSlot::Sample(int32_t xFixed, int32_t yFixed,
                            const SamplingBlock& block,
                            PixelARGB8* pixel) const {
  if (sampler_ != nullptr && SameBuffer(sampler_->source(), *block.source)) {
    *pixel = sampler_->Sample(xFixed, yFixed, block.xRadius, block.yRadius);
    return 0;
  }
  // A buffer the host did not hand out as the source: slow but correct.
  const SourceSampler once(*block.source);
  *pixel = once.Sample(xFixed, yFixed, block.xRadius, block.yRadius);
  return 0;
}

#else

void SamplerSlot::Set(const PixelBuffer&) {}

int32_t SamplerSlot::Sample(int32_t, int32_t, const SamplingBlock&,
                            PixelARGB8*) const {
  return kErrBadArgument;
}

#endif

int32_t SamplePixel(EffectRef effect, int32_t xFixed, int32_t yFixed,
                    const SamplingBlock* block, PixelARGB8* pixel) {
  if (effect == nullptr || block == nullptr || block->source == nullptr ||
      pixel == nullptr || block->source->data == nullptr) {
    return kErrBadArgument;
  }
  // Keeps exceptions from reaching the host through the callback.
  try {
    return effect->sampler.Sample(xFixed, yFixed, *block, pixel);
  } catch (...) {
    return kErrOutOfMemory;  // the sampler could not build its tables
  }
}

}  // namespace standin
