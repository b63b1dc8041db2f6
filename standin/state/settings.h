// What the person running the host can set: the host's own behaviour and the
// switches that tests use to make it misbehave on purpose.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "host/effect_api.h"
#include "standin/threads/parallel_for.h"

namespace standin {

class Trace;

// How the host answers the effect's question about the vector unit.
enum class VectorUnit {
  kAuto,      // the CPU Data Suite reports what the processor has
  kOn,        // the suite reports the unit present
  kOff,       // the suite reports 0
  kError,     // the suite's operation sets the flag but returns an error
  kMissing,   // the broker has no such suite
  kNoBroker,  // HostCallInput carries no suite broker at all
};

// Progress of an iterate: value runs from the given base to final.
using ProgressFn = std::function<void(int32_t value, int32_t final)>;

// The most threads a person may ask of the host for HostSettings::threads;
// the front ends refuse more.
constexpr int kMaxThreads = 4096;

struct HostSettings {
  PixelARGB8 background{0, 0, 0, 0};  // colour of a fill without colour
  int threads = 0;                    // 0: all cores; 1: rows one by one
  ProgressFn progress;                // called from one thread, must not throw
  VectorUnit vector = VectorUnit::kAuto;
  bool failAllocations = false;   // new handle answers null
  bool failStringTables = false;  // string-table create answers an error
  std::map<std::string, std::string> translations;  // key -> text
  int64_t maxOutputPixels = int64_t{1} << 28;  // larger outputs are refused
  // How long an iterate's calling thread runs rows alone before it calls in
  // helpers (standin/threads/parallel_for.h). Zero calls them in from the
  // first row: tests that need rows run side by side set it so.
  std::chrono::microseconds soloTime = kSoloTime;
  // Every call between host and effect is written here
  // (standin/session/trace.h); null: no trace, and the callbacks run untouched.
  std::shared_ptr<Trace> trace;
};

}  // namespace standin
