// The records, commands and callback tables through which the host and the
// effect talk. Both sides include this header; nothing here holds code.
//
// Every callback returns a host error code (0 = success) unless noted.
#pragma once

#include <cstdint>

// ---- Commands ---------------------------------------------------------------

constexpr uint32_t CMD_ABOUT = 0;
constexpr uint32_t CMD_STARTUP = 1;
constexpr uint32_t CMD_SHUTDOWN = 3;
constexpr uint32_t CMD_DEFINE_PARAMS = 4;
constexpr uint32_t CMD_PREPARE_FRAME = 10;
constexpr uint32_t CMD_RENDER = 11;

// ---- Result codes -----------------------------------------------------------

// The two codes the effect makes itself; every other non-zero code is the
// host's, passed through unchanged.
constexpr int32_t ERR_OUT_OF_MEMORY = 4;  // start-up got no global data
// The effect could not go on and says why in the message it asked the host
// to show: a suite it cannot have, an output too large.
constexpr int32_t ERR_EXPLAINED = 516;

// ---- 16.16 fixed point ------------------------------------------------------

// Angles in degrees, slider values, sample positions, radii and areas cross
// as 16.16 numbers: the value times FIXED_ONE, in an int32_t.
constexpr int FIXED_SHIFT = 16;
constexpr int32_t FIXED_ONE = int32_t{1} << FIXED_SHIFT;
// A value times TO_FIXED is its 16.16 number; a 16.16 number times
// FROM_FIXED is its value. Both are powers of two, so either product is the
// exact one unless it overflows or falls below the normal range.
constexpr double TO_FIXED = FIXED_ONE;
constexpr double FROM_FIXED = 1.0 / FIXED_ONE;

// ---- Sizes and flags --------------------------------------------------------

constexpr int HOST_MESSAGE_SIZE = 256;  // HostCallOutput::message, NUL included
constexpr int HOST_LABEL_SIZE = 32;     // HostParam::label, NUL included
constexpr int HOST_SLIDER_TEXT_SIZE = 32;

constexpr uint32_t OUT_FLAG_SHOW_MESSAGE = 0x100;

constexpr int32_t PARAM_TYPE_LAYER = 0;
constexpr int32_t PARAM_TYPE_SLIDER = 2;
constexpr int32_t PARAM_TYPE_ANGLE = 3;
constexpr int32_t PARAM_TYPE_CHECKBOX = 4;

// Positions in the HostParam array of every command after parameter
// definition: the effect's controls, which a host sets by position.
constexpr int PARAM_INPUT = 0;
constexpr int PARAM_SWIVEL = 1;
constexpr int PARAM_TILT = 2;
constexpr int PARAM_DISTANCE = 3;
constexpr int PARAM_SPECULAR = 4;
constexpr int PARAM_PREVIEW = 5;
constexpr int PARAM_COUNT = 6;

// ---- Handles and references -------------------------------------------------

// A handle is a pointer to the host's pointer to a block of memory.
using HostHandle = void**;

// The host's identity for one applied effect; opaque to the effect.
struct HostEffect;
using EffectRef = HostEffect*;

// ---- Pixels -----------------------------------------------------------------

struct PixelARGB8 {
  uint8_t alpha;
  uint8_t red;
  uint8_t green;
  uint8_t blue;
};

struct ExtentRect {
  int32_t left;
  int32_t top;
  int32_t right;
  int32_t bottom;
};

// Pixel (x, y) lies at byte offset y * rowBytes + 4 * x from data; rowBytes
// may be negative for bottom-up buffers.
struct PixelBuffer {
  void* data;
  int32_t rowBytes;
  int32_t width;
  int32_t height;
  ExtentRect extentHint;
};

// Radii and area are 16.16 source pixels; zero radii ask for a point sample.
struct SamplingBlock {
  int32_t xRadius;
  int32_t yRadius;
  int32_t area;
  const PixelBuffer* source;
};

// ---- Parameters -------------------------------------------------------------

// One control as the effect describes it to the host. Slider and checkbox
// fields are kept apart (not overlaid), so a checkbox record can still carry
// the slider fields of the record it was built from.
struct HostParam {
  int32_t type;
  char label[HOST_LABEL_SIZE];
  int32_t value;      // 16.16 for angles (degrees) and sliders; 0 = off
  PixelBuffer layer;  // the value of the input layer

  char sliderText[2][HOST_SLIDER_TEXT_SIZE];
  int32_t acceptedMin;  // 16.16
  int32_t acceptedMax;
  int32_t sliderMin;
  int32_t sliderMax;
  int32_t defaultValue;
  int16_t precision;
  int16_t displayFlags;

  uint8_t checkboxDefault;
  const char* checkboxText;
};

