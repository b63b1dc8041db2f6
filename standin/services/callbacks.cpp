#include "standin/services/callbacks.h"

#include <cmath>

#include "standin/services/handles.h"
#include "standin/services/host_math.h"
#include "standin/services/params.h"
#include "standin/services/pixels.h"
#include "standin/services/sample.h"
#include "standin/services/string_service.h"
#include "standin/services/suites.h"
#include "standin/services/text.h"

namespace standin {
namespace {

// The C library's functions, reached through functions of our own: the
// standard library's names may not have their address taken. Floor, ceiling
// and remainder are exact everywhere; sine, cosine and square root are the
// host's own (host_math.h), since C libraries round them differently.
double Ceil(double x) { return std::ceil(x); }
double Floor(double x) { return std::floor(x); }
double Fmod(double x, double y) { return std::fmod(x, y); }

constexpr HostInteraction kInteraction{AddParam, CreateStringTable,
                                       LookupString, DisposeStringTable};

constexpr HostUtilities kUtilities{
    SamplePixel,   CopyPixels, FillPixels,     IteratePixels, NewHandle,
    DisposeHandle, Ceil,       HostCos,        Floor,         Fmod,
    HostSin,       HostSqrt,   BoundedSprintf, BoundedStrcpy};

constexpr SuiteBroker kBroker{AcquireHostSuite, ReleaseHostSuite};

}  // namespace

const HostInteraction& InteractionCallbacks() { return kInteraction; }
const HostUtilities& UtilityCallbacks() { return kUtilities; }
const SuiteBroker& SuiteBrokerCallbacks() { return kBroker; }

}  // namespace standin
