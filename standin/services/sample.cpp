#include "standin/services/sample.h"

#include "standin/sampling/source_sampler.h"
#include "standin/state/host_effect.h"
#include "standin/state/host_errors.h"

namespace standin {
namespace {

// Kept out of line, so that the point-sample path of SamplePixel needs no
// stack frame.
[[gnu::noinline]] int32_t SampleArea(EffectRef effect, int32_t xFixed,
                                     int32_t yFixed, const SamplingBlock& block,
                                     PixelARGB8* pixel) {
  try {
    const int threads = effect->settings.threads;
    *pixel = effect->sampler.SampleArea(
        xFixed, yFixed, block,
        threads > 0 ? static_cast<unsigned>(threads) : 0u);
    return 0;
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
