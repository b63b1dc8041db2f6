// The host every effect test drives the plug-in with: the records of one
// host call (HostCallInput, HostCallOutput, the six parameter records, the
// layer and the output), every callback table, and what each callback saw.
//
// What the host does is set in its Behaviour: how it samples, in which order
// and on how many threads it iterates rows, what its copy, fill, iterate,
// suites, handles, string tables and parameter adds answer, down to refusals
// of every kind. Layer and output may have pixels in guarded buffers (guard
// bytes, gaps after rows, bottom-up rows: tests/support/guarded_buffer.h) or
// be records of a size alone.
//
// Commands sent through Send() (and Start, Prepare, Render, Shutdown, which
// set the records up as a host does first) are checked afterwards for what
// the effect must never do: write outside the output's pixels, change the
// source or the parameter records, leave a message without its end, hold a
// suite after the command, or dispose of something twice. Every broken rule,
// and every callback called with records that are not the host's, is kept in
// problems().
//
// Callbacks that get an effect reference reach their host through it; the
// others (string tables, handles, text, math, suites) reach the newest host.
// A host made while another lives hands that role back when it goes.
#pragma once

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <numeric>
#include <optional>
#include <ostream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "entry/entry.h"
#include "host/effect_api.h"
#include "params/params.h"
#include "standin/sampling/source_sampler.h"
#include "tests/support/guarded_buffer.h"

namespace fake {

// 16.16 fixed point from degrees or slider units, cut toward zero.
constexpr int32_t Fixed(double value) {
  return static_cast<int32_t>(value * 65536.0);
}

// ---- What the host does -----------------------------------------------------

enum class SampleMode {
  kSynthetic,   // a colour made from the call's arguments
  kSource,      // the stand-in host's sampler over the layer
  kNothing,     // writes nothing into the pixel
  kCallNumber,  // CallNumberPixel of the call's number (with trace)
};

// The pixel that SampleMode::kCallNumber answers the n-th sample call with
// (n counts the calls in samples, from 1): red and green hold n, blue is 7,
// so that a row shows which call each of its pixels came from.
constexpr PixelARGB8 CallNumberPixel(uint32_t number, uint8_t alpha) {
  return PixelARGB8{alpha, static_cast<uint8_t>(number),
                    static_cast<uint8_t>(number >> 8), 7};
}

enum class IterateOrder { kSerial, kReverse, kShuffled, kThreads };

enum class SuiteMode {
  kNoBroker,     // HostCallInput carries no broker
  kMissing,      // the broker delivers no suite
  kNoOperation,  // the suite's table lacks the vector-unit operation
  kAnswer,       // the operation answers vectorFlag and vectorResult
};

// What a failed string-table create leaves in its slot.
enum class TableLeft { kTable, kNull, kDescriptor };

struct Behaviour {
  SampleMode sample = SampleMode::kSynthetic;
  int32_t sampleResult = 0;
  // With SampleMode::kCallNumber: the pixels' alpha, and every how many
  // calls one leaves its pixel alone (0: none does).
  uint8_t callNumberAlpha = 255;
  uint32_t leaveEvery = 0;
  IterateOrder order = IterateOrder::kSerial;
  int threads = 4;  // with IterateOrder::kThreads
  uint32_t seed = 1;
  int32_t iterateResult = 0;  // returned when every row answered 0
  int32_t copyResult = 0;
  int32_t fillResult = 0;
  PixelARGB8 fillColour{0x40, 0x11, 0x22, 0x33};  // for a fill without one
  SuiteMode suite = SuiteMode::kAnswer;
  uint8_t vectorFlag = 0;
  int32_t vectorResult = 0;
  int32_t acquireResult = 0;
  int32_t releaseResult = 0;
  int32_t createTableResult = 0;
  TableLeft createLeaves = TableLeft::kTable;
  bool failNewHandle = false;
  int refuseAdd = 0;  // 1-based number of the add refused; 0 accepts all
  int32_t refuseAddCode = 0;
  std::map<int32_t, std::string> translations;  // text index -> text
  bool longTexts = false;  // every text of the table replaced by a long one
  // Keeps the log, every sample call and the math arguments; off, a frame
  // on many threads costs no lock per sample.
  bool trace = true;
  // Called during every iterate with its refcon, while that still lives.
  std::function<void(void* refcon)> onIterate;
};

// The CPU Data Suite tables the broker hands out.
inline int32_t AnswerVectorFlag(uint8_t* flag);
inline const CpuDataSuite1 kCpuSuite{nullptr, nullptr, AnswerVectorFlag};
inline const CpuDataSuite1 kCpuSuiteWithoutOperation{nullptr, nullptr, nullptr};

// ---- What the host saw
// --------------------------------------------------------

struct SampleCall {
  int32_t xFixed;
  int32_t yFixed;
  int32_t xRadius;
  int32_t yRadius;
  int32_t area;
  const PixelBuffer* source;

