// The words for an effect that did not start and for a frame it refused,
// the same in every front end. Each front end names the effect in its own
// terms before them ("FILE: the plug-in", "the effect").
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "standin/session/session.h"

namespace orvane::frontend {

// "code N", for a result code the effect gave.
std::string CodeText(int32_t code);

// "<effect> did not start (code N)", with the effect's message after a
// colon when it gave one.
std::string NotStarted(std::string_view effect,
                       const standin::CommandResult& started);

// What went wrong with a frame that was not rendered, with the effect's
// message if it gave one.
std::string FrameFailure(const standin::FrameResult& frame);

}  // namespace orvane::frontend
