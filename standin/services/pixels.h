// The host's pixel services: copy, fill and the row iterator.
#pragma once

#include <cstdint>
#include <optional>

#include "host/effect_api.h"
#include "standin/state/settings.h"

namespace standin {

// Pixel (x, y) of a buffer; the caller keeps x, y inside it.
PixelARGB8* PixelAt(const PixelBuffer& buffer, int32_t x, int32_t y);

// The rectangle cut to the buffer; null means the whole buffer. Empty
// results come back as nullopt.
std::optional<ExtentRect> ClipToBuffer(const ExtentRect* rect,
                                       const PixelBuffer& buffer);

bool IsUsable(const PixelBuffer* buffer);

struct IterateRequest {
  int32_t progressBase = 0;
  int32_t progressFinal = 0;
  const PixelBuffer* source = nullptr;  // may be null
  const ExtentRect* area = nullptr;     // null: the whole destination
  void* refcon = nullptr;
  RowFunction row = nullptr;
  PixelBuffer* destination = nullptr;
};

// Calls row once per pixel of the area cut to the buffers; the first
// non-zero result in row order, or 0.
int32_t Iterate(const IterateRequest& request, const HostSettings& settings);

// The HostUtilities callbacks.
int32_t CopyPixels(EffectRef effect, const PixelBuffer* source,
                   PixelBuffer* destination, const ExtentRect* sourceRect,
                   const ExtentRect* destinationRect);
int32_t FillPixels(EffectRef effect, const PixelARGB8* colour,
                   const ExtentRect* rect, PixelBuffer* destination);
int32_t IteratePixels(const HostCallInput* in, int32_t progressBase,
                      int32_t progressFinal, const PixelBuffer* source,
                      const ExtentRect* area, void* refcon, RowFunction row,
                      PixelBuffer* destination);

}  // namespace standin
