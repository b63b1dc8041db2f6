// orvane render: one picture or a sequence of frames through the plug-in.
//
// Order of checks, so that nothing is rendered for a job that cannot finish
// and nothing is written for a job that failed: the command line (exit 2;
// also a --trace naming another file of the run),
// the plug-in (1), the parameter values against the plug-in's own ranges
// (2), the inputs (3), the output folder (4); then frame after frame, each
// written to a temporary file and renamed into place. A sequence overlaps
// its frames: while frame n renders, frame n - 1 is encoded and written and
// the input of frame n + 1 is read, each on a thread of its own.
#include <cstdio>
#include <filesystem>
#include <future>
#include <memory>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "frontend/composition.h"
#include "frontend/pictures/image_io.h"
#include "frontend/pictures/output_file.h"
#include "frontend/pictures/picture_format.h"
#include "frontend/pictures/sample_card.h"
#include "frontend/refusals.h"
#include "standin/loader/utf8_path.h"
#include "standin/session/trace.h"
#include "standin/threads/processors.h"
#include "tool/blur/motion_blur.h"
#include "tool/cli/animation.h"
#include "tool/cli/commands.h"
#include "tool/cli/complete_picture.h"
#include "tool/cli/exit_codes.h"
#include "tool/cli/frame_options.h"
#include "tool/cli/frame_pattern.h"
#include "tool/cli/host_options.h"
#include "tool/cli/json_text.h"
#include "tool/cli/progress.h"
#include "tool/cli/shard.h"
#include "tool/cli/tool_host.h"
#include "tool/cli/trace_target.h"
#include "tool/image/downsample.h"
#include "tool/image/standard_streams.h"