// ---- Localised strings ------------------------------------------------------

// Static tables that the effect hands to the host's string-table create.
struct StringTableEntry {
  const char* text;  // "key=default text", NUL-terminated
  uint8_t hostBytes[16];
  uint64_t hostWord;
};
static_assert(sizeof(void*) != 8 || sizeof(StringTableEntry) == 32);

struct StringTableDescriptor {
  const char* name;
  uint64_t entryCount;  // texts plus the terminating entry
  const StringTableEntry* entries;
  uint64_t reserved;
};
static_assert(sizeof(void*) != 8 || sizeof(StringTableDescriptor) == 32);

// ---- Per-call records -------------------------------------------------------

struct HostInteraction;
struct HostUtilities;
struct SuiteBroker;

struct HostCallInput {
  const HostInteraction* interaction;
  const HostUtilities* utilities;
  EffectRef effectRef;
  int32_t quality;  // 1 = high
  int32_t layerWidth;
  int32_t layerHeight;
  int32_t outputOriginX;
  int32_t outputOriginY;
  int32_t downsampleXNum;
  uint32_t downsampleXDen;
  int32_t downsampleYNum;
  uint32_t downsampleYDen;
  HostHandle globalData;
  const SuiteBroker* suiteBroker;
  int32_t preEffectOriginX;
  int32_t preEffectOriginY;
};

struct HostCallOutput {
  uint32_t version;
  HostHandle globalData;
  int32_t paramCount;
  int32_t width;
  int32_t height;
  int32_t originX;
  int32_t originY;
  uint32_t flags;
  char message[HOST_MESSAGE_SIZE];
  uint32_t flags2;
};

// ---- Callback tables --------------------------------------------------------

// Called by the host's iterate once per pixel of its area; the destination
// points at pixel (x, y) of the destination buffer.
using RowFunction = int32_t (*)(void* refcon, int32_t x, int32_t y,
                                PixelARGB8* sourcePixel,
                                PixelARGB8* destinationPixel);

using SampleFn = int32_t (*)(EffectRef effect, int32_t xFixed, int32_t yFixed,
                             const SamplingBlock* block, PixelARGB8* pixel);

using UnaryMathFn = double (*)(double);

struct HostInteraction {
  int32_t (*addParam)(EffectRef effect, int32_t index, const HostParam* param);
  int32_t (*createStringTable)(void** slot, int32_t tableId);
  const char* (*lookupString)(void* table, int32_t index, int32_t, int32_t);
  int32_t (*disposeStringTable)(void** slot);
};

struct HostUtilities {
  SampleFn sample;
  int32_t (*copy)(EffectRef effect, const PixelBuffer* source,
                  PixelBuffer* destination, const ExtentRect* sourceRect,
                  const ExtentRect* destinationRect);
  // A null colour leaves the colour to the host; a null rectangle fills all.
  int32_t (*fill)(EffectRef effect, const PixelARGB8* colour,
                  const ExtentRect* rect, PixelBuffer* destination);
  int32_t (*iterate)(const HostCallInput* in, int32_t progressBase,
                     int32_t progressFinal, const PixelBuffer* source,
                     const ExtentRect* area, void* refcon, RowFunction row,
                     PixelBuffer* destination);
  HostHandle (*newHandle)(uint64_t size);  // null when out of memory
  void (*disposeHandle)(HostHandle handle);
  UnaryMathFn ceilFn;
  UnaryMathFn cosFn;
  UnaryMathFn floorFn;
  double (*fmodFn)(double, double);
  UnaryMathFn sinFn;
  UnaryMathFn sqrtFn;
  int32_t (*sprintfFn)(char* destination, const char* format, ...);
  char* (*strcpyFn)(char* destination, const char* source);
};

struct SuiteBroker {
  // On success *suite points at the suite's table of operations.
  int32_t (*acquire)(const char* name, uint32_t version, const void** suite);
  int32_t (*release)(const char* name, uint32_t version);
};

// ---- Suites -----------------------------------------------------------------

constexpr const char* CPU_DATA_SUITE_NAME = "VQ CPU Data Suite";
constexpr uint32_t CPU_DATA_SUITE_VERSION = 1;

struct CpuDataSuite1 {
  int32_t (*getProcessorCount)(int32_t* count);
  int32_t (*getCacheLineSize)(int32_t* bytes);
  // Sets *flag non-zero when the two-lane double vector unit is to be used.
  int32_t (*getVectorUnitFlag)(uint8_t* flag);
};

// ---- The entry point --------------------------------------------------------

using EffectMainFn = int32_t (*)(uint32_t command, HostCallInput* in,
                                 HostCallOutput* out, HostParam** params,
                                 PixelBuffer* output, void* extra);
