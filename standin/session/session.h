// One applied effect as the host drives it: start-up and parameter
// definition, any number of frames, shut-down at the end (also when
// something failed on the way).
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/effect_api.h"
#include "standin/loader/plugin.h"
#include "standin/session/image.h"
#include "standin/state/param_list.h"
#include "standin/state/settings.h"

struct HostEffect;

namespace standin {

// An extent that holds every output up to the size limit and cannot
// overflow when the effect adds a 16-bit origin to it.
constexpr int32_t kOpenExtentReach = int32_t{1} << 29;
constexpr ExtentRect kOpenExtent{-kOpenExtentReach, -kOpenExtentReach,
                                 kOpenExtentReach, kOpenExtentReach};

struct CommandResult {
  int32_t code = 0;
  std::string message;  // the effect's message when it asked to show one
  bool ok() const { return code == 0; }
};

// What start-up reported.
struct StartupReport {
  uint32_t version = 0;
  uint32_t flags = 0;
  uint32_t flags2 = 0;
  int32_t paramCount = 0;
};

struct FrameSettings {
  std::map<int32_t, int32_t> values;  // parameter index -> raw value; the
                                      // others keep the effect's own value
  int32_t quality = 1;                // 1 = high
  int32_t downsampleXNum = 1;
  uint32_t downsampleXDen = 1;
  int32_t downsampleYNum = 1;
  uint32_t downsampleYDen = 1;
  int32_t layerWidth = 0;  // full size; 0: from the source and the factors
  int32_t layerHeight = 0;
  ExtentRect extent = kOpenExtent;  // offered to the effect, layer pixels
};

enum class FrameStatus {
  kRendered,
  kPrepareRefused,  // CMD_PREPARE_FRAME answered non-zero
  kHostRefused,     // the host cannot give the output the effect asked for
  kRenderFailed,    // CMD_RENDER answered non-zero
};

struct FrameResult {
  FrameStatus status = FrameStatus::kRendered;
  Image image;
  int32_t originX = 0;  // where the layer's pixel (0, 0) lies in the image
  int32_t originY = 0;
  int32_t prepareCode = 0;
  int32_t renderCode = 0;
  std::string message;  // the effect's (or the host's) message, if any
  bool ok() const { return status == FrameStatus::kRendered; }
};

class Session {
 public:
  explicit Session(std::shared_ptr<const Plugin> plugin,
                   HostSettings settings = {});
  // Drives an entry function directly, without a library.
  explicit Session(EffectMainFn entry, HostSettings settings = {});
  ~Session();
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  // CMD_STARTUP, then CMD_DEFINE_PARAMS; a failed definition shuts down.
  CommandResult Start();
  bool started() const { return started_; }
  const StartupReport& startup() const { return startup_; }

  // The about text (always read: the effect writes it without the flag).
  CommandResult About();

  // The source layer at the current resolution, kept for every frame.
  void SetSource(Image source);
  const Image& source() const { return source_; }
  // Hands the source back (empty when there is none), so that the next
  // frame's layer is written into its memory instead of a new allocation.
  Image TakeSource();
  FrameResult Render(const FrameSettings& frame);
  // Hands a finished frame's image back: the next frame renders into its
  // memory, cleared, instead of into a new allocation, whose page faults
  // cost more than the rendering of a large frame.
  void Recycle(Image image);

  // Sends any command with the session's records and no buffers.
  CommandResult Send(uint32_t command);

  CommandResult Shutdown();

  const ParamList& params() const;
  HostSettings& settings();
  const std::vector<std::string>& warnings() const;
  // The host's side of the effect: what it holds (tables, handles, ...).
  const HostEffect& host() const { return *effect_; }

 private:
  HostCallInput MakeInput(const FrameSettings& frame) const;
  HostCallOutput MakeOutput() const;
  int32_t Dispatch(uint32_t command, HostCallInput& in, HostCallOutput& out,
                   HostParam** params, PixelBuffer* output);
  std::vector<HostParam> FrameParams(const FrameSettings& frame) const;
  FrameResult Prepare(const FrameSettings& frame, HostCallInput& in,
                      HostParam** params);
  // The refusal's text when the reported origin has run over its 16 bits.
  std::optional<std::string> OriginRanOver(const FrameSettings& frame,
                                           HostCallInput& in,
                                           HostParam** params,
                                           const FrameResult& prepared);
  bool AnswersTheSame(const FrameSettings& frame, HostCallInput& in,
                      HostParam** params, const FrameResult& prepared,
                      std::optional<int64_t> x, std::optional<int64_t> y);
  Image ClearedOutput(int32_t width, int32_t height);

  std::shared_ptr<const Plugin> plugin_;
  EffectMainFn entry_ = nullptr;
  // The source outlives the effect's sampler of it.
  Image source_;
  PixelBuffer sourceBuffer_{};
  std::unique_ptr<HostEffect> effect_;
  HostHandle globalData_ = nullptr;
  StartupReport startup_;
  bool started_ = false;
  Image spare_;  // a finished frame's memory, kept for the next output
};

// The message text of a record, read no further than its size.
std::string MessageOf(const HostCallOutput& out);

}  // namespace standin
