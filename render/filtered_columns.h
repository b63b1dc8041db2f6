// What the scalar and the vector filtered row functions share: the plan of
// a group of columns and its sample calls. The two differ only in how they
// plan a group (PlanGroup in each file) and in how a row's culled columns
// are found.
#pragma once

#include <cstdint>

#include "host/effect_api.h"
#include "render/render.h"

// One group of planned columns.
struct FilteredGroup {
  static constexpr int32_t SIZE = 8;
  int32_t xFixed[SIZE];
  int32_t yFixed[SIZE];
  int32_t xRadius[SIZE];
  int32_t yRadius[SIZE];
  int32_t area[SIZE];
  uint32_t zero;  // bit k: column k has a zero denominator, transparent
};

struct FilteredSampling {
  const RenderSetup* setup;
  const PixelBuffer* source;
  EffectRef effect;
  SampleFn sample;
  bool specular;
};

inline FilteredSampling SamplingOf(const RenderSetup* setup) {
  return FilteredSampling{setup, setup->source, setup->effectRef,
                          setup->sampleFn, setup->specularOn != 0};
}

inline void SampleColumn(const FilteredSampling& s, const FilteredGroup& group,
                         int32_t k, SamplingBlock* block, PixelARGB8* pixel,
                         PixelARGB8* out) {
  block->xRadius = group.xRadius[k];
  block->yRadius = group.yRadius[k];
  block->area = group.area[k];
  block->source = s.source;
  s.sample(s.effect, group.xFixed[k], group.yFixed[k], block, pixel);
  // Without the highlight AddSpecular leaves the pixel as it is.
  if (s.specular) {
    AddSpecular(pixel, s.setup, group.xFixed[k], group.yFixed[k]);
  }
  *out = *pixel;
}

// The pixel the callback last wrote is handed to the next call; a zero
// denominator clears it.
inline void SampleGroup(const FilteredSampling& s, const FilteredGroup& group,
                        int32_t n, SamplingBlock* block, PixelARGB8* pixel,
                        PixelARGB8* out) {
  if (group.zero == 0 && n == FilteredGroup::SIZE) {
    for (int32_t k = 0; k < FilteredGroup::SIZE; ++k) {
      SampleColumn(s, group, k, block, pixel, out + k);
    }
    return;
  }
  const PixelARGB8 transparent{0, 0, 0, 0};
  for (int32_t k = 0; k < n; ++k) {
    if ((group.zero >> k) & 1) {
      *pixel = transparent;
      out[k] = transparent;
    } else {
      SampleColumn(s, group, k, block, pixel, out + k);
    }
  }
}