namespace orvane::tool {
namespace {

// What the command line asks for, checked.
struct Plan {
  int32_t quality = 1;
  int downsample = 1;
  std::optional<ExtentRect> canvas;  // layer pixels at full size
  PixelARGB8 background{0, 0, 0, 0};
  std::optional<PixelARGB8> flatten;  // every picture over it, made opaque
  bool sequence = false;
  FrameRange frames;  // numbered from 1; empty for an empty shard
  std::optional<Shard> shard;
  std::optional<FramePattern> output;
  std::optional<FramePattern> input;  // the input is a sequence too
  std::optional<Shutter> blur;        // frames averaged over the shutter
  pictures::EncodeSettings encode;    // the output's format
  pictures::OutputPolicy policy;      // how outputs are put in place
  // A composition frame of a fixed size; without one, each output is the
  // effect's own box.
  std::optional<frontend::FrameSize> frame;
  std::optional<frontend::Placement>
      at;                         // unset: the layer centred in the frame
  bool toStandardOutput = false;  // -o -: PNG after PNG to standard output
  // Frames overlap (next input, this frame, last output) on more than one
  // thread; on one, each step runs in turn when its result is needed.
  std::launch overlap = std::launch::async;
};

template <typename Parse>
auto Checked(Parse parse) {
  try {
    return parse();
  } catch (const std::invalid_argument& e) {
    throw Failure{kExitUsage, e.what()};
  }
}

std::optional<Shutter> BlurFor(const RenderOptions& options) {
  if (options.motionBlur <= 0) {
    for (const auto& [given, option] :
         {std::pair{options.shutter.has_value(), "--shutter"},
          {options.shutterPhase.has_value(), "--shutter-phase"}}) {
      if (given) {
        throw Failure{kExitUsage,
                      std::string(option) + ": needs --motion-blur S"};
      }
    }
    return std::nullopt;
  }
  const Shutter shutter{options.motionBlur,
                        options.shutter.value_or(kDefaultShutterAngle),
                        options.shutterPhase};
  Checked([&] { CheckShutter(shutter); });
  return shutter;
}

// A checkbox's value given apart from it (--specular 1) lands in INPUT.
void CheckInputIsNoValue(const std::string& input) {
  std::error_code error;
  if (input.empty() || input == kStandardStream ||
      input.find_first_not_of("0123456789.,@-") != std::string::npos ||
      std::filesystem::exists(standin::PathFromUtf8(input), error)) {
    return;
  }
  throw Failure{kExitUsage,
                "INPUT '" + input +
                    "' looks like a value, not a file, and there is no such "
                    "file (an option's value goes right after the option)"};
}

// --flatten's colour: opaque, as nothing shows through it.
std::optional<PixelARGB8> FlattenFor(const RenderOptions& options) {
  if (options.flatten.empty()) {
    return std::nullopt;
  }
  const PixelARGB8 colour =
      Checked([&] { return ParseColour(options.flatten, "--flatten"); });
  if (colour.alpha != 255) {
    throw Failure{kExitUsage, "--flatten '" + options.flatten +
                                  "': the colour to flatten over is opaque "
                                  "(#RRGGBB, #FFRRGGBB or a name but "
                                  "transparent)"};
  }
  return colour;
}

// The format the output's name asks for, with its settings.
pictures::EncodeSettings EncodeFor(const RenderOptions& options,
                                   PixelARGB8 background) {
  const std::optional<pictures::PictureFormat> format =
      pictures::FormatForName(options.output);
  if (!format) {
    throw Failure{
        kExitUsage,
        "-o " + options.output + ": no picture format ends in '" +
            std::filesystem::path(options.output).extension().string() +
            "'; the tool writes " + pictures::KnownExtensions()};
  }
  pictures::EncodeSettings encode;
  encode.format = *format;
  if (options.jpegQuality) {
    if (*format != pictures::PictureFormat::kJpeg) {
      throw Failure{kExitUsage, "--jpeg-quality: -o " + options.output +
                                    " is no JPEG file (.jpg or .jpeg)"};
    }
    encode.jpegQuality = *options.jpegQuality;
  }
  if (options.pngCompression) {
    const std::optional<pictures::PngCompression> compression =
        pictures::ParsePngCompression(*options.pngCompression);
    if (*format != pictures::PictureFormat::kPng) {
      throw Failure{kExitUsage, "--png-compression: -o " + options.output +
                                    " is no PNG file (.png)"};
    }
    if (!compression) {
      throw Failure{kExitUsage, "--png-compression " + *options.pngCompression +
                                    ": fast or small"};
    }
    encode.png.compression = *compression;
  }
  encode.png.threads = options.threads;
  // JPEG has no alpha: the host's fill colour shows through.
  encode.matte = background;
  encode.matte.alpha = 255;
  return encode;
}

void PlanComposition(const RenderOptions& options, Plan& plan) {
  if (options.frame.empty()) {
    if (!options.at.empty()) {
      throw Failure{kExitUsage, "--at " + options.at + ": needs --frame WxH"};
    }
    return;
  }
  if (!options.canvas.empty()) {
    throw Failure{kExitUsage,
                  "--canvas " + options.canvas +
                      ": --frame already gives the extent the host offers"};
  }
  plan.frame = Checked([&] { return ParseFrameSize(options.frame); });
  if (!options.at.empty()) {
    plan.at = Checked([&] { return ParsePlacement(options.at); });
  }
}

void PlanStandardOutput(const RenderOptions& options, Plan& plan) {
  plan.toStandardOutput = options.output == kStandardStream;
  if (!plan.toStandardOutput) {
    return;
  }
  for (const auto& [given, option] :
       {std::pair{options.json, "--json"},
        {options.skipExisting, "--skip-existing"}}) {
    if (given) {
      throw Failure{kExitUsage, std::string(option) +
                                    ": -o - writes the pictures themselves "
                                    "to standard output"};
    }
  }
}

Plan PlanFor(const RenderOptions& options) {
  CheckInputIsNoValue(options.input);
  Plan plan;
  plan.blur = BlurFor(options);
  plan.quality = options.quality == "draft" ? 0 : 1;
  plan.downsample =
      Checked([&] { return ParseDownsample(options.downsample); });
  if (!options.canvas.empty()) {
    plan.canvas = Checked([&] { return ParseCanvas(options.canvas); });
  }
  plan.background =
      Checked([&] { return ParseColour(options.background, "--background"); });
  plan.flatten = FlattenFor(options);
  plan.encode = EncodeFor(options, plan.flatten.value_or(plan.background));
  plan.policy.keepExisting = options.noClobber;
  plan.policy.replaceReadOnly = options.force;
  plan.policy.sync = !options.noSync;
  PlanComposition(options, plan);
  PlanStandardOutput(options, plan);
  const int threads =
      options.threads > 0 ? options.threads : standin::AvailableProcessors();
  plan.overlap = threads > 1 ? std::launch::async : std::launch::deferred;
  plan.sequence = options.frames > 0;
  if (!plan.sequence) {
    for (const auto& [text, option] :
         {std::pair{options.range, "--range "}, {options.shard, "--shard "}}) {
      if (!text.empty()) {
        throw Failure{kExitUsage, option + text + ": needs --frames N"};
      }
    }
    return plan;
  }
  plan.frames =
      options.range.empty()
          ? FrameRange{kFirstFrame, options.frames}
          : Checked([&] { return ParseRange(options.range, options.frames); });
  if (!options.shard.empty()) {
    plan.shard =
        Checked([&] { return ParseShard(options.shard, ProcessEnvironment); });
    plan.frames = SliceOf(plan.frames, *plan.shard);
  }
  if (!plan.toStandardOutput) {
    plan.output = Checked([&] { return FramePattern(options.output, "-o"); });
  }
  if (FramePattern::Mentions(options.input)) {
    plan.input = Checked([&] { return FramePattern(options.input, "INPUT"); });
  }
  return plan;
}

// The files other than the trace that the run reads or writes.
std::vector<UsedFile> UsedFiles(const CommonOptions& common, const Plan& plan,
                                const RenderOptions& options) {
  std::vector<UsedFile> files;
  if (!plan.toStandardOutput) {
    files.push_back(
        {options.output, "output", plan.output ? options.frames : 0});
  }
  if (options.input != kStandardStream) {
    files.push_back({options.input, "input", plan.input ? options.frames : 0});
  }
  const std::u8string plugin = PluginPath(common).u8string();
  files.push_back({std::string(plugin.begin(), plugin.end()), "plug-in"});
  files.push_back({common.translations, "translations file"});
  return files;
}

std::string OutputName(const Plan& plan, const RenderOptions& options,
                       int64_t frame) {
  return plan.output ? plan.output->NameOf(frame) : options.output;
}

// Where the lines about the run go: standard output, unless that carries
// the pictures or the JSON reports.
std::ostream& NoteStream(const Plan& plan, const RenderOptions& options,
                         std::ostream& out, std::ostream& err) {
  return plan.toStandardOutput || options.json ? err : out;
}

std::string InputName(const Plan& plan, const RenderOptions& options,
                      int64_t frame) {
  return plan.input ? plan.input->NameOf(frame) : options.input;
}

standin::VectorUnit VectorMode(const std::string& name) {
  if (name == "on") return standin::VectorUnit::kOn;
  if (name == "off") return standin::VectorUnit::kOff;
  if (name == "error") return standin::VectorUnit::kError;
  if (name == "missing") return standin::VectorUnit::kMissing;
  if (name == "no-broker") return standin::VectorUnit::kNoBroker;
  return standin::VectorUnit::kAuto;
}

standin::Image ReadPicture(const std::string& name,
                           const RenderOptions& options) {
  if (name.empty()) {
    return pictures::MakeSampleCard();
  }
  pictures::ImageLimits limits;
  limits.maxPixels = options.maxPixels.value_or(limits.maxPixels);
  try {
    return ReadInputPicture(name, limits);
  } catch (const pictures::ImageError& e) {
    throw Failure{kExitInput, e.what()};
  }
}

// "shard 3 of 4: frames 11 to 15", for the task's log.
std::string ShardLine(const Shard& shard, const FrameRange& frames) {
  const std::string slice = frames.last < frames.first ? "no frames"
                            : frames.last == frames.first
                                ? "frame " + std::to_string(frames.first)
                                : "frames " + std::to_string(frames.first) +
                                      " to " + std::to_string(frames.last);
  return "shard " + std::to_string(shard.index) + " of " +
         std::to_string(shard.count) + ": " + slice;
}

// The size every output has, where the plan fixes one (--frame).
std::optional<PictureSize> FixedSize(const Plan& plan) {
  if (!plan.frame) {
    return std::nullopt;  // the effect's own box, known once it is prepared
  }
  // The layer's size moves only its place in the frame.
  const frontend::Composition frame =
      frontend::Compose(*plan.frame, plan.at, 0, 0, plan.downsample);
  return PictureSize{frame.width, frame.height};
}

// Whether the frame's output is there as a whole picture, to be skipped;
// one that is not (an earlier run's crash, a full disk) is named on err.
bool CompleteOutputThere(const Plan& plan, const std::string& name,
                         std::ostream& err) {
  std::error_code error;
  if (!std::filesystem::is_regular_file(standin::PathFromUtf8(name), error)) {
    return false;
  }
  const std::string why = WhyIncomplete(standin::PathFromUtf8(name),
                                        plan.encode.format, FixedSize(plan));
  if (!why.empty()) {
    err << "orvane: "
        << TerminalText(name + ": not a complete picture (" + why +
                        "): rendering it again")
        << "\n";
  }
  return why.empty();
}

// The frames of the plan, less those whose output file is there when they
// are to be skipped (each named on out; each rendered again on err).
std::vector<int64_t> FramesToRender(const Plan& plan,
                                    const RenderOptions& options,
                                    std::ostream& out, std::ostream& err) {
  std::vector<int64_t> frames;
  for (int64_t frame = plan.frames.first; frame <= plan.frames.last; ++frame) {
    const std::string name = OutputName(plan, options, frame);
    std::error_code error;
    if (options.skipExisting && CompleteOutputThere(plan, name, err)) {
      if (!options.quiet) {
        out << "skipped " << name << " (already there)\n";
      }
      continue;
    }
    if (options.noClobber && !plan.toStandardOutput &&
        std::filesystem::exists(std::filesystem::symlink_status(
            standin::PathFromUtf8(name), error))) {
      throw Failure{kExitOutput,
                    name + ": already there, and --no-clobber keeps it"};
    }
    frames.push_back(frame);
  }
  return frames;
}

// Every input frame is there before the first frame is rendered.
void CheckInputFrames(const Plan& plan, const RenderOptions& options,
                      const std::vector<int64_t>& frames) {
  if (!plan.input) {
    return;
  }
  for (const int64_t frame : frames) {
    const std::string name = InputName(plan, options, frame);
    std::error_code error;
    if (!std::filesystem::is_regular_file(standin::PathFromUtf8(name), error)) {
      throw Failure{kExitInput,
                    name + ": no such file (frame " + std::to_string(frame) +
                        " of the input sequence " + plan.input->text() + ")"};
    }
  }
}

// An output that cannot be written, as the run's failure; a read-only one
// with the option that replaces it.
Failure OutputFailure(const pictures::OutputError& error,
                      const std::string& prefix = {}) {
  std::string message = prefix + error.what();
  if (dynamic_cast<const pictures::ReadOnlyOutputError*>(&error) != nullptr) {
    message += "; --force replaces it, as cp -f does";
  }
  return Failure{kExitOutput, message};
}

void CheckOutput(const Plan& plan, const RenderOptions& options) {
  if (plan.toStandardOutput) {
    return;
  }
  try {
    pictures::CheckOutputPath(
        standin::PathFromUtf8(OutputName(plan, options, plan.frames.first)),
        plan.policy);
  } catch (const pictures::OutputError& e) {
    throw OutputFailure(e);
  }
}

// The trace goes to a temporary file put in place when the run ends, also
// when it fails (the trace then records the failure), so that an old trace
// is never half overwritten. A trace that cannot be written fails the run
// before the next picture is put in place: the pictures in place always
// have their trace.
class TraceFile {
 public:
  // The trace is replaced also with --no-clobber, which keeps pictures.
  TraceFile(const std::string& name, pictures::OutputPolicy policy)
      : name_(name) {
    if (name.empty()) {
      return;
    }
    policy.keepExisting = false;
    try {
      file_.emplace(standin::PathFromUtf8(name), policy);
    } catch (const pictures::OutputError& e) {
      throw OutputFailure(e, "--trace ");
    }
    trace_ = std::make_shared<standin::Trace>(file_->stream());
  }