  bool operator==(const SampleCall&) const = default;
};

inline std::ostream& operator<<(std::ostream& os, const SampleCall& c) {
  return os << "{x " << c.xFixed << ", y " << c.yFixed << ", rx " << c.xRadius
            << ", ry " << c.yRadius << ", area " << c.area << "}";
}

struct CopyCall {
  const PixelBuffer* source;
  const PixelBuffer* destination;
  bool wholeBuffers;  // both rectangles null
};

struct FillCall {
  std::optional<PixelARGB8> colour;  // none: the host's colour
  bool wholeBuffer;                  // no rectangle
};

struct IterateCall {
  int32_t progressBase, progressFinal;
  const PixelBuffer* source;
  ExtentRect area;
  RowFunction row;
  std::vector<int32_t> rows;  // in the order run (with trace)
};

struct Add {
  EffectRef effect;
  int32_t index;
  const HostParam* address;
  HostParam copy;
};

struct Lookup {
  void* table;
  int32_t index;
  int32_t third;
  int32_t fourth;
  const char* returned;
};

struct SprintfCall {
  char* destination;
  const char* format;
  std::string formatted;
};

struct SuiteCall {
  std::string name;
  uint32_t version;
  const void** slot;  // null for a release
};

struct Table {
  std::vector<std::string> texts;
  bool disposed = false;
};

struct Handle {
  void* block = nullptr;  // the handle is the address of this pointer
  std::vector<uint64_t> storage;
  uint64_t size = 0;
  bool disposed = false;
  uint64_t firstWordAtDispose = 0;
};

// ---- Frames as a host asks for them -----------------------------------------

constexpr ExtentRect kOpenExtent{-(1 << 29), -(1 << 29), 1 << 29, 1 << 29};

// Parameter values are raw 16.16.
struct FrameRequest {
  int32_t swivel = 0;
  int32_t tilt = 0;
  int32_t distance = 0;
  int32_t specular = 0;
  int32_t preview = 0;
  int32_t quality = 1;
  int32_t downsampleXNum = 1;
  uint32_t downsampleXDen = 1;
  int32_t downsampleYNum = 1;
  uint32_t downsampleYDen = 1;
  int32_t layerWidth = -1;  // -1: the layer's size
  int32_t layerHeight = -1;
  int32_t preEffectOriginX = 0;
  int32_t preEffectOriginY = 0;
  int32_t proposedWidth = -1;  // -1: the layer's size
  int32_t proposedHeight = -1;
  ExtentRect extent = kOpenExtent;  // offered with CMD_PREPARE_FRAME
  bool prepareWithBuffer = true;
};

class Host;
inline Host*& Current() {
  static Host* current = nullptr;
  return current;
}

class Host {
 public:
  static constexpr int32_t kMaxHandleSize = 1 << 20;

  // A 4 x 4 layer of made-up pixels.
  explicit Host(Behaviour b = {}) : behaviour(std::move(b)) {
    Wire();
    SetSource(BufferShape{4, 4, 8, RowOrder::kTopDown});
  }
  // A layer of this size without pixels, for code that reads only sizes.
  Host(int32_t layerWidth, int32_t layerHeight, Behaviour b = {})
      : behaviour(std::move(b)) {
    Wire();
    SetLayerSize(layerWidth, layerHeight);
  }
  ~Host() { Current() = previous_; }
  Host(const Host&) = delete;
  Host& operator=(const Host&) = delete;

  Behaviour behaviour;

  // The records of the next call; public, so a test can set any field.
  HostInteraction interaction{};
  HostUtilities utilities{};
  SuiteBroker broker{};
  HostCallInput in{};
  HostCallOutput out{};
  std::array<HostParam, PARAM_COUNT> records{};
  HostParam* params[PARAM_COUNT]{};
  PixelBuffer output{};  // handed over with Send's commands

  // ---- The layer and the output --------------------------------------------

  // The layer's pixels row by row from the top; missing ones are made up.
  void SetSource(const BufferShape& shape,
                 std::vector<PixelARGB8> pixels = {}) {
    sampler_.reset();
    source_ = std::make_unique<GuardedBuffer>(shape);
    size_t next = 0;
    for (int32_t y = 0; y < shape.height; ++y) {
      for (int32_t x = 0; x < shape.width; ++x, ++next) {
        source_->Set(x, y,
                     next < pixels.size()
                         ? pixels[next]
                         : PixelARGB8{static_cast<uint8_t>(255 - 3 * next),
                                      static_cast<uint8_t>(17 * x + 3),
                                      static_cast<uint8_t>(29 * y + 5),
                                      static_cast<uint8_t>(7 * (x + y))});
      }
    }
    sourcePixels_ = source_->Pixels();
    records[PARAM_INPUT].layer = *source_->buffer();
    sampler_ = std::make_unique<standin::SourceSampler>(*source_->buffer());
    ResetRecords();
  }
  // Every pixel of the layer alike.
  void SetUniformSource(const BufferShape& shape, PixelARGB8 every) {
    SetSource(shape,
              std::vector<PixelARGB8>(
                  static_cast<size_t>(shape.width) * shape.height, every));
  }
  // A layer record of this size without pixels.
  void SetLayerSize(int32_t width, int32_t height) {
    sampler_.reset();
    source_.reset();
    sourcePixels_.clear();
    records[PARAM_INPUT].layer =
        PixelBuffer{nullptr, 0, width, height, ExtentRect{0, 0, width, height}};
    ResetRecords();
  }
  PixelBuffer* Layer() { return &records[PARAM_INPUT].layer; }
  const GuardedBuffer& source() const { return *source_; }

