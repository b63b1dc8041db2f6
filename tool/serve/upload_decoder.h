// Uploaded pictures decoded in a process of their own. The decoder cannot
// be stopped halfway from outside, and a small file can cost it minutes (a
// progressive JPEG's work is its blocks times its scans); in a child
// process it ends when the server says so: at a deadline, when the client
// goes away, when the server stops. A decoder that crashes takes only the
// child with it. Where there is no fork (Windows), the picture is decoded
// on the calling thread, to its end.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <span>
#include <string>

#include "standin/session/image.h"

namespace orvane::tool {

// Decodes the bytes; throws std::exception (ImageError) with the reason
// when it cannot. Runs in the child process: it must not rely on anything
// another thread of the server holds.
using UploadDecoder =
    std::function<standin::Image(std::span<const uint8_t> bytes)>;

enum class DecodeEnd {
  kDecoded,
  kRefused,    // the decoder's reason in `message`
  kFailed,     // the decoder died: how, in `message` ("signal 11")
  kTooSlow,    // the deadline passed
  kAbandoned,  // `abandoned` said so
  kBusy,       // no process could be started: why, in `message`
};

struct DecodeResult {
  DecodeEnd end = DecodeEnd::kRefused;
  standin::Image image;  // kDecoded
  std::string message;   // kRefused, kFailed, kBusy
};

// What the decoder may answer: at most this many pixels, each side at most
// maxSide (a larger answer is taken for a failed decoder).
struct DecodedLimits {
  int32_t maxSide = 0;
  int64_t maxPixels = 0;
};

// Decodes in a child process and waits for it, asking `abandoned` every
// tenth of a second; at the deadline or when `abandoned` says true the
// child is killed. Returns once the child is gone.
DecodeResult DecodeApart(std::span<const uint8_t> bytes,
                         const UploadDecoder& decode,
                         const DecodedLimits& limits,
                         std::chrono::steady_clock::time_point deadline,
                         const std::function<bool()>& abandoned);

}  // namespace orvane::tool