  std::shared_ptr<standin::Trace> trace() const { return trace_; }

  // Before a picture is put in place.
  void Check() const {
    if (trace_ != nullptr && !trace_->Finish()) {
      reported_ = true;
      throw Failure{kExitOutput,
                    "--trace " + name_ +
                        ": could not be written: " + file_->FailureReason()};
    }
  }

  // Once the session has shut down (its command is the trace's last line).
  void Commit() {
    Check();
    if (file_) {
      try {
        file_->Commit();
      } catch (const pictures::OutputError& e) {
        throw Failure{kExitOutput, "--trace " + std::string(e.what())};
      }
    }
  }

  // The run failed for another reason, whose exit code stays.
  void CommitAfterFailure(std::ostream& err) {
    if (reported_) {
      return;  // the failure was the trace's own
    }
    try {
      Commit();
    } catch (const Failure& failure) {
      err << "orvane: " << failure.message << "\n";
    }
  }

 private:
  std::string name_;
  std::optional<pictures::OutputFile> file_;
  std::shared_ptr<standin::Trace> trace_;
  mutable bool reported_ = false;
};

// The layer of every frame: a still picture read once, or a sequence read
// frame by frame, the next frame's picture while this one renders. The
// session holds it at the rendered resolution.
class Layer {
 public:
  Layer(const Plan& plan, const RenderOptions& options,
        standin::Session& session)
      : plan_(plan), options_(options), session_(session) {
    if (!plan_.input) {
      Use(Read(InputName(plan_, options_, plan_.frames.first)));
    }
  }

