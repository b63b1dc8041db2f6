// The sampler the host keeps for the current source.
#pragma once

#include <cstdint>
#include <memory>

#include "host/effect_api.h"
#include "standin/sampling/source_sampler.h"

namespace standin {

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
  // source, else through a sampler made for this call: slow but correct. A
  // first area sample builds the table with this many threads (0: as many
  // as pay). Inline: it is the sample callback's path to the table.
  int32_t Sample(int32_t xFixed, int32_t yFixed, const SamplingBlock& block,
                 PixelARGB8* pixel, unsigned tableThreads = 0) const {
    if (block.xRadius <= 0 && block.yRadius <= 0) {
      *pixel = SourceSampler::NearestPixel(*block.source, xFixed, yFixed);
      return 0;
    }
    if (sampler_ != nullptr && IsKept(*block.source)) {
      sampler_->PrepareAreaSampling(tableThreads);
      *pixel =
          sampler_->SampleArea(xFixed, yFixed, block.xRadius, block.yRadius);
      return 0;
    }
    return SampleOnce(xFixed, yFixed, block, pixel);
  }

 private:
  bool IsKept(const PixelBuffer& source) const {
    return source.data == kept_.data && source.rowBytes == kept_.rowBytes &&
           source.width == kept_.width && source.height == kept_.height;
  }
  static int32_t SampleOnce(int32_t xFixed, int32_t yFixed,
                            const SamplingBlock& block, PixelARGB8* pixel);

  std::unique_ptr<SourceSampler> sampler_;
  PixelBuffer kept_{};  // what sampler_ samples, compared on every call
};

}  // namespace standin
