// The one exported function: every host command arrives here.
#include "entry/entry.h"
#include "geometry/geometry.h"
#include "params/params.h"
#include "render/render.h"

namespace {

// Gives PrepareFrame the CommandHandler signature so that it fits in kHandlers. The controls are
// read afresh for each command, as nothing here keeps them between calls; the record is a local,
// so its address is good only until the call returns.
int32_t PrepareFrameCommand(HostCallInput* in, HostCallOutput* out,
                            HostParam** params, PixelBuffer* output) {
  const Controls controls = ReadControls(params);
  return PrepareFrame(in, out, &controls, output);
}

int32_t RenderCommand(HostCallInput* in, HostCallOutput* out,
                      HostParam** params, PixelBuffer* output) {
  const Controls controls = ReadControls(params);
  return RenderFrame(in, out, &controls, &params[PARAM_INPUT]->layer, output);
}

// Indexed by command number; a null slot is answered with 0.
constexpr CommandHandler kHandlers[] = {
    WriteAboutText,       // CMD_ABOUT
    StartUp,              // CMD_STARTUP
    nullptr,              //
    ShutDown,             // CMD_SHUTDOWN
    DefineParams,         // CMD_DEFINE_PARAMS
    nullptr,              //
    nullptr,              //
    nullptr,              //
    nullptr,              //
    nullptr,              //
    PrepareFrameCommand,  // CMD_PREPARE_FRAME
    RenderCommand,        // CMD_RENDER
};
constexpr uint32_t kHandlerCount = sizeof(kHandlers) / sizeof(kHandlers[0]);

}  // namespace

// Fills the record by position, so the order here must match the one Controls declares. The raw
// values are copied unscaled, and all five entries of params must be non-null.
Controls ReadControls(HostParam* const* params) {
  return Controls{params[PARAM_SWIVEL]->value, params[PARAM_TILT]->value,
                  params[PARAM_DISTANCE]->value, params[PARAM_SPECULAR]->value,
                  params[PARAM_PREVIEW]->value};
}

extern "C" int32_t EffectMain(uint32_t command, HostCallInput* in,
                              HostCallOutput* out, HostParam** params,
                              PixelBuffer* output, void* /*extra*/) {
  // The range test has to come first, because the second test indexes the table. Numbers from 12
  // up stop at the first; command 2 passes it and meets a null slot.
  if (command >= kHandlerCount || kHandlers[command] == nullptr) {
    return 0;
  }
  return kHandlers[command](in, out, params, output);
}