  // Throws the Failure of a picture that cannot be read.
  void ForFrame(int64_t frame) {
    if (!plan_.input) {
      return;
    }
    if (next_.valid() && nextFrame_ == frame) {
      Use(next_.get());
      return;
    }
    next_ = {};
    Use(Read(InputName(plan_, options_, frame)));
  }

  // Starts reading the frame's picture, for ForFrame.
  void ReadAhead(int64_t frame) {
    if (!plan_.input) {
      return;
    }
    nextFrame_ = frame;
    next_ = std::async(plan_.overlap,
                       [this, name = InputName(plan_, options_, frame)] {
                         return Read(name);
                       });
  }

  int32_t width() const { return width_; }  // full size
  int32_t height() const { return height_; }

 private:
  struct Picture {
    int32_t width = 0;  // full size
    int32_t height = 0;
    standin::Image source;  // at the rendered resolution
  };

  Picture Read(const std::string& name) const {
    const standin::Image full = ReadPicture(name, options_);
    return {full.width, full.height, Downsample(full, plan_.downsample)};
  }

  void Use(Picture picture) {
    width_ = picture.width;
    height_ = picture.height;
    session_.SetSource(std::move(picture.source));
  }

  const Plan& plan_;
  const RenderOptions& options_;
  standin::Session& session_;
  int32_t width_ = 0;
  int32_t height_ = 0;
  int64_t nextFrame_ = 0;
  std::future<Picture> next_;  // last: a read on its way ends first
};

// Whether two names lead to one file. A name that cannot be resolved counts
// as the same: the frames then wait for each other, as on one thread.
bool SameFile(const std::string& a, const std::string& b) {
  if (a == b) {
    return true;
  }
  std::error_code errorA;
  std::error_code errorB;
  const std::filesystem::path pathA =
      std::filesystem::weakly_canonical(standin::PathFromUtf8(a), errorA);
  const std::filesystem::path pathB =
      std::filesystem::weakly_canonical(standin::PathFromUtf8(b), errorB);
  return errorA || errorB || pathA == pathB;
}

frontend::Composition CompositionOf(const Plan& plan, const Layer& layer) {
  return frontend::Compose(*plan.frame, plan.at, layer.width(), layer.height(),
                           plan.downsample);
}

standin::FrameSettings SettingsAt(const Plan& plan, const Animation& animation,
                                  const Layer& layer, double time) {
  standin::FrameSettings frame;
  frame.values = animation.RawValuesAt(time);
  frame.quality = plan.quality;
  frame.downsampleXDen = static_cast<uint32_t>(plan.downsample);
  frame.downsampleYDen = static_cast<uint32_t>(plan.downsample);
  frame.layerWidth = layer.width();
  frame.layerHeight = layer.height();
  if (plan.canvas) {
    frame.extent = DownsampleExtent(*plan.canvas, plan.downsample);
  }
  if (plan.frame) {
    frame.extent = CompositionOf(plan, layer).Extent();
  }
  return frame;
}

std::string FramePrefix(const Plan& plan, int64_t frame) {
  return plan.sequence ? "frame " + std::to_string(frame) + ": " : "";
}

std::string SubFramePrefix(int index, const Shutter& shutter, double time) {
  char text[96];
  std::snprintf(text, sizeof text,
                "sub-frame %d of %d (time %.6g): ", index + 1, shutter.samples,
                time);
  return text;
}

// The frame as the session renders it, or the average of its sub-frames,
// each prepared and rendered on its own; a sub-frame that fails fails the
// frame (Failure).
standin::FrameResult RenderSequenceFrame(const Plan& plan,
                                         const Animation& animation,
                                         standin::Session& session,
                                         const Layer& layer, int64_t frame,
                                         BlurAccumulator& sums) {
  const auto time = static_cast<double>(frame);
  if (!plan.blur) {
    return session.Render(SettingsAt(plan, animation, layer, time));
  }
  standin::FrameResult blurred;
  int index = 0;
  const auto subFrame = [&](double at) {
    standin::FrameResult result =
        session.Render(SettingsAt(plan, animation, layer, at));
    if (!result.ok()) {
      throw Failure{kExitRefused, FramePrefix(plan, frame) +
                                      SubFramePrefix(index, *plan.blur, at) +
                                      frontend::FrameFailure(result)};
    }
    ++index;
    if (blurred.message.empty()) {
      blurred.message = result.message;
    }
    return PlacedImage{std::move(result.image), result.originX, result.originY};
  };
  try {
    PlacedImage average = RenderMotionBlurred(time, *plan.blur, subFrame, sums);
    blurred.image = std::move(average.image);
    blurred.originX = average.originX;
    blurred.originY = average.originY;
  } catch (const BlurError& e) {
    throw Failure{kExitRefused, FramePrefix(plan, frame) + e.what()};
  }
  return blurred;
}

// The picture written for a frame when it is not the effect's box as it is:
// pasted into the composition frame (--frame), over the --flatten colour.
standin::FrameResult Finished(const Plan& plan, const Layer& layer,
                              const standin::FrameResult& result) {
  standin::FrameResult finished;
  finished.message = result.message;
  finished.originX = result.originX;
  finished.originY = result.originY;
  if (plan.frame) {
    const frontend::Composition composition = CompositionOf(plan, layer);
    finished.image = frontend::Paste(result.image, result.originX,
                                     result.originY, composition);
    finished.originX = composition.x;
    finished.originY = composition.y;
  }
  if (plan.flatten) {
    // The pasted frame is this function's own: flattened in place.
    finished.image = pictures::Flatten(
        plan.frame ? std::move(finished.image) : standin::Image(result.image),
        *plan.flatten);
  }
  return finished;
}

// The finished picture of one frame put where it goes: its file, or
// standard output; then the line or JSON object that reports it. The
// picture is encoded (and its temporary file written) on a thread of its
// own while the next frame renders; Finish puts it in place, checking the
// trace first, and reports it, in frame order.
class Delivery {
 public:
  Delivery(const Plan& plan, const RenderOptions& options, std::ostream& out,
           std::ostream& err)
      : plan_(plan),
        options_(options),
        out_(out),
        notes_(NoteStream(plan, options, out, err)) {}

