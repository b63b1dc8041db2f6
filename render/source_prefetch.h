// Cache hints for the source pixels a row function is about to ask the host
// for: the host reads the layer it was given, and a hint issued a group of
// columns ahead lets that read find the pixel in the cache.
#pragma once

#include <cstdint>

#if defined(__SSE2__)
#include <xmmintrin.h>
#endif

#include "geometry/numeric.h"
#include "host/effect_api.h"

// The layer as the cache hints below see it; a layer without pixels (or
// none at all) has an empty area.
struct SourceArea {
  const char* data;
  int64_t rowBytes;
  uint32_t width;
  uint32_t height;
};

inline SourceArea AreaOf(const PixelBuffer* source) {
  if (source == nullptr || source->data == nullptr || source->width <= 0 ||
      source->height <= 0) {
    return SourceArea{nullptr, 0, 0, 0};
  }
  return SourceArea{static_cast<const char*>(source->data), source->rowBytes,
                    static_cast<uint32_t>(source->width),
                    static_cast<uint32_t>(source->height)};
}

// Asks the cache for the source pixel nearest a position (16.16). Only a
// hint: nothing is read, and positions outside the layer are left alone.
inline void PrefetchSource(const SourceArea& area, int32_t xFixed,
                           int32_t yFixed) {
#if defined(__SSE2__)
  const int32_t px = WrappingAdd32(xFixed, FIXED_ONE / 2) >> FIXED_SHIFT;
  const int32_t py = WrappingAdd32(yFixed, FIXED_ONE / 2) >> FIXED_SHIFT;
  if (static_cast<uint32_t>(px) < area.width &&
      static_cast<uint32_t>(py) < area.height) {
    // Inside the layer, so the address lies inside its buffer.
    const char* at = area.data + int64_t{py} * area.rowBytes + int64_t{px} * 4;
    _mm_prefetch(at, _MM_HINT_T0);
  }
#else
  (void)area;
  (void)xFixed;
  (void)yFixed;
#endif
}
