#include "obs/frame_renderer.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <stdexcept>

#include "frontend/refusals.h"
#include "frontend/rgba_frame.h"
#include "obs/alpha.h"
#include "standin/threads/parallel_for.h"
#include "standin/threads/processors.h"

namespace orvane::obs {
namespace {

constexpr size_t kPixelBytes = 4;

size_t PackedStride(int32_t width) {
  return static_cast<size_t>(width) * kPixelBytes;
}

// Copies width x height pixels between row layouts, rows side by side.
void CopyRows(const uint8_t* from, size_t fromStride, uint8_t* to,
              size_t toStride, int32_t width, int32_t height, int threads) {
  const size_t bytes = PackedStride(width);
  standin::ParallelFor(height, {.threads = threads}, [&](int64_t y) noexcept {
    const auto row = static_cast<size_t>(y);
    std::memcpy(to + row * toStride, from + row * fromStride, bytes);
  });
}

}  // namespace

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

// The source becomes the session's layer, in the last frame's layer memory.
void FrameRenderer::TakeLayer(ConstRows in, int32_t width, int32_t height) {
  const int threads = Threads();
  const uint32_t* packed = nullptr;
  if (in.stride == PackedStride(width)) {
    packed = reinterpret_cast<const uint32_t*>(in.data);
  } else {
    packed_.resize(static_cast<size_t>(width) * static_cast<size_t>(height));
    CopyRows(in.data, in.stride, reinterpret_cast<uint8_t*>(packed_.data()),
             PackedStride(width), width, height, threads);
    packed = packed_.data();
  }
  standin::Image layer = session_->TakeSource();
  frontend::LayerFromFrame(packed, {width, height}, layer, threads);
  StraightenLayer(layer, threads);
  session_->SetSource(std::move(layer));
}

FrameOutcome FrameRenderer::Draw(Rows out, int32_t width, int32_t height,
                                 const FilterValues& values) {
  const int threads = Threads();
  const frontend::FrameSize size{width, height};
  const bool packedOut = out.stride == PackedStride(width);
  uint32_t* frame = nullptr;
  if (packedOut) {
    frame = reinterpret_cast<uint32_t*>(out.data);
  } else {
    packed_.resize(static_cast<size_t>(width) * static_cast<size_t>(height));
    frame = packed_.data();
  }
  session_->settings().background = BackgroundOf(values.background);
  standin::FrameResult result = session_->Render(
      FrameSettingsOf(values, session_->params(), width, height));
  FrameOutcome outcome;
  outcome.message = result.message;
  if (result.ok()) {
    outcome.rendered = true;
    frontend::FrameFromImage(result.image, result.originX, result.originY,
                             frame, size, threads);
    PremultiplyRows(reinterpret_cast<uint8_t*>(frame), PackedStride(width),
                    width, height, threads);
    session_->Recycle(std::move(result.image));
  } else {
    outcome.failure = frontend::FrameFailure(result);
    frontend::ClearFrame(frame, size, threads);
  }
  if (!packedOut) {
    CopyRows(reinterpret_cast<const uint8_t*>(frame), PackedStride(width),
             out.data, out.stride, width, height, threads);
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
    for (int32_t y = 0; y < height; ++y) {
      std::memset(out.data + static_cast<size_t>(y) * out.stride, 0,
                  PackedStride(width));
    }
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
