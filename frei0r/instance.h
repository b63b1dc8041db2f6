// One frei0r instance: its own stand-in host session over the shared
// effect, the values the frei0r host set, and the frame's layer and output
// memory kept from frame to frame. Instances share nothing they change, so
// a host may run several on different threads at once.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "frei0r/controls.h"
#include "frei0r/shared_effect.h"
#include "frontend/rgba_frame.h"
#include "standin/session/session.h"

namespace orvane::frei0r {

using standin::FrameSettings;
using standin::Session;

class Instance {
 public:
  // Throws std::exception for a size no frame can have, or when the effect
  // does not start.
  Instance(const SharedEffect& effect, unsigned width, unsigned height);

  // value points at the frei0r type of the control; unknown indices are
  // ignored.
  void SetValue(int index, const void* value);
  void GetValue(int index, void* value) const;

  // Renders one frame of the instance's size. A frame the effect refuses,
  // or that fails on the host's side, comes out transparent and the reason
  // goes to standard error, once per instance; so does, once per angle, an
  // angle's value that is plainly a number of degrees.
  void Update(const uint32_t* in, uint32_t* out) noexcept;

  orvane::frontend::FrameSize size() const { return size_; }

 private:
  FrameSettings Settings() const;
  int Threads() const;
  void Render(const uint32_t* in, uint32_t* out);
  void Refused(const std::string& why, uint32_t* out) noexcept;
  void AdviseOnDegrees();
  void Say(const std::string& text) noexcept;
  static void Write(const std::string& text) noexcept;

  orvane::frontend::FrameSize size_;
  std::unique_ptr<Session> session_;
  std::array<double, kControlCount> values_{};
  f0r_param_color_t background_{0.0f, 0.0f, 0.0f};
  bool reported_ = false;
  std::array<bool, kControlCount> advised_{};
};

}  // namespace orvane::frei0r
