// The exported entry point and its command handlers.
#pragma once

#include <cstdint>

#include "host/effect_api.h"
#include "params/params.h"
#include "support/support.h"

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

int32_t WriteAboutText(HostCallInput* in, HostCallOutput* out,
                       HostParam** params, PixelBuffer* output);
int32_t StartUp(HostCallInput* in, HostCallOutput* out, HostParam** params,
                PixelBuffer* output);
int32_t ShutDown(HostCallInput* in, HostCallOutput* out, HostParam** params,
                 PixelBuffer* output);

// The values of the five controls, read from the parameter array of a
// frame command once; the rooms below see only the record.
Controls ReadControls(HostParam* const* params);
