// The one exported function: every host command arrives here.
#include "entry/entry.h"
#include "geometry/geometry.h"
#include "params/params.h"
#include "render/render.h"

namespace {

// Indexed by command number; a null slot is answered with 0.
constexpr CommandHandler kHandlers[] = {
    WriteAboutText,  // CMD_ABOUT
    StartUp,         // CMD_STARTUP
    nullptr,         //
    ShutDown,        // CMD_SHUTDOWN
    DefineParams,    // CMD_DEFINE_PARAMS
    nullptr,         //
    nullptr,         //
    nullptr,         //
    nullptr,         //
    nullptr,         //
    PrepareFrame,    // CMD_PREPARE_FRAME
    RenderFrame,     // CMD_RENDER
};
constexpr uint32_t kHandlerCount = sizeof(kHandlers) / sizeof(kHandlers[0]);

}  // namespace

extern "C" int32_t EffectMain(uint32_t command, HostCallInput* in,
                              HostCallOutput* out, HostParam** params,
                              PixelBuffer* output, void* /*extra*/) {
  if (command >= kHandlerCount || kHandlers[command] == nullptr) {
    return 0;
  }
  return kHandlers[command](in, out, params, output);
}
