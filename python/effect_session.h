// The module's side of the stand-in host: the effect library loaded once
// for the process, and sessions that render the module's pictures through
// it as the tool does.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>

#include "frontend/composition.h"
#include "host/effect_api.h"
#include "python/pixels.h"
#include "standin/loader/plugin.h"
#include "standin/session/session.h"

namespace orvane::python {

using standin::LoadError;
using standin::ParamList;
using standin::Plugin;
using standin::Session;

// The effect library that belongs to this copy of the module: the one in
// its package folder, links resolved (a wheel carries the library itself;
// a build tree and `cmake --install` put a link to the plug-in there).
std::filesystem::path ModulePluginPath();

// That library, loaded on first use and kept for the process. Throws
// LoadError; a later call tries again.
std::shared_ptr<const Plugin> SharedPlugin();

// The effect did not start; the message says why.
class StartFailed : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The effect or the host refused a frame. what() is the tool's text for it;
// code is the effect's result (0 when the host refused) and message the
// effect's own words (or the host's), if any.
class FrameRefused : public std::runtime_error {
 public:
  FrameRefused(const std::string& text, int32_t code, std::string message)
      : std::runtime_error(text), code(code), message(std::move(message)) {}
  int32_t code;
  std::string message;
};

// One render, its values checked.
struct RenderRequest {
  std::map<int32_t, int32_t> values;  // parameter index -> raw value
  int32_t quality = 1;
  std::optional<ExtentRect> canvas;  // layer pixels
  std::optional<frontend::FrameSize> frame;
  // Where the layer's top-left corner lies in the frame; unset: centred.
  std::optional<frontend::Placement> at;
  PixelARGB8 background{0, 0, 0, 0};
  ChannelOrder order = kRgba;  // of the layer; the picture has it with alpha
  int threads = 0;             // 0: all cores
};

// The picture, and where the layer's pixel (0, 0) lies in it.
struct RenderedPicture {
  OwnedPixels pixels;
  int32_t originX = 0;
  int32_t originY = 0;
};

// The effect started in a stand-in session and the layer it was last given,
// kept (with the area table the sampler builds for it) while the layer's
// pixels stay the same. One render runs at a time; any thread may call.
class EffectSession {
 public:
  // Throws StartFailed.
  explicit EffectSession(const std::shared_ptr<const Plugin>& plugin);
  ~EffectSession();
  EffectSession(const EffectSession&) = delete;
  EffectSession& operator=(const EffectSession&) = delete;

  // The definitions the effect gave; they stay after Close().
  const ParamList& params() const { return session_->params(); }

  // Throws FrameRefused, or std::logic_error once closed.
  RenderedPicture Render(const PixelView& layer, const RenderRequest& request);

  // Shuts the effect down; later renders are refused. Closing twice is
  // harmless.
  void Close();

 private:
  void UseLayer(const PixelView& layer);

  std::mutex mutex_;
  std::unique_ptr<Session> session_;
  bool open_ = true;
};

}  // namespace orvane::python