  // An output of its own, every pixel set to fill, its extent hint the whole
  // buffer. Without one, the output record holds no pixels and an extent
  // hint large enough for any card.
  void SetOutput(const BufferShape& shape, PixelARGB8 fill) {
    ownOutput_ = std::make_unique<GuardedBuffer>(shape, fill);
    guardedOutput_ = ownOutput_.get();
    output = *ownOutput_->buffer();
  }
  PixelARGB8 At(int32_t x, int32_t y) const { return ownOutput_->At(x, y); }
  std::vector<PixelARGB8> OutputPixels() const { return ownOutput_->Pixels(); }

  // The output origin, and the extent hint that covers the whole output
  // once the origin moves it.
  void SetOrigin(int32_t x, int32_t y) {
    in.outputOriginX = x;
    in.outputOriginY = y;
    output.extentHint = ExtentRect{-x, -y, output.width - x, output.height - y};
  }

  // A parameter's value, 16.16 from degrees or slider units.
  void Set(int index, double value) { records[index].value = Fixed(value); }

  // ---- Commands
  // --------------------------------------------------------------

  // Sends one command with the host's records as they stand; output may be
  // null.
  int32_t Send(uint32_t command, PixelBuffer* outputRecord = nullptr) {
    const Snapshot before = Take();
    const int32_t code =
        EffectMain(command, &in, &out, params, outputRecord, nullptr);
    CheckAfter(command, before, outputRecord);
    return code;
  }

  // CMD_STARTUP, then CMD_DEFINE_PARAMS (shut down again if it fails).
  int32_t Start() {
    ResetRecords();
    const int32_t started = Send(CMD_STARTUP);
    if (started != 0) {
      return started;
    }
    started_ = true;
    globalData_ = out.globalData;
    ResetRecords();
    const int32_t defined = Send(CMD_DEFINE_PARAMS);
    if (defined != 0) {
      Shutdown();
      return defined;
    }
    // The host keeps each added record after the layer.
    for (size_t i = 0; i < adds.size() && i + 1 < records.size(); ++i) {
      const PixelBuffer layer = records[PARAM_INPUT].layer;
      records[i + 1] = adds[i].copy;
      records[PARAM_INPUT].layer = layer;
    }
    ResetRecords();
    return 0;
  }

  int32_t Shutdown() {
    if (!started_) {
      return 0;
    }
    ResetRecords();
    const int32_t code = Send(CMD_SHUTDOWN);
    started_ = false;
    globalData_ = nullptr;
    if (in.globalData != nullptr || out.globalData != nullptr) {
      Problem("shut-down left a global-data handle in the records");
    }
    return code;
  }

  bool started() const { return started_; }

  // CMD_PREPARE_FRAME: afterwards out holds the size and origin asked for.
  int32_t Prepare(const FrameRequest& frame) {
    SetFrame(frame);
    const PixelBuffer& layer = records[PARAM_INPUT].layer;
    out.width = frame.proposedWidth >= 0 ? frame.proposedWidth : layer.width;
    out.height =
        frame.proposedHeight >= 0 ? frame.proposedHeight : layer.height;
    PixelBuffer offered{};
    offered.extentHint = frame.extent;
    return Send(CMD_PREPARE_FRAME,
                frame.prepareWithBuffer ? &offered : nullptr);
  }

  // CMD_RENDER into target with the given output origin; the records keep
  // the frame of the last Prepare (or SetFrame).
  int32_t Render(GuardedBuffer& target, int32_t originX, int32_t originY) {
    const HostCallOutput prepared = out;
    ResetRecords();
    out.width = target.width();
    out.height = target.height();
    out.originX = prepared.originX;
    out.originY = prepared.originY;
    in.outputOriginX = originX;
    in.outputOriginY = originY;
    output = *target.buffer();
    guardedOutput_ = &target;
    const int32_t code = Send(CMD_RENDER, &output);
    guardedOutput_ = ownOutput_.get();
    return code;
  }

  // The frame's values in the records, without sending anything.
  void SetFrame(const FrameRequest& frame) {
    records[PARAM_SWIVEL].value = frame.swivel;
    records[PARAM_TILT].value = frame.tilt;
    records[PARAM_DISTANCE].value = frame.distance;
    records[PARAM_SPECULAR].value = frame.specular;
    records[PARAM_PREVIEW].value = frame.preview;
    frame_ = frame;
    ResetRecords();
  }

  // ---- What the host saw
  // -----------------------------------------------------

  const std::vector<std::string>& problems() const { return problems_; }
  std::string ProblemText() const {
    std::string text;
    for (const std::string& p : problems_) {
      text += p + "\n";
    }
    return text;
  }
  int LiveHandles() const {
    return static_cast<int>(std::count_if(
        handles.begin(), handles.end(),
        [](const std::unique_ptr<Handle>& h) { return !h->disposed; }));
  }
  int LiveTables() const {
    return static_cast<int>(std::count_if(
        tables.begin(), tables.end(),
        [](const std::unique_ptr<Table>& t) { return !t->disposed; }));
  }
  int64_t sampleCount() const { return sampleCount_.load(); }
  int64_t rowsIterated() const { return rowsIterated_.load(); }
  std::string Message() const {
    return std::string(out.message, strnlen(out.message, HOST_MESSAGE_SIZE));
  }

