#include "standin/session/session.h"

#include <algorithm>
#include <optional>
#include <stdexcept>

#include "standin/services/callbacks.h"
#include "standin/services/pixels.h"
#include "standin/session/trace.h"
#include "standin/state/call_context.h"
#include "standin/state/host_effect.h"
#include "standin/state/host_errors.h"

namespace standin {
namespace {

// The effect reads all its parameters on every command; the host hands out
// at least that many records, zeroed where nothing was defined.
constexpr size_t kMinParamSlots = PARAM_COUNT;

// The message counts only when the effect raised the flag; otherwise the result is empty, whatever
// the buffer holds.
std::string FlaggedMessage(const HostCallOutput& out) {
  return (out.flags & OUT_FLAG_SHOW_MESSAGE) != 0 ? MessageOf(out)
                                                  : std::string();
}

// Full size from the size at the current resolution and the factors.
int32_t FullSize(int32_t current, int32_t numerator, uint32_t denominator) {
  // Without a usable factor the current size is taken as the full size.
  if (numerator <= 0 || denominator == 0) {
    return current;
  }
  // Adding half the numerator rounds to nearest: a width of 67 at 2/3 gives (67 * 3 + 1) / 2 =
  // 101. The product is formed in 64 bits, which hold even the largest operands.
  const int64_t full =
      (int64_t{current} * denominator + numerator / 2) / numerator;
  return static_cast<int32_t>(std::min<int64_t>(full, INT32_MAX));
}

// The pointers lead into the vector, so records must outlive them and must not be resized while
// they are in use.
std::vector<HostParam*> PointersTo(std::vector<HostParam>& records) {
  std::vector<HostParam*> pointers;
  pointers.reserve(records.size());
  for (HostParam& record : records) {
    pointers.push_back(&record);
  }
  return pointers;
}

bool FitsInt32(int64_t value) {
  return value >= INT32_MIN && value <= INT32_MAX;
}

// The output's extent in layer pixels, so that the effect's offset by the
// origin gives back the whole buffer.
std::optional<ExtentRect> OutputExtent(int32_t width, int32_t height,
                                       int32_t originX, int32_t originY) {
  // A width of 100 with originX 10 gives -10 to 90; adding the origin yields 0 to 100 again.
  // Negating INT32_MIN does not fit in 32 bits, hence the 64-bit steps and the check.
  const int64_t left = -int64_t{originX};
  const int64_t top = -int64_t{originY};
  const int64_t right = width - int64_t{originX};
  const int64_t bottom = height - int64_t{originY};
  if (!FitsInt32(left) || !FitsInt32(top) || !FitsInt32(right) ||
      !FitsInt32(bottom)) {
    return std::nullopt;
  }
  return ExtentRect{static_cast<int32_t>(left), static_cast<int32_t>(top),
                    static_cast<int32_t>(right), static_cast<int32_t>(bottom)};
}

// The effect hands its output's origin over in 16 bits and renders with it
// so: an output that starts farther than that from the layer's corner comes
// back a whole turn of 16 bits off and would be drawn from another part of
// the card. The effect cuts its output to the extent the host offered, so
// an origin that puts the output outside the extent, where one a whole turn
// away puts it inside, has run over.
constexpr int64_t kOriginTurn = int64_t{1} << 16;

int64_t FloorMod(int64_t value, int64_t by) {
  const int64_t rest = value % by;
  return rest < 0 ? rest + by : rest;
}

// On one axis: where the output really starts when its reported origin has
// run over, read against the extent [low, high) that was offered.
std::optional<int64_t> RunOverStart(int32_t origin, int32_t size, int32_t low,
                                    int32_t high) {
  const int64_t start = -int64_t{origin};
  if (start >= low && start + size <= high) {
    return std::nullopt;  // inside, as reported
  }
  const int64_t turned = low + FloorMod(start - low, kOriginTurn);
  if (turned + size > high) {
    return std::nullopt;  // inside at no origin: the extent was not used
  }
  return turned;
}

}  // namespace

std::string MessageOf(const HostCallOutput& out) {
  size_t length = 0;
  // Stops at the array's end, so a message that fills it without a terminator is still read within
  // bounds.
  while (length < HOST_MESSAGE_SIZE && out.message[length] != '\0') {
    ++length;
  }
  return std::string(out.message, length);
}

// entry_ is read from the member plugin_, because the parameter has been moved from by then;
// plugin_ must therefore be declared before entry_. Keeping the shared pointer holds the plugin
// alive as long as the session.
Session::Session(std::shared_ptr<const Plugin> plugin, HostSettings settings)
    : plugin_(std::move(plugin)),
      entry_(plugin_ != nullptr ? plugin_->entry : nullptr),
      effect_(std::make_unique<HostEffect>(std::move(settings))) {
  if (entry_ == nullptr) {
    throw std::invalid_argument("a session needs an entry point");
  }
}

Session::Session(EffectMainFn entry, HostSettings settings)
    : entry_(entry),
      effect_(std::make_unique<HostEffect>(std::move(settings))) {
  if (entry_ == nullptr) {
    throw std::invalid_argument("a session needs an entry point");
  }
}

// Runs before the members are destroyed, so the effect and its entry point still exist for the
// shutdown command. Exceptions must not leave a destructor.
Session::~Session() {
  try {
    Shutdown();
  } catch (...) {
    // Nothing more can be done for an effect that cannot be shut down.
  }
}

const ParamList& Session::params() const { return effect_->params; }
// Changes to the trace or vector setting take effect with the next command, as MakeInput and
// Dispatch read them anew.
HostSettings& Session::settings() { return effect_->settings; }
const std::vector<std::string>& Session::warnings() const {
  return effect_->warnings;
}

HostCallInput Session::MakeInput(const FrameSettings& frame) const {
  HostCallInput in{};
  in.interaction = &InteractionCallbacks();
  in.utilities = effect_->settings.trace != nullptr ? &TracedUtilityCallbacks()
                                                    : &UtilityCallbacks();
  in.effectRef = effect_.get();
  in.quality = frame.quality;
  in.layerWidth =
      frame.layerWidth > 0
          ? frame.layerWidth
          : FullSize(source_.width, frame.downsampleXNum, frame.downsampleXDen);
  in.layerHeight = frame.layerHeight > 0
                       ? frame.layerHeight
                       : FullSize(source_.height, frame.downsampleYNum,
                                  frame.downsampleYDen);
  in.downsampleXNum = frame.downsampleXNum;
  in.downsampleXDen = frame.downsampleXDen;
  in.downsampleYNum = frame.downsampleYNum;
  in.downsampleYDen = frame.downsampleYDen;
  in.globalData = globalData_;
  in.suiteBroker = effect_->settings.vector == VectorUnit::kNoBroker
                       ? nullptr
                       : &SuiteBrokerCallbacks();
  return in;
}

HostCallOutput Session::MakeOutput() const {
  HostCallOutput out{};
  out.version = startup_.version;
  out.globalData = globalData_;
  out.paramCount = startup_.paramCount;
  // The message flag is cleared so that a message shown at startup is not reported again by every
  // later command.
  out.flags = startup_.flags & ~OUT_FLAG_SHOW_MESSAGE;
  out.flags2 = startup_.flags2;
  return out;
}

int32_t Session::Dispatch(uint32_t command, HostCallInput& in,
                          HostCallOutput& out, HostParam** params,
                          PixelBuffer* output) {
  // The context carries this command's output record, which lets the text callbacks tell how much
  // room its message has. The scope restores the previous context even if the call throws.
  const CallContext context{effect_.get(), &out};
  const CallScope scope(&context);
  const int32_t code = entry_(command, &in, &out, params, output, nullptr);
  if (effect_->settings.trace != nullptr) {
    effect_->settings.trace->Command(command, code, out);
  }
  return code;
}

std::vector<HostParam> Session::FrameParams(const FrameSettings& frame) const {
  const ParamList& list = effect_->params;
  std::vector<HostParam> records(std::max(kMinParamSlots, list.size()));
  for (size_t i = 0; i < list.size(); ++i) {
    records[i] = list.at(i).record;
  }
  records[0].layer = sourceBuffer_;
  for (const auto& [index, value] : frame.values) {
    if (index <= 0 || static_cast<size_t>(index) >= records.size()) {
      throw std::out_of_range("no parameter " + std::to_string(index));
    }
    records[static_cast<size_t>(index)].value = value;
  }
  return records;
}

CommandResult Session::Start() {
  if (started_) {
    return {};
  }
  const FrameSettings none;
  std::vector<HostParam> records = FrameParams(none);
  std::vector<HostParam*> pointers = PointersTo(records);
  HostCallInput in = MakeInput(none);
  // Starts from a zeroed record instead of MakeOutput, as there is no startup state to carry over
  // yet.
  HostCallOutput out{};
  const int32_t code = Dispatch(CMD_STARTUP, in, out, pointers.data(), nullptr);
  // After a failed startup nothing is stored and started_ stays false, so no shutdown command will
  // be sent.
  if (code != 0) {
    return {code, FlaggedMessage(out)};
  }
  globalData_ = out.globalData;
  startup_ = {out.version, out.flags, out.flags2, out.paramCount};
  // Set before the parameters are defined, because Shutdown does nothing unless started_ is true
  // and the failure path below relies on it.
  started_ = true;

  in = MakeInput(none);
  out = MakeOutput();
  const int32_t defined =
      Dispatch(CMD_DEFINE_PARAMS, in, out, pointers.data(), nullptr);
  // The result of the shutdown is dropped; the caller gets the code and message that explain why
  // the start failed.
  if (defined != 0) {
    CommandResult failure{defined, FlaggedMessage(out)};
    Shutdown();
    return failure;
  }
  // The count is known only after the parameters are defined; MakeOutput passes it on from here.
  startup_.paramCount = out.paramCount;
  return {};
}

CommandResult Session::Send(uint32_t command) {
  const FrameSettings none;
  std::vector<HostParam> records = FrameParams(none);
  std::vector<HostParam*> pointers = PointersTo(records);
  HostCallInput in = MakeInput(none);
  HostCallOutput out = MakeOutput();
  const int32_t code = Dispatch(command, in, out, pointers.data(), nullptr);
  return {code, FlaggedMessage(out)};
}

CommandResult Session::About() {
  if (!started_) {
    return {kErrBadArgument, "the effect has not been started"};
  }
  const FrameSettings none;
  std::vector<HostParam> records = FrameParams(none);
  std::vector<HostParam*> pointers = PointersTo(records);
  HostCallInput in = MakeInput(none);
  HostCallOutput out = MakeOutput();
  const int32_t code = Dispatch(CMD_ABOUT, in, out, pointers.data(), nullptr);
  // The text is the whole point of this command, so it is returned whether or not the effect set
  // the message flag.
  return {code, MessageOf(out)};
}

CommandResult Session::Shutdown() {
  if (!started_) {
    return {};
  }
  // The command goes out first, since MakeInput still has to pass globalData_ to the effect.
  CommandResult result = Send(CMD_SHUTDOWN);
  started_ = false;
  globalData_ = nullptr;
  return result;
}

void Session::SetSource(Image source) {
  if (source.width <= 0 || source.height <= 0 ||
      source.pixels.size() != static_cast<size_t>(source.width) *
                                  static_cast<size_t>(source.height)) {
    throw std::invalid_argument("the source image is empty or inconsistent");
  }
  effect_->sampler.Clear();
  source_ = std::move(source);
  sourceBuffer_ = BufferOf(source_);
  effect_->sampler.Set(sourceBuffer_);
}

Image Session::TakeSource() {
  effect_->sampler.Clear();
  sourceBuffer_ = PixelBuffer{};
  Image source = std::move(source_);
  source_ = Image{};
  return source;
}

FrameResult Session::Prepare(const FrameSettings& frame, HostCallInput& in,
                             HostParam** params) {
  FrameResult result;
  HostCallOutput out = MakeOutput();
  out.width = source_.width;  // the layer at the current resolution
  out.height = source_.height;
  PixelBuffer offered{};
  offered.extentHint = frame.extent;
  result.prepareCode = Dispatch(CMD_PREPARE_FRAME, in, out, params, &offered);
  result.message = FlaggedMessage(out);
  result.originX = out.originX;
  result.originY = out.originY;
  if (result.prepareCode != 0) {
    result.status = FrameStatus::kPrepareRefused;
    return result;
  }
  const int64_t pixels = int64_t{out.width} * out.height;
  if (out.width <= 0 || out.height <= 0 ||
      pixels > effect_->settings.maxOutputPixels) {
    result.status = FrameStatus::kHostRefused;
    result.message = "the host cannot provide an output of " +
                     std::to_string(out.width) + " x " +
                     std::to_string(out.height) + " pixels";
    return result;
  }
  result.image.width = out.width;
  result.image.height = out.height;
  return result;
}

// An output outside the extent is one of two: one the effect placed there
// itself (a card left as it is keeps the layer's size at origin (0, 0)
// whatever the extent; a card wholly past the extent's far side gets a
// one-pixel output at its own corner), or one whose origin ran over. Asked
// again with the extent on that axis moved to the pixel after the turned
// start, the first answers the same, the second one pixel off.
bool Session::AnswersTheSame(const FrameSettings& frame, HostCallInput& in,
                             HostParam** params, const FrameResult& prepared,
                             std::optional<int64_t> x,
                             std::optional<int64_t> y) {
  const auto past = [](std::optional<int64_t> start) {
    return start && *start + 2 > INT32_MAX;
  };
  if (past(x) || past(y)) {
    return false;  // no pixel after it to ask with
  }
  FrameSettings probe = frame;
  if (x) {
    probe.extent.left = static_cast<int32_t>(*x + 1);
    probe.extent.right = static_cast<int32_t>(*x + 2);
  }
  if (y) {
    probe.extent.top = static_cast<int32_t>(*y + 1);
    probe.extent.bottom = static_cast<int32_t>(*y + 2);
  }
  const FrameResult again = Prepare(probe, in, params);
  return again.ok() && again.originX == prepared.originX &&
         again.originY == prepared.originY &&
         again.image.width == prepared.image.width &&
         again.image.height == prepared.image.height;
}

std::optional<std::string> Session::OriginRanOver(const FrameSettings& frame,
                                                  HostCallInput& in,
                                                  HostParam** params,
                                                  const FrameResult& prepared) {
  const ExtentRect& extent = frame.extent;
  const auto x = RunOverStart(prepared.originX, prepared.image.width,
                              extent.left, extent.right);
  const auto y = RunOverStart(prepared.originY, prepared.image.height,
                              extent.top, extent.bottom);
  if ((!x && !y) || AnswersTheSame(frame, in, params, prepared, x, y)) {
    return std::nullopt;
  }
  return "the effect's output would begin at (" +
         std::to_string(x.value_or(-int64_t{prepared.originX})) + ", " +
         std::to_string(y.value_or(-int64_t{prepared.originY})) +
         ") on the layer, farther from its corner than the effect's 16-bit "
         "output origin reaches (-32767 to 32768 pixels): offer an extent "
         "nearer the layer";
}

void Session::Recycle(Image image) {
  // Keeps whichever memory is larger, so the spare grows to fit the largest output recycled.
  if (image.pixels.capacity() > spare_.pixels.capacity()) {
    spare_ = std::move(image);
  }
}

// A transparent black output: the spare's memory cleared by the host's
// threads when it is large enough, else a new zeroed image.
Image Session::ClearedOutput(int32_t width, int32_t height) {
  const size_t pixels =
      static_cast<size_t>(width) * static_cast<size_t>(height);
  // Capacity counts, not the old shape: a spare of 10000 pixels serves an 80 x 100 output.
  if (spare_.pixels.capacity() < pixels) {
    spare_ = Image{};  // released before the new one is allocated
    return Image::Blank(width, height);
  }
  Image image = std::move(spare_);
  spare_ = Image{};
  image.width = width;
  image.height = height;
  // Stays within the capacity, so nothing is reallocated. Elements that were there keep the
  // previous picture, which is why the fill below is needed.
  image.pixels.resize(pixels);
  PixelBuffer buffer = BufferOf(image);
  const PixelARGB8 transparent{0, 0, 0, 0};
  FillPixels(effect_.get(), &transparent, nullptr, &buffer);
  return image;
}

FrameResult Session::Render(const FrameSettings& frame) {
  if (!started_) {
    throw std::logic_error("render before the effect was started");
  }
  if (source_.pixels.empty()) {
    throw std::logic_error("render without a source image");
  }
  std::vector<HostParam> records = FrameParams(frame);
  std::vector<HostParam*> pointers = PointersTo(records);
  HostCallInput in = MakeInput(frame);
  FrameResult result = Prepare(frame, in, pointers.data());
  if (!result.ok()) {
    return result;
  }
  if (auto ranOver = OriginRanOver(frame, in, pointers.data(), result)) {
    result.status = FrameStatus::kHostRefused;
    result.message = std::move(*ranOver);
    return result;
  }
  const auto extent = OutputExtent(result.image.width, result.image.height,
                                   result.originX, result.originY);
  if (!extent) {
    result.status = FrameStatus::kHostRefused;
    result.message = "the host cannot place an output at origin (" +
                     std::to_string(result.originX) + ", " +
                     std::to_string(result.originY) + ")";
    return result;
  }
  try {
    result.image = ClearedOutput(result.image.width, result.image.height);
  } catch (const std::bad_alloc&) {
    result.status = FrameStatus::kHostRefused;
    result.message = "the host has no memory for the output";
    return result;
  }
  PixelBuffer output = BufferOf(result.image);
  output.extentHint = *extent;
  in.outputOriginX = result.originX;
  in.outputOriginY = result.originY;
  HostCallOutput out = MakeOutput();
  out.width = result.image.width;
  out.height = result.image.height;
  out.originX = result.originX;
  out.originY = result.originY;
  result.renderCode = Dispatch(CMD_RENDER, in, out, pointers.data(), &output);
  if (effect_->settings.trace != nullptr) {
    effect_->settings.trace->Output(output);
  }
  const std::string message = FlaggedMessage(out);
  if (!message.empty()) {
    result.message = message;
  }
  if (result.renderCode != 0) {
    result.status = FrameStatus::kRenderFailed;
  }
  return result;
}

}  // namespace standin
