// What the scalar and the vector filtered row functions share: the plan of
// a group of columns and its sample calls. The two differ only in how they
// plan a group (PlanGroup in each file) and in how a row's culled columns
// are found.
#pragma once

#include <cstdint>

#include "host/effect_api.h"
#include "render/render.h"
#include "render/rows.h"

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

inline constexpr auto SampleGroup =
    SampleGroupColumns<FilteredGroup, SampleColumn, FilteredSampling>;