  // Calls in order, one line each ("create", "lookup 8", "new handle 8",
  // "sample", ...); with trace.
  std::vector<std::string> log;
  std::vector<SampleCall> samples;  // with trace
  std::vector<CopyCall> copies;
  std::vector<FillCall> fills;
  std::vector<IterateCall> iterations;
  std::vector<Add> adds;
  std::vector<std::unique_ptr<Table>> tables;
  std::vector<int32_t> createIds;
  std::vector<const void*> createSlotContents;  // what each create found
  std::vector<Lookup> lookups;
  std::vector<void*> disposedTableRefs;
  std::vector<std::unique_ptr<Handle>> handles;
  std::vector<SprintfCall> sprintfs;
  std::vector<char*> strcpyDestinations;
  std::vector<double> sinArguments;  // with trace
  std::vector<double> cosArguments;  // with trace
  std::vector<SuiteCall> acquires;
  std::vector<SuiteCall> releases;
  int vectorFlagCalls = 0;

 private:
  friend int32_t AnswerVectorFlag(uint8_t* flag);

  static Host& H() { return *Current(); }

  void Wire() {
    previous_ = Current();
    Current() = this;
    interaction = {AddParam, CreateStringTable, LookupString,
                   DisposeStringTable};
    utilities.sample = Sample;
    utilities.copy = Copy;
    utilities.fill = Fill;
    utilities.iterate = Iterate;
    utilities.newHandle = NewHandle;
    utilities.disposeHandle = DisposeHandle;
    utilities.ceilFn = [](double v) { return std::ceil(v); };
    utilities.cosFn = Cos;
    utilities.floorFn = [](double v) { return std::floor(v); };
    utilities.fmodFn = [](double a, double c) { return std::fmod(a, c); };
    utilities.sinFn = Sin;
    utilities.sqrtFn = [](double v) { return std::sqrt(v); };
    utilities.sprintfFn = Sprintf;
    utilities.strcpyFn = Strcpy;
    broker = {Acquire, Release};
    const int32_t types[PARAM_COUNT] = {
        PARAM_TYPE_LAYER,  PARAM_TYPE_ANGLE,    PARAM_TYPE_ANGLE,
        PARAM_TYPE_SLIDER, PARAM_TYPE_CHECKBOX, PARAM_TYPE_CHECKBOX};
    for (size_t i = 0; i < records.size(); ++i) {
      records[i].type = types[i];
      params[i] = &records[i];
    }
    output.extentHint = ExtentRect{-1000000, -1000000, 1000000, 1000000};
  }

  void Problem(const std::string& what) {
    const std::lock_guard lock(mutex_);
    problems_.push_back(what);
  }

  void Note(const std::string& call) {
    if (behaviour.trace) {
      const std::lock_guard lock(mutex_);
      log.push_back(call);
    }
  }

  // The records as a host fills them for a new call: the layer's size at
  // full resolution proposed as the output's, the global data held, the
  // frame of the last SetFrame.
  void ResetRecords() {
    const PixelBuffer& layer = records[PARAM_INPUT].layer;
    in = HostCallInput{};
    in.interaction = &interaction;
    in.utilities = &utilities;
    in.effectRef = reinterpret_cast<EffectRef>(this);
    in.quality = frame_ ? frame_->quality : 0;
    in.layerWidth =
        frame_ && frame_->layerWidth >= 0 ? frame_->layerWidth : layer.width;
    in.layerHeight =
        frame_ && frame_->layerHeight >= 0 ? frame_->layerHeight : layer.height;
    in.downsampleXNum = frame_ ? frame_->downsampleXNum : 1;
    in.downsampleXDen = frame_ ? frame_->downsampleXDen : 1;
    in.downsampleYNum = frame_ ? frame_->downsampleYNum : 1;
    in.downsampleYDen = frame_ ? frame_->downsampleYDen : 1;
    in.preEffectOriginX = frame_ ? frame_->preEffectOriginX : 0;
    in.preEffectOriginY = frame_ ? frame_->preEffectOriginY : 0;
    in.globalData = globalData_;
    in.suiteBroker =
        behaviour.suite == SuiteMode::kNoBroker ? nullptr : &broker;
    out = HostCallOutput{};
    out.globalData = globalData_;
    out.width = layer.width;
    out.height = layer.height;
  }

  // The records' bytes, padding included.
  struct Snapshot {
    std::array<uint8_t, sizeof(HostParam) * PARAM_COUNT> records;
    std::array<uint8_t, sizeof(HostCallInput)> in;
  };
  Snapshot Take() const {
    Snapshot s;
    std::memcpy(s.records.data(), records.data(), s.records.size());
    std::memcpy(s.in.data(), &in, s.in.size());
    return s;
  }

