// One filter instance's side of the stand-in host: its own session over the
// shared effect, and the memory a frame needs, kept from frame to frame so
// that a steady stream of frames of one size allocates nothing.
//
// A frame is the source at its own size, as OBS's filter chain hands it
// over: premultiplied RGBA rows. The frame is offered to the effect as its
// extent, so the effect cuts its box to the source's rectangle, and the box
// is pasted at its origin into a frame of the same size: the source keeps
// its size and its place in the scene, and the card turns about the
// source's centre.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "frontend/rgba_frame.h"
#include "obs/controls.h"
#include "standin/loader/plugin.h"
#include "standin/session/session.h"

namespace orvane::obs {

// width x height RGBA pixels (premultiplied alpha), rows stride bytes
// apart.
using ConstRows = frontend::ConstFrameRows;
using Rows = frontend::FrameRows;

// How a frame went: rendered, or transparent and why; and what the effect
// said, if it asked the host to show a message.
struct FrameOutcome {
  bool rendered = false;
  std::string failure;
  std::string message;
};

class FrameRenderer {
 public:
  // Throws std::runtime_error when the effect does not start.
  explicit FrameRenderer(const std::shared_ptr<const standin::Plugin>& plugin);
  ~FrameRenderer();
  FrameRenderer(const FrameRenderer&) = delete;
  FrameRenderer& operator=(const FrameRenderer&) = delete;

  // Renders the card of in into out (both width x height). A frame the
  // effect refuses, or that fails on the host's side, comes out
  // transparent. Never throws.
  FrameOutcome Render(ConstRows in, Rows out, int32_t width, int32_t height,
                      const FilterValues& values) noexcept;

 private:
  int Threads() const;
  void TakeLayer(ConstRows in, int32_t width, int32_t height);
  FrameOutcome Draw(Rows out, int32_t width, int32_t height,
                    const FilterValues& values);

  std::unique_ptr<standin::Session> session_;
};

}  // namespace orvane::obs
