#include "python/effect_session.h"

#include <system_error>
#include <utility>

#include "tool/cli/plugin_location.h"
#include "tool/cli/tool_host.h"

// The installed plug-in folder relative to the installed module's folder;
// the build sets it from the install layout.
#ifndef ORVANE_PLUGIN_DIR_FROM_PYTHON
#define ORVANE_PLUGIN_DIR_FROM_PYTHON "../../orvane"
#endif

namespace standin::python {
namespace {

const int kAnchor = 0;  // an object of the module's own file

// The module's file, links resolved: a module linked into another folder
// finds the plug-in where the module really is.
std::filesystem::path ModuleFile() {
  std::filesystem::path file;
  try {
    file = ModulePath(&kAnchor);
  } catch (const std::runtime_error& e) {
    throw LoadError(std::string("the module cannot find its own file: ") +
                    e.what());
  }
  std::error_code error;
  const std::filesystem::path real =
      std::filesystem::weakly_canonical(file, error);
  return error ? file : real;
}

int32_t RefusalCode(const FrameResult& frame) {
  switch (frame.status) {
    case FrameStatus::kPrepareRefused:
      return frame.prepareCode;
    case FrameStatus::kRenderFailed:
      return frame.renderCode;
    default:
      return 0;
  }
}

}  // namespace

std::filesystem::path ModulePluginPath() {
  return tool::PluginPathFrom(ModuleFile().parent_path(),
                              ORVANE_PLUGIN_DIR_FROM_PYTHON);
}

std::shared_ptr<const Plugin> SharedPlugin() {
  static std::mutex mutex;
  static std::shared_ptr<const Plugin> plugin;
  const std::lock_guard lock(mutex);
  if (plugin == nullptr) {
    plugin = LoadPlugin(ModulePluginPath());
  }
  return plugin;
}

EffectSession::EffectSession(const std::shared_ptr<const Plugin>& plugin)
    : session_(std::make_unique<Session>(plugin)) {
  const CommandResult started = session_->Start();
  if (!started.ok()) {
    throw StartFailed(
        plugin->file.string() + ": the plug-in did not start (" +
        tool::CodeText(started.code) + ")" +
        (started.message.empty() ? std::string() : ": " + started.message));
  }
}

EffectSession::~EffectSession() = default;

void EffectSession::UseLayer(const RgbaView& layer) {
  if (SamePixels(session_->source(), layer)) {
    return;
  }
  // The last layer's memory holds the next one.
  Image source = session_->TakeSource();
  CopyInto(layer, source);
  session_->SetSource(std::move(source));
}

RenderedPicture EffectSession::Render(const RgbaView& layer,
                                      const RenderRequest& request) {
  const std::lock_guard lock(mutex_);
  if (!open_) {
    throw std::logic_error("the session is closed");
  }
  UseLayer(layer);
  HostSettings& settings = session_->settings();
  settings.threads = request.threads;
  settings.background = request.background;
  FrameSettings frame;
  frame.values = request.values;
  frame.quality = request.quality;
  frame.layerWidth = layer.width;
  frame.layerHeight = layer.height;
  std::optional<tool::Composition> composition;
  if (request.frame) {
    composition = tool::Compose(*request.frame, std::nullopt, layer.width,
                                layer.height, 1);
    frame.extent = composition->Extent();
  } else if (request.canvas) {
    frame.extent = *request.canvas;
  }
  FrameResult result = session_->Render(frame);
  if (!result.ok()) {
    throw FrameRefused(tool::FrameFailure(result), RefusalCode(result),
                       result.message);
  }
  RenderedPicture picture;
  if (composition) {
    picture.pixels = RgbaOf(tool::Paste(result.image, result.originX,
                                        result.originY, *composition));
    picture.originX = composition->x;
    picture.originY = composition->y;
  } else {
    picture.pixels = RgbaOf(result.image);
    picture.originX = result.originX;
    picture.originY = result.originY;
  }
  session_->Recycle(std::move(result.image));
  return picture;
}

void EffectSession::Close() {
  const std::lock_guard lock(mutex_);
  if (open_) {
    open_ = false;
    session_->Shutdown();
  }
}

}  // namespace standin::python