  void CheckAfter(uint32_t command, const Snapshot& before,
                  const PixelBuffer* outputRecord) {
    const Snapshot after = Take();
    const std::string name = "command " + std::to_string(command) + ": ";
    if (outputRecord == &output && guardedOutput_ != nullptr) {
      const std::string damage = guardedOutput_->Damage();
      if (!damage.empty()) {
        Problem(name + "output " + damage);
      }
      const PixelBuffer& b = *guardedOutput_->buffer();
      if (output.data != b.data || output.rowBytes != b.rowBytes ||
          output.width != b.width || output.height != b.height) {
        Problem(name + "the output's buffer record was changed");
      }
    }
    if (source_ != nullptr) {
      const std::string sourceDamage = source_->Damage();
      if (!sourceDamage.empty()) {
        Problem(name + "source " + sourceDamage);
      }
      if (!SamePictures(source_->Pixels(), sourcePixels_)) {
        Problem(name + "the source's pixels were changed");
      }
    }
    if (after.records != before.records) {
      Problem(name + "a parameter record was changed");
    }
    if (command != CMD_STARTUP && command != CMD_SHUTDOWN &&
        after.in != before.in) {
      Problem(name + "HostCallInput was changed");
    }
    if (strnlen(out.message, HOST_MESSAGE_SIZE) == HOST_MESSAGE_SIZE) {
      Problem(name + "the message has no end");
    }
    if (suitesHeld_ != 0) {
      Problem(name + "a suite is still held after the command");
      suitesHeld_ = 0;
    }
  }

  // ---- Interaction
  // ------------------------------------------------------------

  static int32_t AddParam(EffectRef effect, int32_t index,
                          const HostParam* param) {
    Host& h = H();
    h.Note("add");
    if (param == nullptr) {
      h.Problem("add parameter without a record");
      return -1;
    }
    h.adds.push_back({effect, index, param, *param});
    if (effect != reinterpret_cast<EffectRef>(&h) || index != -1) {
      h.Problem("add parameter with a wrong effect or index");
      return -1;
    }
    if (static_cast<int>(h.adds.size()) == h.behaviour.refuseAdd) {
      return h.behaviour.refuseAddCode;
    }
    if (strnlen(param->label, HOST_LABEL_SIZE) == HOST_LABEL_SIZE) {
      h.Problem("a parameter's label has no end");
    }
    return 0;
  }

  static int32_t CreateStringTable(void** slot, int32_t tableId) {
    Host& h = H();
    h.Note("create");
    h.createIds.push_back(tableId);
    h.createSlotContents.push_back(*slot);
    const auto* descriptor = static_cast<const StringTableDescriptor*>(*slot);
    auto table = std::make_unique<Table>();
    for (uint64_t i = 0; i < descriptor->entryCount; ++i) {
      const char* text = descriptor->entries[i].text;
      if (text == nullptr) {
        break;
      }
      const char* equals = std::strchr(text, '=');
      table->texts.emplace_back(equals != nullptr ? equals + 1 : text);
      if (h.behaviour.longTexts) {
        table->texts.back() =
            std::string(300, 'x') + " " + std::to_string(i);  // no directives
      }
    }
    for (const auto& [index, text] : h.behaviour.translations) {
      if (index >= 0 && index < static_cast<int32_t>(table->texts.size())) {
        table->texts[static_cast<size_t>(index)] = text;
      }
    }
    const int32_t result = h.behaviour.createTableResult;
    if (result == 0 || h.behaviour.createLeaves == TableLeft::kTable) {
      *slot = table.get();
      h.tables.push_back(std::move(table));
    } else if (h.behaviour.createLeaves == TableLeft::kNull) {
      *slot = nullptr;
    }
    return result;
  }

  Table* FindTable(const void* reference) {
    for (auto& t : tables) {
      if (t.get() == reference) {
        return t.get();
      }
    }
    return nullptr;
  }

  static const char* LookupString(void* table, int32_t index, int32_t third,
                                  int32_t fourth) {
    Host& h = H();
    h.Note("lookup " + std::to_string(index));
    const Table* found = h.FindTable(table);
    const char* text = "";
    if (found == nullptr || found->disposed) {
      h.Problem("lookup in a table that is not open");
    } else if (index >= 0 && static_cast<size_t>(index) < found->texts.size()) {
      text = found->texts[static_cast<size_t>(index)].c_str();
    }
    h.lookups.push_back({table, index, third, fourth, text});
    return text;
  }

  static int32_t DisposeStringTable(void** slot) {
    Host& h = H();
    h.Note("dispose table");
    h.disposedTableRefs.push_back(*slot);
    Table* found = h.FindTable(*slot);
    if (found == nullptr || found->disposed) {
      h.Problem("dispose of a table that is not open");
      return -1;
    }
    found->disposed = true;
    *slot = nullptr;
    return 0;
  }

  // ---- Pixels
  // -------------------------------------------------------------------

  static Host* From(EffectRef effect) {
    Host* h = reinterpret_cast<Host*>(effect);
    if (h != Current()) {
      Current()->Problem("a callback got a foreign effect reference");
      return nullptr;
    }
    return h;
  }

