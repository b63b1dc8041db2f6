// The tool's commands, each returning the process's exit code.
#pragma once

#include <iosfwd>
#include <map>
#include <optional>
#include <string>

namespace orvane::tool {

struct CommonOptions {
  std::string plugin;        // empty: the plug-in built with the tool
  std::string translations;  // empty: the effect's own texts
  bool quiet = false;        // no progress, no lines about written files
};

struct RenderOptions {
  std::string input;  // empty: the built-in sample card
  std::string output;
  // The most pixels an input picture may have; unset: the readers' own
  // limit (frontend/pictures/image_io.h).
  std::optional<int64_t> maxPixels;
  std::optional<double> swivel;    // degrees
  std::optional<double> tilt;      // degrees
  std::optional<double> distance;  // slider units
  bool specular = false;
  bool preview = false;
  // Keyframed or plain values as typed, by option ("--swivel" ->
  // "0@1,90@25"); they take the place of the plain values above.
  std::map<std::string, std::string> keyframes;
  std::string quality = "high";  // draft | high
  int threads = 0;               // 0: all cores
  std::string vector = "auto";
  // Host settings, as typed; the render command checks them.
  std::string downsample = "1/1";  // 1/N
  std::string canvas;              // L,T,R,B; empty: unlimited
  // A composition frame WxH (empty: the effect's own box), with the layer's
  // top-left corner at X,Y in it (empty: centred).
  std::string frame;
  std::string at;
  std::string background = "transparent";  // the host's fill colour
  // Every written picture over this opaque colour (empty: alpha kept, JPEG
  // over the background colour).
  std::string flatten;
  // A sequence: frames 1 to `frames` (0: one picture, not a sequence),
  // optionally only the range A-B of them.
  int64_t frames = 0;
  std::string range;
  // One farm task's share of those frames: "I/N" or "slurm" (from the Slurm
  // array task); empty: all of them.
  std::string shard;
  bool skipExisting = false;  // leave output files that are there alone
  bool noClobber = false;     // refuse to replace an output that is there
  bool force = false;         // replace outputs the user may not write to
  bool noSync = false;        // outputs not synced to the disk
  bool json = false;          // one JSON object per written picture
  // Motion blur: sub-frames averaged per frame (0: none), over a shutter of
  // this many degrees (360 = one frame) that opens at the phase (unset:
  // -shutter / 2, centred on the frame).
  int motionBlur = 0;
  std::optional<double> shutter;
  std::optional<double> shutterPhase;
  std::optional<int> jpegQuality;             // 1 to 100; only for JPEG output
  std::optional<std::string> pngCompression;  // fast | small; only for PNG
  std::string trace;   // file for the call trace; empty: none
  bool quiet = false;  // no progress bar, no report of written files
};

// json: one JSON object instead of the text.
int RunInfo(const CommonOptions& common, bool json, std::ostream& out,
            std::ostream& err);
int RunAbout(const CommonOptions& common, std::ostream& out, std::ostream& err);
// In tool/cli/render_command.cpp.
int RunRender(const CommonOptions& common, const RenderOptions& options,
              std::ostream& out, std::ostream& err);

}  // namespace orvane::tool
