// The five controls and the localised texts they are labelled with.
#include "params/params.h"

#include <cstring>

#include "support/support.h"

namespace {

// The host keeps the text after "=" unless it holds a translation.
constexpr StringTableEntry kStringEntries[] = {
    {"$$$/VQ/Orvane/LStr/0000=Orvane, v%ld.%ld#{cr}#{cr}"
     "Copyright 2026 Orvane developers."
     "#{cr}#{cr}Transform the image in three dimensional space.",
     {},
     0},
    {"$$$/VQ/Orvane/LStr/0001=Swivel", {}, 0},
    {"$$$/VQ/Orvane/LStr/0002=Tilt", {}, 0},
    {"$$$/VQ/Orvane/LStr/0003=Distance to Image", {}, 0},
    {"$$$/VQ/Orvane/LStr/0004=Specular Highlight", {}, 0},
    {"$$$/VQ/Orvane/LStr/0005=Preview", {}, 0},
    {"$$$/VQ/Orvane/LStr/0006=Show Specular Highlight", {}, 0},
    {"$$$/VQ/Orvane/LStr/0007=Draw Preview Wireframe", {}, 0},
    {"$$$/VQ/Orvane/LStr/0008=Orvane cannot allocate a buffer larger than %d "
     "pixels in either dimension",
     {},
     0},
    // The host recognises the end of the table by this entry.
    {nullptr,
     {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
      0xFF, 0xFF, 0xFF, 0xFF},
     0},
};
constexpr uint64_t kStringEntryCount =
    sizeof(kStringEntries) / sizeof(kStringEntries[0]);
static_assert(kStringEntryCount == 10, "nine texts and the terminator");

// Stands in for a missing table or a lookup that yields nothing, so callers
// never copy or format through a null pointer.
constexpr char kNoText[] = "";

// 16.16 fixed point of a whole number.
constexpr int32_t Fixed(int32_t whole) {
  return static_cast<int32_t>(static_cast<uint32_t>(whole) *
                              static_cast<uint32_t>(FIXED_ONE));
}

static_assert(Fixed(-30000) == static_cast<int32_t>(0x8AD00000u));
static_assert(Fixed(30000) == 0x75300000);
static_assert(Fixed(100) == 0x00640000);

}  // namespace

extern const StringTableDescriptor kStringTableDescriptor = {
    "FX", kStringEntryCount, kStringEntries, 0};

const char* LookupText(const HostCallInput* in, int32_t index) {
  if (in == nullptr || in->globalData == nullptr ||
      *in->globalData == nullptr) {
    return kNoText;
  }
  const GlobalData* global = static_cast<const GlobalData*>(*in->globalData);
  const char* text =
      in->interaction->lookupString(global->stringTable, index, 0, 0);
  return text != nullptr ? text : kNoText;
}

int32_t DefineParams(HostCallInput* in, HostCallOutput* out,
                     HostParam** /*params*/, PixelBuffer* /*output*/) {
  const char* specularCheckboxText = LookupText(in, TEXT_SPECULAR_CHECKBOX);
  const char* previewCheckboxText = LookupText(in, TEXT_PREVIEW_CHECKBOX);

  // One record serves all five parameters and is cleared only once, so the
  // checkboxes still carry the slider fields of Distance to Image.
  HostParam param;
  std::memset(&param, 0, sizeof(param));

  const auto add = [in, &param](int32_t type, int32_t labelText) {
    param.type = type;
    in->utilities->strcpyFn(param.label, LookupText(in, labelText));
    param.value = 0;
    return in->interaction->addParam(in->effectRef, -1, &param);
  };
  int32_t result = add(PARAM_TYPE_ANGLE, TEXT_SWIVEL);
  if (result != 0) {
    return result;
  }
  result = add(PARAM_TYPE_ANGLE, TEXT_TILT);
  if (result != 0) {
    return result;
  }

  param.sliderText[0][0] = '\0';
  param.sliderText[1][0] = '\0';
  param.acceptedMin = Fixed(-30000);
  param.acceptedMax = Fixed(30000);
  param.sliderMin = 0;
  param.sliderMax = Fixed(100);
  param.defaultValue = 0;
  param.precision = 1;
  param.displayFlags = 0;
  result = add(PARAM_TYPE_SLIDER, TEXT_DISTANCE);
  if (result != 0) {
    return result;
  }

  param.checkboxDefault = 0;
  param.checkboxText = specularCheckboxText;
  result = add(PARAM_TYPE_CHECKBOX, TEXT_SPECULAR);
  if (result != 0) {
    return result;
  }
  param.checkboxDefault = 0;
  param.checkboxText = previewCheckboxText;
  result = add(PARAM_TYPE_CHECKBOX, TEXT_PREVIEW);
  if (result != 0) {
    return result;
  }

  out->paramCount = PARAM_COUNT;
  return 0;
}