  static PixelARGB8 Synthetic(int32_t x, int32_t y, const SamplingBlock& b) {
    uint64_t v = static_cast<uint32_t>(x) * 0x9E3779B97F4A7C15u ^
                 static_cast<uint32_t>(y) * 0xC2B2AE3D27D4EB4Fu ^
                 static_cast<uint32_t>(b.xRadius) * 0x165667B19E3779F9u ^
                 static_cast<uint32_t>(b.yRadius) * 0x27D4EB2F165667C5u ^
                 static_cast<uint32_t>(b.area);
    v ^= v >> 29;
    v *= 0xBF58476D1CE4E5B9u;
    v ^= v >> 32;
    return PixelARGB8{static_cast<uint8_t>(v | 1), static_cast<uint8_t>(v >> 8),
                      static_cast<uint8_t>(v >> 16),
                      static_cast<uint8_t>(v >> 24)};
  }

  static int32_t Sample(EffectRef effect, int32_t xFixed, int32_t yFixed,
                        const SamplingBlock* block, PixelARGB8* pixel) {
    Host* h = From(effect);
    if (h == nullptr) {
      return -1;
    }
    ++h->sampleCount_;
    if (block == nullptr || pixel == nullptr ||
        block->source != &h->records[PARAM_INPUT].layer) {
      h->Problem("sample without a block, a pixel or the layer as source");
      return -1;
    }
    uint32_t number = 0;
    if (h->behaviour.trace) {
      const std::lock_guard lock(h->mutex_);
      h->log.emplace_back("sample");
      h->samples.push_back({xFixed, yFixed, block->xRadius, block->yRadius,
                            block->area, block->source});
      number = static_cast<uint32_t>(h->samples.size());
    }
    const bool point = block->xRadius == 0 && block->yRadius == 0;
    if (point ? block->area != 0
              : (block->xRadius < 32768 || block->xRadius > 524288 ||
                 block->yRadius < 32768 || block->yRadius > 524288 ||
                 block->area < 65536 || block->area > 16777216)) {
      h->Problem("sample with radii " + std::to_string(block->xRadius) + ", " +
                 std::to_string(block->yRadius) + " and area " +
                 std::to_string(block->area));
    }
    switch (h->behaviour.sample) {
      case SampleMode::kSynthetic:
        *pixel = Synthetic(xFixed, yFixed, *block);
        break;
      case SampleMode::kSource:
        *pixel =
            h->sampler_->Sample(xFixed, yFixed, block->xRadius, block->yRadius);
        break;
      case SampleMode::kNothing:
        break;
      case SampleMode::kCallNumber:
        if (h->behaviour.leaveEvery == 0 ||
            number % h->behaviour.leaveEvery != 0) {
          *pixel = CallNumberPixel(number, h->behaviour.callNumberAlpha);
        }
        break;
    }
    return h->behaviour.sampleResult;
  }

  bool IsOutput(const PixelBuffer* b) const { return b == &output; }

  static PixelARGB8* PixelAt(const PixelBuffer& b, int32_t x, int32_t y) {
    return reinterpret_cast<PixelARGB8*>(static_cast<uint8_t*>(b.data) +
                                         static_cast<std::ptrdiff_t>(y) *
                                             b.rowBytes +
                                         static_cast<std::ptrdiff_t>(x) * 4);
  }

  static int32_t Copy(EffectRef effect, const PixelBuffer* source,
                      PixelBuffer* destination, const ExtentRect* sourceRect,
                      const ExtentRect* destinationRect) {
    Host* h = From(effect);
    if (h == nullptr) {
      return -1;
    }
    h->Note("copy");
    const bool whole = sourceRect == nullptr && destinationRect == nullptr;
    h->copies.push_back({source, destination, whole});
    if (source != &h->records[PARAM_INPUT].layer || !h->IsOutput(destination) ||
        !whole) {
      h->Problem("copy of something but the layer into the output");
      return -1;
    }
    if (source->data != nullptr && destination->data != nullptr) {
      const int32_t width = std::min(source->width, destination->width);
      const int32_t height = std::min(source->height, destination->height);
      for (int32_t y = 0; y < height; ++y) {
        for (int32_t x = 0; x < width; ++x) {
          std::memcpy(PixelAt(*destination, x, y), PixelAt(*source, x, y), 4);
        }
      }
    }
    return h->behaviour.copyResult;
  }

  static int32_t Fill(EffectRef effect, const PixelARGB8* colour,
                      const ExtentRect* rect, PixelBuffer* destination) {
    Host* h = From(effect);
    if (h == nullptr) {
      return -1;
    }
    h->Note("fill");
    h->fills.push_back(
        {colour != nullptr ? std::optional(*colour) : std::nullopt,
         rect == nullptr});
    if (!h->IsOutput(destination)) {
      h->Problem("fill of something but the output");
      return -1;
    }
    ExtentRect r{0, 0, destination->width, destination->height};
    if (rect != nullptr) {
      r = ExtentRect{std::max(r.left, rect->left), std::max(r.top, rect->top),
                     std::min(r.right, rect->right),
                     std::min(r.bottom, rect->bottom)};
    }
    const PixelARGB8 value =
        colour != nullptr ? *colour : h->behaviour.fillColour;
    for (int32_t y = r.top; destination->data != nullptr && y < r.bottom; ++y) {
      for (int32_t x = r.left; x < r.right; ++x) {
        *PixelAt(*destination, x, y) = value;
      }
    }
    return h->behaviour.fillResult;
  }

