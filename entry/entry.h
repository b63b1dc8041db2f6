// The exported entry point, its command handlers and the host suite access.
#pragma once

#include <cstdint>

#include "host/effect_api.h"

#if defined(_WIN32)
#define ORVANE_EXPORT __declspec(dllexport)
#else
#define ORVANE_EXPORT __attribute__((visibility("default")))
#endif

extern "C" ORVANE_EXPORT int32_t EffectMain(uint32_t command, HostCallInput* in,
                                            HostCallOutput* out,
                                            HostParam** params,
                                            PixelBuffer* output, void* extra);

// Every command handler takes the same four records.
using CommandHandler = int32_t (*)(HostCallInput* in, HostCallOutput* out,
                                   HostParam** params, PixelBuffer* output);

constexpr int32_t ERR_OUT_OF_MEMORY = 4;
constexpr int32_t ERR_SUITE = 516;

// The one block the effect keeps in a host handle from start-up to shut-down.
struct GlobalData {
  void* stringTable;
};

int32_t WriteAboutText(HostCallInput* in, HostCallOutput* out,
                       HostParam** params, PixelBuffer* output);
int32_t StartUp(HostCallInput* in, HostCallOutput* out, HostParam** params,
                PixelBuffer* output);
int32_t ShutDown(HostCallInput* in, HostCallOutput* out, HostParam** params,
                 PixelBuffer* output);

// failureText may be null for the default text. The caller sets *suite to
// null before the call.
int32_t AcquireSuite(const HostCallInput* in, HostCallOutput* out,
                     const char* name, uint32_t version,
                     const char* failureText, const void** suite);
int32_t ReleaseSuite(const HostCallInput* in, HostCallOutput* out,
                     const char* name, uint32_t version,
                     const char* failureText);
