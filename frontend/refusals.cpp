/*
 * Turns results into one line of text: a phrase, with the code in brackets where there is one,
 * then a colon and the result's own message unless that is empty.
 */
#include "frontend/refusals.h"

namespace orvane::frontend {

std::string CodeText(int32_t code) { return "code " + std::to_string(code); }

std::string NotStarted(std::string_view effect,
                       const standin::CommandResult& started) {
  std::string text =
      std::string(effect) + " did not start (" + CodeText(started.code) + ")";
  return started.message.empty() ? text : text + ": " + started.message;
}

std::string FrameFailure(const standin::FrameResult& frame) {
  using standin::FrameStatus;
  std::string text;
  switch (frame.status) {
    case FrameStatus::kPrepareRefused:
      text =
          "the plug-in refused the frame (" + CodeText(frame.prepareCode) + ")";
      break;
    case FrameStatus::kRenderFailed:
      text =
          "the plug-in failed to render (" + CodeText(frame.renderCode) + ")";
      break;
    // No code is added here, so only the message can tell why.
    case FrameStatus::kHostRefused:
      text = "the host refused the frame";
      break;
    // Leaves the phrase empty, so without a message the result is an empty string.
    case FrameStatus::kRendered:
      break;
  }
  return frame.message.empty() ? text : text + ": " + frame.message;
}

}  // namespace orvane::frontend