  // The area's rows in the order the behaviour asks for. Rows and columns
  // past the destination are never run: asking for them is a problem.
  std::vector<int32_t> OrderedRows(const ExtentRect& r) const {
    std::vector<int32_t> rows(static_cast<size_t>(r.bottom - r.top));
    std::iota(rows.begin(), rows.end(), r.top);
    std::mt19937 random(behaviour.seed);
    switch (behaviour.order) {
      case IterateOrder::kSerial:
        break;
      case IterateOrder::kReverse:
        std::reverse(rows.begin(), rows.end());
        break;
      case IterateOrder::kShuffled:
      case IterateOrder::kThreads:
        std::shuffle(rows.begin(), rows.end(), random);
        break;
    }
    return rows;
  }

  static int32_t Iterate(const HostCallInput* in, int32_t progressBase,
                         int32_t progressFinal, const PixelBuffer* source,
                         const ExtentRect* area, void* refcon, RowFunction row,
                         PixelBuffer* destination) {
    Host* h = in != nullptr ? From(in->effectRef) : nullptr;
    if (h == nullptr) {
      return -1;
    }
    h->Note("iterate");
    if (in != &h->in || source != nullptr || area == nullptr ||
        row == nullptr || !h->IsOutput(destination)) {
      h->Problem("iterate with foreign records, a source or no area");
      return -1;
    }
    if (h->behaviour.onIterate) {
      h->behaviour.onIterate(refcon);
    }
    h->iterations.push_back(
        {progressBase, progressFinal, source, *area, row, {}});
    const ExtentRect r{std::max(0, area->left), std::max(0, area->top),
                       std::min(destination->width, area->right),
                       std::min(destination->height, area->bottom)};
    if (r.right <= r.left || r.bottom <= r.top) {
      return h->behaviour.iterateResult;
    }
    if (r.left != area->left || r.top != area->top || r.right != area->right ||
        r.bottom != area->bottom) {
      h->Problem("iterate over an area beyond the output");
    }
    const std::vector<int32_t> rows = h->OrderedRows(r);
    if (h->behaviour.trace) {
      h->iterations.back().rows = rows;
    }
    std::vector<int32_t> results(rows.size(), 0);
    const auto run = [&](size_t first, size_t step) {
      for (size_t i = first; i < rows.size(); i += step) {
        const int32_t y = rows[i];
        for (int32_t x = r.left; x < r.right; ++x) {
          ++h->rowsIterated_;
          const int32_t result =
              row(refcon, x, y, nullptr, PixelAt(*destination, x, y));
          if (result != 0 && results[static_cast<size_t>(y - r.top)] == 0) {
            results[static_cast<size_t>(y - r.top)] = result;
          }
        }
      }
    };
    if (h->behaviour.order == IterateOrder::kThreads) {
      const size_t count =
          static_cast<size_t>(std::max(1, h->behaviour.threads));
      std::vector<std::thread> workers;
      for (size_t t = 0; t < count; ++t) {
        workers.emplace_back(run, t, count);
      }
      for (std::thread& worker : workers) {
        worker.join();
      }
    } else {
      run(0, 1);
    }
    for (const int32_t result : results) {
      if (result != 0) {
        return result;
      }
    }
    return h->behaviour.iterateResult;
  }

  // ---- Handles, text and math
  // ---------------------------------------------------

  static HostHandle NewHandle(uint64_t size) {
    Host& h = H();
    h.Note("new handle " + std::to_string(size));
    if (h.behaviour.failNewHandle || size > kMaxHandleSize) {
      return nullptr;
    }
    auto handle = std::make_unique<Handle>();
    handle->size = size;
    // A pattern, not zeros: the effect must set what it reads.
    handle->storage.assign(static_cast<size_t>(size + 7) / 8 + 1,
                           0xA5A5A5A5A5A5A5A5u);
    handle->block = handle->storage.data();
    HostHandle result = &handle->block;
    h.handles.push_back(std::move(handle));
    return result;
  }

  static void DisposeHandle(HostHandle handle) {
    Host& h = H();
    h.Note("dispose handle");
    for (auto& held : h.handles) {
      if (&held->block == handle) {
        if (held->disposed) {
          h.Problem("a handle was disposed twice");
        }
        held->firstWordAtDispose = held->storage[0];
        held->disposed = true;
        return;
      }
    }
    h.Problem("dispose of a handle the host never gave out");
  }

  // Bounded by the field written: the message, or a parameter's label.
  static size_t Capacity(const char* destination) {
    Host& h = H();
    const char* begin = h.out.message;
    const char* end = begin + HOST_MESSAGE_SIZE;
    if (!std::less<const char*>()(destination, begin) &&
        std::less<const char*>()(destination, end)) {
      return static_cast<size_t>(end - destination);
    }
    return HOST_LABEL_SIZE;
  }