  // recycle: the image is the session's, to hand back once it is written.
  void Start(int64_t frame, standin::FrameResult result, bool recycle) {
    Sent sent{frame,
              OutputName(plan_, options_, frame),
              result.image.width,
              result.image.height,
              result.originX,
              result.originY,
              std::move(result.message),
              recycle};
    pictures::EncodeSettings encode = plan_.encode;
    // The picture's place on the layer's pixel grid.
    encode.offset = {-result.originX, -result.originY};
    encoded_ = std::async(
        plan_.overlap,
        [image = std::move(result.image), encode, policy = plan_.policy,
         file = plan_.toStandardOutput
                    ? std::filesystem::path()
                    : standin::PathFromUtf8(sent.name)]() mutable {
          Encoded encoded;
          if (file.empty()) {
            encoded.bytes = pictures::EncodePicture(image, encode);
          } else {
            pictures::CheckOutputPath(file, policy);
            encoded.file = pictures::WritePicture(image, file, encode, policy);
          }
          encoded.image = std::move(image);
          return encoded;
        });
    sent_ = std::move(sent);
  }

  // Whether the file on its way is this one (a later frame's input, say).
  bool Writes(const std::string& name) const {
    return encoded_.valid() && !plan_.toStandardOutput &&
           SameFile(name, sent_.name);
  }

