// The effect's controls and its localised texts.
#pragma once

#include <cstdint>

#include "host/effect_api.h"

// One frame's values of the five controls as the host holds them: Swivel
// and Tilt in 16.16 degrees, Distance to Image in 16.16 slider units, the
// two checkboxes 0 for off.
struct Controls {
  int32_t swivel;
  int32_t tilt;
  int32_t distance;
  int32_t specular;
  int32_t preview;
};

// Indices into the string table.
constexpr int32_t TEXT_ABOUT = 0;
constexpr int32_t TEXT_SWIVEL = 1;
constexpr int32_t TEXT_TILT = 2;
constexpr int32_t TEXT_DISTANCE = 3;
constexpr int32_t TEXT_SPECULAR = 4;
constexpr int32_t TEXT_PREVIEW = 5;
constexpr int32_t TEXT_SPECULAR_CHECKBOX = 6;
constexpr int32_t TEXT_PREVIEW_CHECKBOX = 7;
constexpr int32_t TEXT_OUTPUT_TOO_LARGE = 8;

constexpr int32_t STRING_TABLE_ID = 4002;

// The descriptor handed to the host's string-table create.
extern const StringTableDescriptor kStringTableDescriptor;

// The host's text for an index, through the table held in GlobalData.
const char* LookupText(const HostCallInput* in, int32_t index);

int32_t DefineParams(HostCallInput* in, HostCallOutput* out, HostParam** params,
                     PixelBuffer* output);
