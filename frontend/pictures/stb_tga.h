// The decoder's TGA reading on its own (frontend/pictures/stb_impl.cpp), for
// files named .tga: the format has no signature, so the decoder's general entry
// points leave it out. Both work as their stbi_*_from_memory namesakes:
// 0 or null on failure, with stbi_failure_reason() telling why; the pixels
// are freed with stbi_image_free.
#pragma once

#include <cstdint>
#include <span>

namespace orvane::pictures {

int TgaInfoFromMemory(std::span<const uint8_t> bytes, int* x, int* y,
                      int* channels);

// The file's header is checked first: a whole TGA header it has, and no
// more pixels than the file could hold (raster_guards.h).
uint8_t* TgaLoadFromMemory(std::span<const uint8_t> bytes, int* x, int* y,
                           int* channels, int desired);

}  // namespace orvane::pictures
