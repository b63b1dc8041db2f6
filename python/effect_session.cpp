/*
 * Loads the effect library once for the process and renders NumPy layers through sessions built on
 * it. Constructing a session starts the effect. A render first brings the session's layer up to
 * date, then passes the frame settings down and converts the resulting image to the requested
 * channel order. One mutex guards the shared library pointer; a second one in each session guards
 * its layer, settings and open flag, so renders and closing take turns.
 */
#include "python/effect_session.h"

#include <system_error>
#include <utility>

#include "frontend/plugin_search.h"
#include "frontend/refusals.h"
#include "standin/loader/plugin_library.h"

namespace orvane::python {
namespace {

const int kAnchor = 0;  // an object of the module's own file

// The path with its links resolved, as far as it exists.
std::filesystem::path Resolved(const std::filesystem::path& path) {
  std::error_code error;
  // This overload reports failure through the error code instead of throwing, and the path then
  // goes back as it was given.
  const std::filesystem::path real =
      std::filesystem::weakly_canonical(path, error);
  return error ? path : real;
}

// The module's file, links resolved: a module linked into another folder
// finds the plug-in where the module really is.
std::filesystem::path ModuleFile() {
  try {
    return frontend::OwnFile(&kAnchor);
  } catch (const std::runtime_error& e) {
    throw LoadError(std::string("the module cannot find its own file: ") +
                    e.what());
  }
}

int32_t RefusalCode(const standin::FrameResult& frame) {
  using standin::FrameStatus;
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
  // Only the module's own folder: the package carries its effect.
  return Resolved(frontend::PluginPathFrom(ModuleFile().parent_path(), "."));
}

std::shared_ptr<const Plugin> SharedPlugin() {
  static std::mutex mutex;
  static std::shared_ptr<const Plugin> plugin;
  const std::lock_guard lock(mutex);
  // The pointer is set only once LoadPlugin has returned, so after a throw it is still null and
  // the next call loads again.
  if (plugin == nullptr) {
    plugin = standin::LoadPlugin(ModulePluginPath());
  }
  return plugin;
}

EffectSession::EffectSession(const std::shared_ptr<const Plugin>& plugin)
    : session_(std::make_unique<Session>(plugin)) {
  const standin::CommandResult started = session_->Start();
  if (!started.ok()) {
    throw StartFailed(
        frontend::NotStarted(plugin->file.string() + ": the plug-in", started));
  }
}

EffectSession::~EffectSession() = default;

void EffectSession::UseLayer(const PixelView& layer) {
  if (SamePixels(session_->source(), layer)) {
    return;
  }
  // The last layer's memory holds the next one.
  standin::Image source = session_->TakeSource();
  CopyInto(layer, source);
  session_->SetSource(std::move(source));
}

RenderedPicture EffectSession::Render(const PixelView& layer,
                                      const RenderRequest& request) {
  const std::lock_guard lock(mutex_);
  // Tested under the lock: a Close() from another thread either comes first and is seen here, or
  // waits until this render is done.
  if (!open_) {
    throw std::logic_error("the session is closed");
  }
  UseLayer(layer);
  standin::HostSettings& settings = session_->settings();
  // The settings belong to the session and outlive the call, so both fields are written each time
  // and nothing carries over from the last request.
  settings.threads = request.threads;
  settings.background = request.background;
  standin::FrameSettings frame;
  frame.values = request.values;
  frame.quality = request.quality;
  frame.layerWidth = layer.width;
  frame.layerHeight = layer.height;
  std::optional<frontend::Composition> composition;
  if (request.frame) {
    // The frame decides the extent even if a canvas is set too; RequestFor refuses that pair
    // beforehand.
    composition = frontend::Compose(*request.frame, request.at, layer.width,
                                    layer.height, 1);
    frame.extent = composition->Extent();
  } else if (request.canvas) {
    frame.extent = *request.canvas;
  }
  standin::FrameResult result = session_->Render(frame);
  if (!result.ok()) {
    throw FrameRefused(frontend::FrameFailure(result), RefusalCode(result),
                       result.message);
  }
  RenderedPicture picture;
  if (composition) {
    picture.pixels = PixelsOf(frontend::Paste(result.image, result.originX,
                                              result.originY, *composition),
                              request.order);
    picture.originX = composition->x;
    picture.originY = composition->y;
  } else {
    picture.pixels = PixelsOf(result.image, request.order);
    picture.originX = result.originX;
    picture.originY = result.originY;
  }
  // Handed back last, because both branches above still read the image.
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

}  // namespace orvane::python
