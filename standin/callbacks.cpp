/*
 * Gathers the host's functions into three constant tables and hands out references to them. The
 * tables are built at compile time and hold only function pointers, so callers share the same
 * instances and no call order matters.
 */
#include "standin/callbacks.h"

#include <cmath>

#include "standin/handles.h"
#include "standin/params.h"
#include "standin/pixels.h"
#include "standin/sampling.h"
#include "standin/string_service.h"
#include "standin/suites.h"
#include "standin/text.h"

namespace standin {
namespace {

// The C library's functions, reached through functions of our own: the
// standard library's names may not have their address taken.
double Ceil(double x) { return std::ceil(x); }
double Cos(double x) { return std::cos(x); }
double Floor(double x) { return std::floor(x); }
double Fmod(double x, double y) { return std::fmod(x, y); }
double Sin(double x) { return std::sin(x); }
double Sqrt(double x) { return std::sqrt(x); }

constexpr HostInteraction kInteraction{AddParam, CreateStringTable,
                                       LookupString, DisposeStringTable};

// Filled by position, so the entries must follow the member order of HostUtilities. Ceil, Cos,
// Floor, Sin and Sqrt share one signature: swapping two of them still compiles but gives the wrong
// function.
constexpr HostUtilities kUtilities{SamplePixel,    CopyPixels,   FillPixels,
                                   IteratePixels,  NewHandle,    DisposeHandle,
                                   Ceil,           Cos,          Floor,
                                   Fmod,           Sin,          Sqrt,
                                   BoundedSprintf, BoundedStrcpy};

constexpr SuiteBroker kBroker{AcquireHostSuite, ReleaseHostSuite};

}  // namespace

const HostInteraction& InteractionCallbacks() { return kInteraction; }
const HostUtilities& UtilityCallbacks() { return kUtilities; }
const SuiteBroker& SuiteBrokerCallbacks() { return kBroker; }

}  // namespace standin