  // Waits for the picture on its way, if any, puts it in place and reports
  // it; throws Failure.
  void Finish(const TraceFile& trace, standin::Session& session) {
    if (!encoded_.valid()) {
      return;
    }
    Encoded encoded;
    try {
      encoded = encoded_.get();
      trace.Check();
      if (encoded.file != nullptr) {
        encoded.file->Commit();
      }
    } catch (const pictures::ImageError& e) {
      throw Failure{kExitOutput, e.what()};
    } catch (const pictures::OutputError& e) {
      throw OutputFailure(e);
    }
    if (plan_.toStandardOutput) {
      if (encoded.bytes.empty()) {
        throw Failure{kExitOutput,
                      "-o -: the picture cannot be encoded as PNG"};
      }
      if (!WriteStandardOutput(encoded.bytes)) {
        throw Failure{kExitOutput,
                      "-o -: standard output could not be written"};
      }
    }
    Report(sent_);
    if (sent_.recycle) {
      session.Recycle(std::move(encoded.image));
    }
  }

 private:
  // What the report says of a picture on its way.
  struct Sent {
    int64_t frame = 0;
    std::string name;
    int32_t width = 0;
    int32_t height = 0;
    int32_t originX = 0;
    int32_t originY = 0;
    std::string message;
    bool recycle = false;
  };

