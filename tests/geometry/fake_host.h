// A small host for the geometry tests: the standard math functions, a
// string table that knows the output-size text, and a sprintf that records
// what it was asked to format.
#pragma once

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "entry/entry.h"
#include "host/effect_api.h"
#include "params/params.h"

namespace geometry_test {

inline constexpr const char* kTooLargeText =
    "Orvane cannot allocate a buffer larger than %d pixels in either dimension";

struct LookupCall {
  void* table;
  int32_t index;
  int32_t third;
  int32_t fourth;
};

struct SprintfCall {
  char* destination;
  const char* format;
  std::string formatted;
};

// What the callbacks saw; reset by every Host.
struct Record {
  std::vector<LookupCall> lookups;
  std::vector<SprintfCall> sprintfs;
  std::vector<double> sinArguments;
  std::vector<double> cosArguments;
};

inline Record& Recorded() {
  static Record record;
  return record;
}

inline const char* LookupString(void* table, int32_t index, int32_t third,
                                int32_t fourth) {
  Recorded().lookups.push_back({table, index, third, fourth});
  return index == TEXT_OUTPUT_TOO_LARGE ? kTooLargeText : "";
}

inline int32_t RecordingSprintf(char* destination, const char* format, ...) {
  va_list args;
  va_start(args, format);
  const int n = std::vsnprintf(destination, HOST_MESSAGE_SIZE, format, args);
  va_end(args);
  Recorded().sprintfs.push_back({destination, format, destination});
  return n;
}

inline double RecordingSin(double v) {
  Recorded().sinArguments.push_back(v);
  return std::sin(v);
}

inline double RecordingCos(double v) {
  Recorded().cosArguments.push_back(v);
  return std::cos(v);
}

inline double Sqrt(double v) { return std::sqrt(v); }

// 16.16 fixed point from a value in degrees or slider units.
inline int32_t Fixed(double value) {
  return static_cast<int32_t>(value * 65536.0);
}

// One host call: the input and output records, the six parameters and the
// input layer's buffer, wired together. Not copyable: the records point at
// one another.
struct Host {
  HostUtilities utilities{};
  HostInteraction interaction{};
  int stringTable = 0;  // its address stands for the host's table
  GlobalData global{&stringTable};
  void* globalBlock = &global;
  HostCallInput in{};
  HostCallOutput out{};
  HostParam paramRecords[PARAM_COUNT]{};
  HostParam* params[PARAM_COUNT]{};
  PixelBuffer output{};  // the buffer handed over with the command

  // A layer of the given size at full resolution, source origin (0, 0), the
  // output proposed at the layer's size.
  Host(int32_t layerWidth, int32_t layerHeight) {
    Recorded() = Record{};
    utilities.ceilFn = [](double v) { return std::ceil(v); };
    utilities.floorFn = [](double v) { return std::floor(v); };
    utilities.fmodFn = [](double a, double b) { return std::fmod(a, b); };
    utilities.sinFn = RecordingSin;
    utilities.cosFn = RecordingCos;
    utilities.sqrtFn = Sqrt;
    utilities.sprintfFn = RecordingSprintf;
    interaction.lookupString = LookupString;

    in.interaction = &interaction;
    in.utilities = &utilities;
    in.effectRef = reinterpret_cast<EffectRef>(&in);
    in.layerWidth = layerWidth;
    in.layerHeight = layerHeight;
    in.downsampleXNum = 1;
    in.downsampleXDen = 1;
    in.downsampleYNum = 1;
    in.downsampleYDen = 1;
    in.globalData = &globalBlock;

    out.globalData = &globalBlock;
    out.width = layerWidth;
    out.height = layerHeight;

    for (int i = 0; i < PARAM_COUNT; ++i) {
      params[i] = &paramRecords[i];
    }
    PixelBuffer& layer = paramRecords[PARAM_INPUT].layer;
    layer.width = layerWidth;
    layer.height = layerHeight;
    // Large enough to hold every card of these tests.
    output.extentHint = ExtentRect{-1000000, -1000000, 1000000, 1000000};
  }
  Host(const Host&) = delete;
  Host& operator=(const Host&) = delete;

  void Set(int index, double value) {
    paramRecords[index].value = Fixed(value);
  }
  PixelBuffer* Layer() { return &paramRecords[PARAM_INPUT].layer; }
};

}  // namespace geometry_test
