// The sampler the host keeps for the current source.
#pragma once

#include <cstdint>
#include <memory>

#include "host/effect_api.h"
#include "standin/sampling/source_sampler.h"

namespace standin {

// One sampler per source image. Its area table is built on the first
// sample of a box that needs it (point samples and boxes at most three
// pixels across never do) and kept until the next Set or Clear; its memory
// stays with the slot, and the next source's sampler builds its table in it
// when it is large enough.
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
  // An area sample (a radius of block > 0; point samples need no slot):
  // through the kept sampler when block's source is the kept source, else
  // through a sampler made for this call, slow but correct. The first
  // sample that needs the table builds it with this many threads (0: as
  // many as pay).
  // Inline: it is the sample callback's path to the table. Throws when the
  // table cannot be built.
  PixelARGB8 SampleArea(int32_t xFixed, int32_t yFixed,
                        const SamplingBlock& block,
                        unsigned tableThreads = 0) const {
    if (sampler_ != nullptr && IsKept(*block.source)) {
      return sampler_->SampleArea(xFixed, yFixed, block.xRadius, block.yRadius,
                                  tableThreads);
    }
    return SampleOnce(xFixed, yFixed, block);
  }

 private:
  bool IsKept(const PixelBuffer& source) const {
    return source.data == kept_.data && source.rowBytes == kept_.rowBytes &&
           source.width == kept_.width && source.height == kept_.height;
  }
  static PixelARGB8 SampleOnce(int32_t xFixed, int32_t yFixed,
                               const SamplingBlock& block);

  std::unique_ptr<SourceSampler> sampler_;
  PixelBuffer kept_{};  // what sampler_ samples, compared on every call
  SourceSampler::TableMemory tableMemory_;  // the last table's, for the next
};

}  // namespace standin