  static int32_t Sprintf(char* destination, const char* format, ...) {
    Host& h = H();
    h.Note("sprintf");
    va_list arguments;
    va_start(arguments, format);
    const int n =
        std::vsnprintf(destination, Capacity(destination), format, arguments);
    va_end(arguments);
    h.sprintfs.push_back({destination, format, destination});
    return n;
  }

  static char* Strcpy(char* destination, const char* source) {
    Host& h = H();
    h.Note("strcpy");
    h.strcpyDestinations.push_back(destination);
    std::snprintf(destination, Capacity(destination), "%s", source);
    return destination;
  }

  // The argument kept in list (with trace), then the function's value.
  static double Traced(std::vector<double> Host::*list, double (*f)(double),
                       double v) {
    Host& h = H();
    if (h.behaviour.trace) {
      const std::lock_guard lock(h.mutex_);
      (h.*list).push_back(v);
    }
    return f(v);
  }
  static double Sin(double v) {
    return Traced(
        &Host::sinArguments, [](double a) { return std::sin(a); }, v);
  }
  static double Cos(double v) {
    return Traced(
        &Host::cosArguments, [](double a) { return std::cos(a); }, v);
  }

  // ---- Suites
  // -------------------------------------------------------------------

  static int32_t Acquire(const char* name, uint32_t version,
                         const void** suite) {
    Host& h = H();
    h.Note("acquire");
    h.acquires.push_back({name, version, suite});
    if (std::strcmp(name, CPU_DATA_SUITE_NAME) != 0 ||
        version != CPU_DATA_SUITE_VERSION) {
      return h.behaviour.acquireResult;
    }
    switch (h.behaviour.suite) {
      case SuiteMode::kAnswer:
        *suite = &kCpuSuite;
        ++h.suitesHeld_;
        break;
      case SuiteMode::kNoOperation:
        *suite = &kCpuSuiteWithoutOperation;
        ++h.suitesHeld_;
        break;
      case SuiteMode::kMissing:
      case SuiteMode::kNoBroker:
        break;
    }
    return h.behaviour.acquireResult;
  }

  static int32_t Release(const char* name, uint32_t version) {
    Host& h = H();
    h.Note("release");
    h.releases.push_back({name, version, nullptr});
    if (h.suitesHeld_ == 0) {
      h.Problem("release of a suite that is not held");
    } else {
      --h.suitesHeld_;
    }
    return h.behaviour.releaseResult;
  }

  Host* previous_ = nullptr;
  std::unique_ptr<GuardedBuffer> source_;
  std::vector<PixelARGB8> sourcePixels_;
  std::unique_ptr<standin::SourceSampler> sampler_;
  std::unique_ptr<GuardedBuffer> ownOutput_;
  GuardedBuffer* guardedOutput_ = nullptr;  // the output's pixels, if any
  HostHandle globalData_ = nullptr;
  bool started_ = false;
  std::optional<FrameRequest> frame_;
  int suitesHeld_ = 0;
  std::atomic<int64_t> sampleCount_{0};
  std::atomic<int64_t> rowsIterated_{0};
  std::mutex mutex_;  // over what the callbacks record from many threads
  std::vector<std::string> problems_;
};

inline int32_t AnswerVectorFlag(uint8_t* flag) {
  Host& h = Host::H();
  ++h.vectorFlagCalls;
  *flag = h.behaviour.vectorFlag;
  return h.behaviour.vectorResult;
}

// ---- One frame the way a host runs it ---------------------------------------

// Prepare, allocate the output the effect asked for (refused above maxSide
// on either side), hand its origin back and render into it.
struct FrameResult {
  int32_t prepareCode = 0;
  int32_t renderCode = 0;
  bool rendered = false;
  int32_t width = 0;
  int32_t height = 0;
  int32_t originX = 0;
  int32_t originY = 0;
  std::vector<PixelARGB8> pixels;
};

struct OutputLayout {
  int32_t gapBytes = 12;
  RowOrder order = RowOrder::kTopDown;
  int32_t maxSide = 256;
};

inline FrameResult RenderAsAsked(Host& host, const FrameRequest& frame,
                                 const OutputLayout& layout = {}) {
  FrameResult result;
  result.prepareCode = host.Prepare(frame);
  if (result.prepareCode != 0) {
    return result;
  }
  result.width = host.out.width;
  result.height = host.out.height;
  result.originX = host.out.originX;
  result.originY = host.out.originY;
  if (result.width <= 0 || result.height <= 0 ||
      result.width > layout.maxSide || result.height > layout.maxSide) {
    return result;
  }
  GuardedBuffer output(
      BufferShape{result.width, result.height, layout.gapBytes, layout.order},
      PixelARGB8{0x77, 0x66, 0x55, 0x44});
  // Moved by the origin, the extent hint is the whole buffer.
  output.buffer()->extentHint =
      ExtentRect{-result.originX, -result.originY,
                 result.width - result.originX, result.height - result.originY};
  result.renderCode = host.Render(output, result.originX, result.originY);
  result.rendered = true;
  result.pixels = output.Pixels();
  return result;
}

}  // namespace fake
