// A small host for the render command: copy, fill and sample recorders, a
// serial row iterator, the math and text callbacks, and a CPU Data Suite
// broker whose answer each test chooses.
#pragma once

#include <array>
#include <cmath>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "host/effect_api.h"
#include "params/params.h"
#include "render/render.h"
#include "tests/render/row_fixture.h"

namespace render_test {

// ---- The suite broker (its callbacks carry no context) ------------------

struct SuiteScript {
  bool delivers = true;  // acquire hands out the suite
  bool hasOperation = true;
  uint8_t flag = 1;    // what getVectorUnitFlag stores
  int32_t result = 0;  // what getVectorUnitFlag returns
  int acquires = 0;
  int releases = 0;
  int operationCalls = 0;
  std::string acquiredName;
  uint32_t acquiredVersion = 0;
};

// Shared by the free callbacks below, which get no host pointer through which to reach a test's
// own state. Nothing here resets it, so settings and counts carry over within the process until a
// test assigns a fresh SuiteScript.
inline SuiteScript g_suite;

// Stores the flag whatever result is scripted, so a test can pair a non-zero result with a set
// flag and see which of the two the caller obeys.
inline int32_t ScriptedVectorFlag(uint8_t* flag) {
  ++g_suite.operationCalls;
  *flag = g_suite.flag;
  return g_suite.result;
}

inline const CpuDataSuite1 kScriptedCpuSuite{nullptr, nullptr,
                                             ScriptedVectorFlag};
inline const CpuDataSuite1 kCpuSuiteWithoutOperation{nullptr, nullptr, nullptr};

// Returns 0 even when nothing is delivered, and then leaves *suite as the caller set it. The name
// is copied into a string, so it can be checked after the caller's buffer is gone.
inline int32_t ScriptedAcquire(const char* name, uint32_t version,
                               const void** suite) {
  ++g_suite.acquires;
  g_suite.acquiredName = name;
  g_suite.acquiredVersion = version;
  if (g_suite.delivers) {
    *suite =
        g_suite.hasOperation ? &kScriptedCpuSuite : &kCpuSuiteWithoutOperation;
  }
  return 0;
}

inline int32_t ScriptedRelease(const char*, uint32_t) {
  ++g_suite.releases;
  return 0;
}

inline const SuiteBroker kScriptedBroker{ScriptedAcquire, ScriptedRelease};

// The destination must have room for HOST_MESSAGE_SIZE bytes, the limit given to vsnprintf. Longer
// text is cut and terminated, but the return value is still the full length and can exceed what
// was stored.
inline int32_t HostSprintf(char* destination, const char* format, ...) {
  va_list args;
  va_start(args, format);
  const int n = std::vsnprintf(destination, HOST_MESSAGE_SIZE, format, args);
  va_end(args);
  return n;
}

inline char* HostStrcpy(char* destination, const char* source) {
  return std::strcpy(destination, source);
}

// ---- The host ------------------------------------------------------------

struct IterateCall {
  int32_t progressBase, progressFinal;
  const PixelBuffer* source;
  ExtentRect area;
  RowFunction row;
  PlaneState plane;  // as the row functions see it
  // One entry per call of the row function, not per distinct row: an area 3 wide with top 5 and
  // bottom 7 gives 5, 5, 5, 6, 6, 6.
  std::vector<int32_t> rows;
};

constexpr PixelARGB8 kHostFillColour{0x80, 0x40, 0x40, 0x40};

// in.effectRef holds this object's own address, and in.utilities, params and the buffers point
// into its members and vectors. A copy would still refer to the first object, hence the deleted
// copy operations.
struct FakeHost {
  FakeHost(int32_t layerWidth, int32_t layerHeight, int32_t outWidth,
           int32_t outHeight) {
    utilities.sample = Sample;
    utilities.copy = Copy;
    utilities.fill = Fill;
    utilities.iterate = Iterate;
    utilities.ceilFn = [](double v) { return std::ceil(v); };
    utilities.cosFn = [](double v) { return std::cos(v); };
    utilities.floorFn = [](double v) { return std::floor(v); };
    utilities.fmodFn = [](double a, double b) { return std::fmod(a, b); };
    utilities.sinFn = [](double v) { return std::sin(v); };
    utilities.sqrtFn = [](double v) { return std::sqrt(v); };
    utilities.sprintfFn = HostSprintf;
    utilities.strcpyFn = HostStrcpy;

    in.utilities = &utilities;
    in.effectRef = reinterpret_cast<EffectRef>(this);
    in.quality = 0;
    in.layerWidth = layerWidth;
    in.layerHeight = layerHeight;
    in.downsampleXNum = 1;
    in.downsampleXDen = 1;
    in.downsampleYNum = 1;
    in.downsampleYDen = 1;

    layerPixels.assign(static_cast<size_t>(layerWidth * layerHeight),
                       PixelARGB8{255, 1, 2, 3});
    // Gives each record the angle type first; the input slot is then overwritten as a layer, so
    // that assignment must follow this loop.
    for (size_t i = 0; i < records.size(); ++i) {
      records[i].type = PARAM_TYPE_ANGLE;
      params[i] = &records[i];
    }
    records[PARAM_INPUT].type = PARAM_TYPE_LAYER;
    records[PARAM_INPUT].layer =
        PixelBuffer{layerPixels.data(), layerWidth * 4, layerWidth, layerHeight,
                    ExtentRect{0, 0, layerWidth, layerHeight}};

    // Filled with a marker so that pixels the render leaves alone can be told from written ones.
    outputPixels.assign(static_cast<size_t>(outWidth * outHeight), kSentinel);
    output = PixelBuffer{outputPixels.data(), outWidth * 4, outWidth, outHeight,
                         ExtentRect{0, 0, outWidth, outHeight}};
  }

