#include "obs/frame_renderer.h"

#include <exception>
#include <stdexcept>

#include "frontend/refusals.h"
#include "frontend/rgba_frame.h"
#include "obs/alpha.h"
#include "standin/threads/processors.h"

namespace orvane::obs {

FrameRenderer::FrameRenderer(
    const std::shared_ptr<const standin::Plugin>& plugin)
    : session_(std::make_unique<standin::Session>(plugin)) {
  const standin::CommandResult started = session_->Start();
  if (!started.ok()) {
    throw std::runtime_error(frontend::NotStarted("the effect", started));
  }
}

FrameRenderer::~FrameRenderer() { session_->Shutdown(); }

int FrameRenderer::Threads() const {
  const int threads = session_->settings().threads;
  return threads > 0 ? threads : standin::AvailableProcessors();
}

// The source becomes the session's layer, in the last frame's layer memory,
// made straight as it is converted.
void FrameRenderer::TakeLayer(ConstRows in, int32_t width, int32_t height) {
  standin::Image layer = session_->TakeSource();
  frontend::LayerFromFrame(in, {width, height}, layer, Threads(),
                           StraightFromPremultiplied);
  session_->SetSource(std::move(layer));
}

// The output is premultiplied as it is pasted, straight into OBS's memory,
// which is written and never read.
FrameOutcome FrameRenderer::Draw(Rows out, int32_t width, int32_t height,
                                 const FilterValues& values) {
  const int threads = Threads();
  const frontend::FrameSize size{width, height};
  session_->settings().background = BackgroundOf(values.background);
  standin::FrameResult result = session_->Render(
      FrameSettingsOf(values, session_->params(), width, height));
  FrameOutcome outcome;
  outcome.message = result.message;
  if (result.ok()) {
    outcome.rendered = true;
    frontend::FrameFromImage(result.image, result.originX, result.originY, out,
                             size, threads, PremultipliedFromStraight);
    session_->Recycle(std::move(result.image));
  } else {
    outcome.failure = frontend::FrameFailure(result);
    frontend::ClearFrame(out, size, threads);
  }
  return outcome;
}

FrameOutcome FrameRenderer::Render(ConstRows in, Rows out, int32_t width,
                                   int32_t height,
                                   const FilterValues& values) noexcept {
  try {
    TakeLayer(in, width, height);
    return Draw(out, width, height, values);
  } catch (const std::exception& e) {
    // On the caller's thread alone: nothing more is asked of the helpers.
    frontend::ClearFrame(out, {width, height}, 1);
    FrameOutcome failed;
    try {
      failed.failure = std::string("the frame failed: ") + e.what();
    } catch (...) {
      // Out of memory for the words too: the frame is transparent all the
      // same.
    }
    return failed;
  }
}

}  // namespace orvane::obs
