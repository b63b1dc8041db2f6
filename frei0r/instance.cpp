/*
 * Runs one frei0r instance: the constructor starts a session over the shared effect, SetValue
 * stores what the host passes, and Update draws a frame. Stored values stay in the host's form
 * until a frame is drawn, when Settings turns them into the effect's own numbers. Render carries
 * the input through a layer image into the session and copies the result to the host's buffer. A
 * refused or failed frame is cleared instead.
 */
#include "frei0r/instance.h"

#include <cstring>
#include <iostream>
#include <limits>
#include <stdexcept>

#include "frontend/refusals.h"
#include "standin/threads/processors.h"

namespace orvane::frei0r {

using standin::AvailableProcessors;
using standin::CommandResult;
using standin::FrameResult;
using standin::FrameSettings;
using standin::Image;
using standin::ParamList;
using standin::ParamRecord;
using standin::Session;
namespace {

constexpr unsigned kMaxSide = std::numeric_limits<int32_t>::max();

bool IsControl(int index) { return index >= 0 && index < kControlCount; }

}  // namespace

Instance::Instance(const SharedEffect& effect, unsigned width,
                   unsigned height) {
  if (effect.plugin == nullptr) {
    throw std::runtime_error(effect.failure);
  }
  // Must come before the casts below: a side above the int32_t maximum would not fit the signed
  // frame size.
  if (width == 0 || height == 0 || width > kMaxSide || height > kMaxSide) {
    throw std::invalid_argument("no frame of " + std::to_string(width) + " x " +
                                std::to_string(height) + " pixels");
  }
  size_ = {static_cast<int32_t>(width), static_cast<int32_t>(height)};
  session_ = std::make_unique<Session>(effect.plugin);
  const CommandResult started = session_->Start();
  if (!started.ok()) {
    throw std::runtime_error(
        orvane::frontend::NotStarted("the effect", started));
  }
  // The angles start from their own default; the other values keep the zero they were initialized
  // with.
  values_[kSwivel] = kAngleDefault;
  values_[kTilt] = kAngleDefault;
}

void Instance::SetValue(int index, const void* value) {
  if (!IsControl(index) || value == nullptr) {
    return;
  }
  // The colour is three floats, 12 bytes, and would overrun the 8-byte double slot, so it is kept
  // apart from values_.
  if (kControls[static_cast<size_t>(index)].type == F0R_PARAM_COLOR) {
    std::memcpy(&background_, value, sizeof background_);
  } else {
    std::memcpy(&values_[static_cast<size_t>(index)], value, sizeof(double));
  }
}

void Instance::GetValue(int index, void* value) const {
  if (!IsControl(index) || value == nullptr) {
    return;
  }
  if (kControls[static_cast<size_t>(index)].type == F0R_PARAM_COLOR) {
    std::memcpy(value, &background_, sizeof background_);
  } else {
    std::memcpy(value, &values_[static_cast<size_t>(index)], sizeof(double));
  }
}

// As many threads as the session's rows get.
int Instance::Threads() const {
  const int threads = session_->settings().threads;
  return threads > 0 ? threads : AvailableProcessors();
}

// Builds the settings afresh for each frame from values_. Background and opacity are not handled
// here; Render puts them into the session's settings.
FrameSettings Instance::Settings() const {
  FrameSettings frame;
  const ParamList& params = session_->params();
  for (size_t i = 0; i < kControlCount; ++i) {
    const ControlSpec& spec = kControls[i];
    const double value = values_[i];
    switch (spec.effectType) {
      case PARAM_TYPE_ANGLE:
        frame.values[spec.effectIndex] = RawValueOf(
            DegreesOf(value), params.at(static_cast<size_t>(spec.effectIndex)));
        break;
      case PARAM_TYPE_SLIDER:
        frame.values[spec.effectIndex] =
            RawValueOf(DistanceOf(value),
                       params.at(static_cast<size_t>(spec.effectIndex)));
        break;
      case PARAM_TYPE_CHECKBOX:
        frame.values[spec.effectIndex] = IsOn(value) ? 1 : 0;
        break;
      default:
        break;
    }
  }
  // Draft is the inverse of quality: on gives 0, off gives 1.
  frame.quality = IsOn(values_[kDraft]) ? 0 : 1;
  // The effect cuts its output to the frame; the result is pasted back at
  // its origin.
  frame.extent = ExtentRect{0, 0, size_.width, size_.height};
  return frame;
}

void Instance::Update(const uint32_t* in, uint32_t* out) noexcept {
  try {
    Render(in, out);
  } catch (const std::exception& e) {
    Refused(std::string("the frame failed: ") + e.what(), out);
  }
}

// Every step up to the session's Render call prepares its input, so the layer and the background
// must both be set before it.
void Instance::Render(const uint32_t* in, uint32_t* out) {
  AdviseOnDegrees();
  // The last frame's layer memory takes this frame's pixels.
  Image layer = session_->TakeSource();
  orvane::frontend::LayerFromFrame(in, size_, layer, Threads());
  // Hands back the image taken above, now filled with this frame's pixels.
  session_->SetSource(std::move(layer));
  session_->settings().background =
      BackgroundOf(background_, values_[kBackgroundOpacity]);
  FrameResult frame = session_->Render(Settings());
  if (!frame.ok()) {
    Refused(orvane::frontend::FrameFailure(frame), out);
    return;
  }
  // Copies the pixels to the host before the image is moved away by Recycle below.
  orvane::frontend::FrameFromImage(frame.image, frame.originX, frame.originY,
                                   out, size_, Threads());
  if (!frame.message.empty()) {
    Say("the effect says: " + frame.message);
  }
  session_->Recycle(std::move(frame.image));
}

void Instance::Refused(const std::string& why, uint32_t* out) noexcept {
  orvane::frontend::ClearFrame(out, size_, Threads());
  Say(why);
}

// ffmpeg and melt pass degrees typed where a frei0r value belongs without
// a word, and 30 is a whole number of turns: the card does not move.
void Instance::AdviseOnDegrees() {
  for (const Control control : {kSwivel, kTilt}) {
    const double value = values_[control];
    // The advice is tracked per control, so one for the swivel does not silence one for the tilt.
    // As an example, 30 x 720 is 21600 degrees, exactly 60 turns.
    if (advised_[control] || !IsPlainlyDegrees(value)) {
      continue;
    }
    advised_[control] = true;
    const ParamRecord& param = session_->params().at(
        static_cast<size_t>(kControls[control].effectIndex));
    Write(DegreesAdvice(param.label(), value));
  }
}

// One message per instance: a host renders the same refused frame again
// and again while a value stays.
void Instance::Say(const std::string& text) noexcept {
  if (reported_) {
    return;
  }
  // Set before writing, so a message that cannot be written still counts as the one.
  reported_ = true;
  Write(text);
}

// Does not look at reported_, so advice on degrees leaves the instance's one message from Say
// still to come.
void Instance::Write(const std::string& text) noexcept {
  try {
    std::cerr << "orvane (frei0r): " << text << "\n";
  } catch (...) {
    // Standard error is the only way to the user; without it, nothing.
  }
}

}  // namespace orvane::frei0r