  FakeHost(const FakeHost&) = delete;
  FakeHost& operator=(const FakeHost&) = delete;

  // With a 100 by 80 output and origin (10, 5) the hint becomes left -10, top -5, right 90, bottom
  // 75; adding the origin gives the whole buffer again.
  void SetOrigin(int32_t x, int32_t y) {
    in.outputOriginX = x;
    in.outputOriginY = y;
    // The extent hint in output pixels, before the origin moves it.
    output.extentHint = ExtentRect{-x, -y, output.width - x, output.height - y};
  }

  int32_t Render() { return RenderFrame(&in, &out, params, &output); }

  PixelARGB8 At(int32_t x, int32_t y) const {
    return outputPixels[static_cast<size_t>(y * output.width + x)];
  }

  static FakeHost* From(EffectRef effect) {
    return reinterpret_cast<FakeHost*>(effect);
  }

  static int32_t Sample(EffectRef effect, int32_t xFixed, int32_t yFixed,
                        const SamplingBlock* block, PixelARGB8* pixel) {
    FakeHost* host = From(effect);
    host->samples.push_back({xFixed, yFixed, block->xRadius, block->yRadius,
                             block->area, block->source});
    *pixel = PixelARGB8{255, 9, 9, 9};
    return 0;
  }

  // Moves no pixels: it records its arguments and returns copyResult, whose non-zero default lets
  // a test see whether the render passes the value on.
  static int32_t Copy(EffectRef effect, const PixelBuffer* source,
                      PixelBuffer* destination, const ExtentRect* sourceRect,
                      const ExtentRect* destinationRect) {
    FakeHost* host = From(effect);
    ++host->copies;
    host->copySource = source;
    host->copyDestination = destination;
    host->copyRectsNull = sourceRect == nullptr && destinationRect == nullptr;
    return host->copyResult;
  }

  static int32_t Fill(EffectRef effect, const PixelARGB8* colour,
                      const ExtentRect* rect, PixelBuffer* destination) {
    FakeHost* host = From(effect);
    host->fills.push_back(colour == nullptr ? std::vector<PixelARGB8>{}
                                            : std::vector<PixelARGB8>{*colour});
    // Once a call passes a rectangle this stays false, even if later calls pass null;
    // copyRectsNull, by contrast, describes the last copy.
    host->fillRectNull = host->fillRectNull && rect == nullptr;
    EXPECT_EQ(&host->output, destination);
    // Paints the whole output whatever rect says, and does so even when fillResult is set to an
    // error.
    for (PixelARGB8& p : host->outputPixels) {
      p = colour == nullptr ? kHostFillColour : *colour;
    }
    return host->fillResult;
  }

  static int32_t Iterate(const HostCallInput* in, int32_t progressBase,
                         int32_t progressFinal, const PixelBuffer* source,
                         const ExtentRect* area, void* refcon, RowFunction row,
                         PixelBuffer* destination) {
    FakeHost* host = From(in->effectRef);
    EXPECT_EQ(&host->output, destination);
    // The state is copied before the rows run, because refcon belongs to the caller and may be
    // gone when the test looks at it. refcon must point to a PlaneState.
    IterateCall call{progressBase,
                     progressFinal,
                     source,
                     *area,
                     row,
                     *static_cast<const PlaneState*>(refcon),
                     {}};
    for (int32_t y = area->top; y < area->bottom; ++y) {
      for (int32_t x = area->left; x < area->right; ++x) {
        // A position past the buffer fails the test but is not written, and it gets no entry in
        // rows.
        if (y < 0 || y >= destination->height || x < 0 ||
            x >= destination->width) {
          ADD_FAILURE() << "iteration outside the buffer at " << x << ", " << y;
          continue;
        }
        auto* base = static_cast<uint8_t*>(destination->data);
        auto* pixel = reinterpret_cast<PixelARGB8*>(
            base + static_cast<ptrdiff_t>(y) * destination->rowBytes + 4 * x);
        call.rows.push_back(y);
        row(refcon, x, y, nullptr, pixel);
      }
    }
    host->iterations.push_back(call);
    // A scripted error is returned after the rows have run, so the output already holds their
    // pixels.
    return host->iterateResult;
  }

  HostUtilities utilities{};
  HostCallInput in{};
  HostCallOutput out{};
  std::array<HostParam, PARAM_COUNT> records{};
  HostParam* params[PARAM_COUNT]{};
  std::vector<PixelARGB8> layerPixels;
  std::vector<PixelARGB8> outputPixels;
  PixelBuffer output{};

  int32_t copyResult = 21;
  int32_t fillResult = 0;
  int32_t iterateResult = 0;
  int copies = 0;
  const PixelBuffer* copySource = nullptr;
  PixelBuffer* copyDestination = nullptr;
  bool copyRectsNull = false;
  std::vector<std::vector<PixelARGB8>> fills;  // empty entry: null colour
  bool fillRectNull = true;
  std::vector<IterateCall> iterations;
  std::vector<SampleCall> samples;
};

}  // namespace render_test