  struct Encoded {
    std::unique_ptr<pictures::OutputFile> file;  // written, not yet in place
    std::vector<uint8_t> bytes;                  // for standard output
    standin::Image image;
  };

  void Report(const Sent& sent) {
    if (options_.json) {
      Json report = {
          {"file", sent.name},
          {"frame", plan_.sequence ? Json(sent.frame) : Json()},
          {"width", sent.width},
          {"height", sent.height},
          {"origin", {{"x", sent.originX}, {"y", sent.originY}}},
      };
      if (!sent.message.empty()) {
        report["message"] = sent.message;
      }
      out_ << JsonText(report) << std::endl;
    } else if (!options_.quiet) {
      notes_ << "wrote "
             << (plan_.toStandardOutput ? "standard output" : sent.name) << " ("
             << sent.width << " x " << sent.height
             << " pixels, layer origin at (" << sent.originX << ", "
             << sent.originY << "))" << std::endl;
    }
  }

  const Plan& plan_;
  const RenderOptions& options_;
  std::ostream& out_;
  std::ostream& notes_;
  Sent sent_;
  std::future<Encoded> encoded_;  // last: a picture on its way ends first
};

// Renders the frames one after another; throws Failure for the first that
// fails, keeping the frames written before it.
void RenderFrames(const Plan& plan, const RenderOptions& options,
                  const std::vector<int64_t>& frames,
                  const Animation& animation, standin::Session& session,
                  Layer& layer, const TraceFile& trace, ProgressBar& bar,
                  Delivery& delivery, std::ostream& err) {
  // One set of sums for every frame's sub-frames, its memory kept.
  BlurAccumulator sums(BlurLimits{session.settings().maxOutputPixels,
                                  session.settings().threads});
  const auto inputOf = [&](size_t index) {
    return InputName(plan, options, frames[index]);
  };
  for (size_t index = 0; index < frames.size(); ++index) {
    const int64_t frame = frames[index];
    standin::FrameResult result;
    try {
      // An input that is an output still on its way is read once it is in
      // place, as when every frame is written before the next is read.
      if (plan.input && delivery.Writes(inputOf(index))) {
        delivery.Finish(trace, session);
      }
      bar.StartFrame(static_cast<int64_t>(index), frame);
      layer.ForFrame(frame);
      if (plan.input && index + 1 < frames.size() &&
          !delivery.Writes(inputOf(index + 1)) &&
          !SameFile(inputOf(index + 1), OutputName(plan, options, frame))) {
        layer.ReadAhead(frames[index + 1]);
      }
      result =
          RenderSequenceFrame(plan, animation, session, layer, frame, sums);
    } catch (...) {
      delivery.Finish(trace, session);  // the frame before fails first
      throw;
    }
    bar.Clear();
    delivery.Finish(trace, session);
    PrintWarnings(session, err);
    if (!result.ok()) {
      throw Failure{kExitRefused,
                    FramePrefix(plan, frame) + frontend::FrameFailure(result)};
    }
    if (!result.message.empty()) {
      err << "orvane: " << FramePrefix(plan, frame)
          << "the plug-in says: " << TerminalText(result.message) << "\n";
    }
    if (!plan.frame && !plan.flatten) {
      delivery.Start(frame, std::move(result), true);  // the box as it is
      continue;
    }
    standin::FrameResult finished = Finished(plan, layer, result);
    session.Recycle(std::move(result.image));
    delivery.Start(frame, std::move(finished), false);
  }
  delivery.Finish(trace, session);
}

// Everything but the trace file; the session has shut down on return.
void RenderAll(const CommonOptions& common, const RenderOptions& options,
               const Plan& plan, const TraceFile& trace, std::ostream& out,
               std::ostream& err) {
  std::ostream& notes = NoteStream(plan, options, out, err);
  if (plan.shard && !options.quiet) {
    notes << ShardLine(*plan.shard, plan.frames) << std::endl;
  }
  const std::vector<int64_t> frames = FramesToRender(plan, options, notes, err);
  ProgressBar bar(err, !options.quiet && ErrorIsTerminal(),
                  static_cast<int64_t>(frames.size()));
  standin::HostSettings settings;
  settings.threads = options.threads;
  settings.vector = VectorMode(options.vector);
  settings.background = plan.background;
  settings.progress = [&bar](int32_t value, int32_t final) {
    bar.Rows(value, final);
  };
  settings.trace = trace.trace();
  Host host = StartHost(common, std::move(settings));
  const Animation animation =
      Checked([&] { return AnimationFor(options, host.session->params()); });
  CheckInputFrames(plan, options, frames);
  Layer layer(plan, options, *host.session);
  CheckOutput(plan, options);
  Delivery delivery(plan, options, out, err);
  RenderFrames(plan, options, frames, animation, *host.session, layer, trace,
               bar, delivery, err);
}

}  // namespace

int RunRender(const CommonOptions& common, const RenderOptions& options,
              std::ostream& out, std::ostream& err) {
  return Guard(err, [&] {
    const Plan plan = PlanFor(options);
    if (!options.trace.empty()) {
      Checked([&] {
        CheckTraceTarget(options.trace, UsedFiles(common, plan, options));
      });
    }
    const pictures::CleanUpOnInterrupt cleanUp;
    TraceFile trace(options.trace, plan.policy);
    try {
      RenderAll(common, options, plan, trace, out, err);
    } catch (...) {
      trace.CommitAfterFailure(err);
      throw;
    }
    trace.Commit();
    return kExitOk;
  });
}

}  // namespace orvane::tool
