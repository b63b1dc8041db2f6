// Hand-built RenderSetup fixtures for the row function tests, sampled
// through the fake host (tests/support/fake_host.h), which logs every call
// and answers with a pixel that tells the calls apart; no geometry is
// involved.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>
#include <ostream>
#include <vector>

#include <gtest/gtest.h>

#include "geometry/geometry.h"
#include "host/effect_api.h"
#include "render/render.h"
#include "tests/support/fake_host.h"

namespace render_test {

using fake::SampleCall;

// The host of a row test: its samples carry their call's number and answer
// an error result that the samplers must ignore. Its layer is a record of
// 256 x 256 without pixels: the samplers pass it on and never read it.
inline fake::Behaviour RowBehaviour() {
  fake::Behaviour behaviour;
  behaviour.sample = fake::SampleMode::kCallNumber;
  behaviour.sampleResult = 1;
  return behaviour;
}
class RowHost : public fake::Host {
 public:
  explicit RowHost(fake::Behaviour behaviour = RowBehaviour())
      : fake::Host(256, 256, std::move(behaviour)) {}

  // Forgets the calls so far: the next sample is call number 1 again.
  void ClearCalls() {
    samples.clear();
    log.clear();
  }
};

// srcWidth = srcHeight = 256 with m0 = m4 = 1/256, m8 = 1: column c of row y
// maps to source pixel (c + 1, y).
inline Homography3 UnitMapping() {
  Homography3 h{};
  h.m[0] = 1.0 / 256;
  h.m[4] = 1.0 / 256;
  h.m[8] = 1.0;
  return h;
}

inline RenderSetup MakeSetup(const Homography3& mapping, int32_t outWidth,
                             fake::Host* host, double srcWidth = 256,
                             double srcHeight = 256) {
  RenderSetup setup{};
  setup.srcWidth = srcWidth;
  setup.srcHeight = srcHeight;
  setup.outWidth = outWidth;
  setup.screenToCard = mapping;
  setup.clipLeft = -1000;
  setup.clipRight = 1000;
  setup.clipTop = -1000;
  setup.clipBottom = 1000;
  setup.source = host->Layer();
  setup.effectRef = reinterpret_cast<EffectRef>(host);
  setup.sqrtFn = host->utilities.sqrtFn;
  setup.sampleFn = host->utilities.sample;
  return setup;
}

constexpr int kGuard = 3;
constexpr PixelARGB8 kSentinel{0xA5, 0x5A, 0xC3, 0x3C};
constexpr PixelARGB8 kZero{0, 0, 0, 0};

inline bool SamePixel(PixelARGB8 a, PixelARGB8 b) {
  return std::memcmp(&a, &b, sizeof a) == 0;
}

// The pixels a row function wrote, with guard pixels on both sides of the
// row that it must leave alone. Pixels not written keep the sentinel.
inline std::vector<PixelARGB8> RunRow(RowFunction row, RenderSetup* setup,
                                      int32_t x, int32_t y,
                                      int32_t rowLength = -1) {
  const int32_t length = rowLength < 0 ? setup->outWidth : rowLength;
  std::vector<PixelARGB8> buffer(static_cast<size_t>(length + 2 * kGuard),
                                 kSentinel);
  EXPECT_EQ(0, row(setup, x, y, nullptr, buffer.data() + kGuard));
  for (int i = 0; i < kGuard; ++i) {
    EXPECT_TRUE(SamePixel(kSentinel, buffer[static_cast<size_t>(i)]))
        << "written before the row";
    EXPECT_TRUE(SamePixel(kSentinel, buffer[buffer.size() - 1 - i]))
        << "written after the row";
  }
  return {buffer.begin() + kGuard, buffer.end() - kGuard};
}

// The call number a written pixel carries, 0 for transparent black, -1 for
// anything else (a pixel left unwritten, say).
inline int CallNumber(PixelARGB8 p) {
  if (SamePixel(p, kZero)) {
    return 0;
  }
  if (p.alpha == 255 && p.blue == 7) {
    return p.red | (p.green << 8);
  }
  return -1;
}

inline std::vector<int> CallNumbers(const std::vector<PixelARGB8>& row) {
  std::vector<int> numbers;
  for (const PixelARGB8& p : row) {
    numbers.push_back(CallNumber(p));
  }
  return numbers;
}

enum class Kind { Fast, Filtered, Vector };

struct Sampler {
  const char* name;
  RowFunction row;
  Kind kind;
};

inline const Sampler kFast{"Fast", SampleRowFast, Kind::Fast};
inline const Sampler kFiltered{"Filtered", SampleRowFiltered, Kind::Filtered};
inline const Sampler kVector{"Vector", SampleRowFilteredVector, Kind::Vector};

// Printed by name: GoogleTest would otherwise print the record's bytes,
// the padding after `kind` too, which nothing initialises.
inline void PrintTo(const Sampler& sampler, std::ostream* out) {
  *out << sampler.name;
}

inline std::string SamplerName(const testing::TestParamInfo<Sampler>& info) {
  return info.param.name;
}

}  // namespace render_test
