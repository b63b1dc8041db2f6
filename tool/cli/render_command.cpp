// orvane render: one picture or a sequence of frames through the plug-in.
//
// Order of checks, so that nothing is rendered for a job that cannot finish
// and nothing is written for a job that failed: the command line (exit 2),
// the plug-in (1), the parameter values against the plug-in's own ranges
// (2), the inputs (3), the output folder (4); then frame after frame, each
// written to a temporary file and renamed into place.
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "standin/loader/utf8_path.h"
#include "standin/session/trace.h"
#include "tool/blur/motion_blur.h"
#include "tool/cli/animation.h"
#include "tool/cli/commands.h"
#include "tool/cli/composition.h"
#include "tool/cli/exit_codes.h"
#include "tool/cli/frame_pattern.h"
#include "tool/cli/host_options.h"
#include "tool/cli/json_text.h"
#include "tool/cli/progress.h"
#include "tool/cli/shard.h"
#include "tool/cli/tool_host.h"
#include "tool/image/downsample.h"
#include "tool/image/image_io.h"
#include "tool/image/output_file.h"
#include "tool/image/picture_format.h"
#include "tool/image/sample_card.h"
#include "tool/image/standard_streams.h"

namespace standin::tool {
namespace {

// What the command line asks for, checked.
struct Plan {
  int32_t quality = 1;
  int downsample = 1;
  std::optional<ExtentRect> canvas;  // layer pixels at full size
  PixelARGB8 background{0, 0, 0, 0};
  bool sequence = false;
  FrameRange frames;  // numbered from 1; empty for an empty shard
  std::optional<Shard> shard;
  std::optional<FramePattern> output;
  std::optional<FramePattern> input;  // the input is a sequence too
  std::optional<Shutter> blur;        // frames averaged over the shutter
  EncodeSettings encode;              // the output's format
  // A composition frame of a fixed size; without one, each output is the
  // effect's own box.
  std::optional<FrameSize> frame;
  std::optional<Placement> at;    // unset: the layer centred in the frame
  bool toStandardOutput = false;  // -o -: PNG after PNG to standard output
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
      std::filesystem::exists(PathFromUtf8(input), error)) {
    return;
  }
  throw Failure{kExitUsage,
                "INPUT '" + input +
                    "' looks like a value, not a file, and there is no such "
                    "file (an option's value goes right after the option)"};
}

// The format the output's name asks for, with its settings.
EncodeSettings EncodeFor(const RenderOptions& options, PixelARGB8 background) {
  const std::optional<PictureFormat> format = FormatForName(options.output);
  if (!format) {
    throw Failure{
        kExitUsage,
        "-o " + options.output + ": no picture format ends in '" +
            std::filesystem::path(options.output).extension().string() +
            "'; the tool writes " + KnownExtensions()};
  }
  EncodeSettings encode;
  encode.format = *format;
  if (options.jpegQuality) {
    if (*format != PictureFormat::kJpeg) {
      throw Failure{kExitUsage, "--jpeg-quality: -o " + options.output +
                                    " is no JPEG file (.jpg or .jpeg)"};
    }
    encode.jpegQuality = *options.jpegQuality;
  }
  if (options.pngCompression) {
    const std::optional<PngCompression> compression =
        ParsePngCompression(*options.pngCompression);
    if (*format != PictureFormat::kPng) {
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
  plan.encode = EncodeFor(options, plan.background);
  PlanComposition(options, plan);
  PlanStandardOutput(options, plan);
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

VectorUnit VectorMode(const std::string& name) {
  if (name == "on") return VectorUnit::kOn;
  if (name == "off") return VectorUnit::kOff;
  if (name == "error") return VectorUnit::kError;
  if (name == "missing") return VectorUnit::kMissing;
  if (name == "no-broker") return VectorUnit::kNoBroker;
  return VectorUnit::kAuto;
}

Image ReadPicture(const std::string& name, const RenderOptions& options) {
  if (name.empty()) {
    return MakeSampleCard();
  }
  ImageLimits limits;
  limits.maxPixels = options.maxPixels.value_or(limits.maxPixels);
  try {
    return ReadInputPicture(name, limits);
  } catch (const ImageError& e) {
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

// The frames of the plan, less those whose output file is there when they
// are to be skipped (each named on out).
std::vector<int64_t> FramesToRender(const Plan& plan,
                                    const RenderOptions& options,
                                    std::ostream& out) {
  std::vector<int64_t> frames;
  for (int64_t frame = plan.frames.first; frame <= plan.frames.last; ++frame) {
    const std::string name = OutputName(plan, options, frame);
    std::error_code error;
    if (options.skipExisting &&
        std::filesystem::is_regular_file(PathFromUtf8(name), error)) {
      if (!options.quiet) {
        out << "skipped " << name << " (already there)\n";
      }
      continue;
    }
    if (options.noClobber && !plan.toStandardOutput &&
        std::filesystem::exists(
            std::filesystem::symlink_status(PathFromUtf8(name), error))) {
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
    if (!std::filesystem::is_regular_file(PathFromUtf8(name), error)) {
      throw Failure{kExitInput,
                    name + ": no such file (frame " + std::to_string(frame) +
                        " of the input sequence " + plan.input->text() + ")"};
    }
  }
}

void CheckOutput(const Plan& plan, const RenderOptions& options) {
  if (plan.toStandardOutput) {
    return;
  }
  try {
    CheckOutputPath(PathFromUtf8(OutputName(plan, options, plan.frames.first)));
  } catch (const OutputError& e) {
    throw Failure{kExitOutput, e.what()};
  }
}

// The trace goes to a temporary file put in place when the run ends, also
// when it fails (the trace then records the failure), so that an old trace
// is never half overwritten. A trace that cannot be written fails the run
// before the next picture is put in place: the pictures in place always
// have their trace.
class TraceFile {
 public:
  explicit TraceFile(const std::string& name) : name_(name) {
    if (name.empty()) {
      return;
    }
    try {
      file_.emplace(PathFromUtf8(name));
    } catch (const OutputError& e) {
      throw Failure{kExitOutput, "--trace " + std::string(e.what())};
    }
    trace_ = std::make_shared<Trace>(file_->stream());
  }

  std::shared_ptr<Trace> trace() const { return trace_; }

  // Before a picture is put in place.
  void Check() const {
    if (trace_ != nullptr && !trace_->Finish()) {
      reported_ = true;
      throw Failure{kExitOutput, "--trace " + name_ + ": could not be written"};
    }
  }

  // Once the session has shut down (its command is the trace's last line).
  void Commit() {
    Check();
    if (file_) {
      try {
        file_->Commit();
      } catch (const OutputError& e) {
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
  std::optional<OutputFile> file_;
  std::shared_ptr<Trace> trace_;
  mutable bool reported_ = false;
};

// The layer of every frame: a still picture read once, or a sequence read
// frame by frame. The session holds it at the rendered resolution.
class Layer {
 public:
  Layer(const Plan& plan, const RenderOptions& options, Session& session)
      : plan_(plan), options_(options), session_(session) {
    if (!plan_.input) {
      Load(InputName(plan_, options_, plan_.frames.first));
    }
  }

  void ForFrame(int64_t frame) {
    if (plan_.input) {
      Load(InputName(plan_, options_, frame));
    }
  }
  int32_t width() const { return width_; }  // full size
  int32_t height() const { return height_; }

 private:
  void Load(const std::string& name) {
    const Image full = ReadPicture(name, options_);
    width_ = full.width;
    height_ = full.height;
    session_.SetSource(Downsample(full, plan_.downsample));
  }

  const Plan& plan_;
  const RenderOptions& options_;
  Session& session_;
  int32_t width_ = 0;
  int32_t height_ = 0;
};

Composition CompositionOf(const Plan& plan, const Layer& layer) {
  return Compose(*plan.frame, plan.at, layer.width(), layer.height(),
                 plan.downsample);
}

FrameSettings SettingsAt(const Plan& plan, const Animation& animation,
                         const Layer& layer, double time) {
  FrameSettings frame;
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
FrameResult RenderFrame(const Plan& plan, const Animation& animation,
                        Session& session, const Layer& layer, int64_t frame,
                        BlurAccumulator& sums) {
  const auto time = static_cast<double>(frame);
  if (!plan.blur) {
    return session.Render(SettingsAt(plan, animation, layer, time));
  }
  FrameResult blurred;
  int index = 0;
  const auto subFrame = [&](double at) {
    FrameResult result = session.Render(SettingsAt(plan, animation, layer, at));
    if (!result.ok()) {
      throw Failure{kExitRefused, FramePrefix(plan, frame) +
                                      SubFramePrefix(index, *plan.blur, at) +
                                      FrameFailure(result)};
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

// The finished picture of one frame put where it goes: its file, or
// standard output; then the line or JSON object that reports it.
class Delivery {
 public:
  Delivery(const Plan& plan, const RenderOptions& options, std::ostream& out,
           std::ostream& err)
      : plan_(plan),
        options_(options),
        out_(out),
        notes_(NoteStream(plan, options, out, err)) {}

  void Deliver(int64_t frame, const FrameResult& result,
               const TraceFile& trace) {
    const std::string name = OutputName(plan_, options_, frame);
    EncodeSettings encode = plan_.encode;
    // The picture's place on the layer's pixel grid.
    encode.offset = {-result.originX, -result.originY};
    if (plan_.toStandardOutput) {
      WriteOut(result.image, encode, trace);
    } else {
      Save(result.image, name, encode, trace);
    }
    Report(frame, name, result);
  }

 private:
  static void Save(const Image& image, const std::string& name,
                   const EncodeSettings& encode, const TraceFile& trace) {
    try {
      SavePicture(image, PathFromUtf8(name), encode, [&] { trace.Check(); });
    } catch (const ImageError& e) {
      throw Failure{kExitOutput, e.what()};
    } catch (const OutputError& e) {
      throw Failure{kExitOutput, e.what()};
    }
  }

  static void WriteOut(const Image& image, const EncodeSettings& encode,
                       const TraceFile& trace) {
    const std::vector<uint8_t> png = EncodePicture(image, encode);
    if (png.empty()) {
      throw Failure{kExitOutput, "-o -: the picture cannot be encoded as PNG"};
    }
    trace.Check();
    if (!WriteStandardOutput(png)) {
      throw Failure{kExitOutput, "-o -: standard output could not be written"};
    }
  }

  void Report(int64_t frame, const std::string& name,
              const FrameResult& result) {
    if (options_.json) {
      Json report = {
          {"file", name},
          {"frame", plan_.sequence ? Json(frame) : Json()},
          {"width", result.image.width},
          {"height", result.image.height},
          {"origin", {{"x", result.originX}, {"y", result.originY}}},
      };
      if (!result.message.empty()) {
        report["message"] = result.message;
      }
      out_ << JsonText(report) << std::endl;
    } else if (!options_.quiet) {
      notes_ << "wrote " << (plan_.toStandardOutput ? "standard output" : name)
             << " (" << result.image.width << " x " << result.image.height
             << " pixels, layer origin at (" << result.originX << ", "
             << result.originY << "))" << std::endl;
    }
  }

  const Plan& plan_;
  const RenderOptions& options_;
  std::ostream& out_;
  std::ostream& notes_;
};

// Renders the frames one after another; throws Failure for the first that
// fails, keeping the frames written before it.
void RenderFrames(const Plan& plan, const std::vector<int64_t>& frames,
                  const Animation& animation, Session& session, Layer& layer,
                  const TraceFile& trace, ProgressBar& bar, Delivery& delivery,
                  std::ostream& err) {
  // One set of sums for every frame's sub-frames, its memory kept.
  BlurAccumulator sums(BlurLimits{session.settings().maxOutputPixels,
                                  session.settings().threads});
  for (size_t index = 0; index < frames.size(); ++index) {
    const int64_t frame = frames[index];
    bar.StartFrame(static_cast<int64_t>(index), frame);
    layer.ForFrame(frame);
    FrameResult result =
        RenderFrame(plan, animation, session, layer, frame, sums);
    bar.Clear();
    PrintWarnings(session, err);
    if (!result.ok()) {
      throw Failure{kExitRefused,
                    FramePrefix(plan, frame) + FrameFailure(result)};
    }
    if (!result.message.empty()) {
      err << "orvane: " << FramePrefix(plan, frame)
          << "the plug-in says: " << TerminalText(result.message) << "\n";
    }
    if (!plan.frame) {
      delivery.Deliver(frame, result, trace);
      session.Recycle(std::move(result.image));
      continue;
    }
    const Composition composition = CompositionOf(plan, layer);
    FrameResult framed;
    framed.image =
        Paste(result.image, result.originX, result.originY, composition);
    framed.originX = composition.x;
    framed.originY = composition.y;
    framed.message = result.message;
    session.Recycle(std::move(result.image));
    delivery.Deliver(frame, framed, trace);
  }
}

// Everything but the trace file; the session has shut down on return.
void RenderAll(const CommonOptions& common, const RenderOptions& options,
               const Plan& plan, const TraceFile& trace, std::ostream& out,
               std::ostream& err) {
  std::ostream& notes = NoteStream(plan, options, out, err);
  if (plan.shard && !options.quiet) {
    notes << ShardLine(*plan.shard, plan.frames) << std::endl;
  }
  const std::vector<int64_t> frames = FramesToRender(plan, options, notes);
  ProgressBar bar(err, !options.quiet && ErrorIsTerminal(),
                  static_cast<int64_t>(frames.size()));
  HostSettings settings;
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
  RenderFrames(plan, frames, animation, *host.session, layer, trace, bar,
               delivery, err);
}

}  // namespace

int RunRender(const CommonOptions& common, const RenderOptions& options,
              std::ostream& out, std::ostream& err) {
  return Guard(err, [&] {
    const Plan plan = PlanFor(options);
    const CleanUpOnInterrupt cleanUp;
    TraceFile trace(options.trace);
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

}  // namespace standin::tool
