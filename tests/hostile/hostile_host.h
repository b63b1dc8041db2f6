// A host that drives EffectMain the way a real host may, including the ways a
// careful effect has to survive: output rows with gaps after them or stored
// bottom-up, empty outputs, extent hints beside the buffer, a sample callback
// that writes nothing, rows iterated in any order and on several threads at
// once, refused parameters, handles and tables, and suites that are missing
// or answer errors.
//
// Every command goes through Send(), which checks afterwards what the effect
// must never do: write outside the output's pixels (guard and gap bytes),
// change the source or the parameter records, leave a message without its
// end, hold a suite after the command, or dispose of something twice. Every
// broken rule is kept in problems().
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
#include <memory>
#include <mutex>
#include <numeric>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "entry/entry.h"
#include "host/effect_api.h"
#include "params/params.h"
#include "standin/sampling/source_sampler.h"
#include "tests/hostile/guarded_buffer.h"

namespace hostile {

enum class SampleMode {
  kSynthetic,  // a colour made from the call's arguments
  kSource,     // the stand-in host's sampler over the layer
  kNothing,    // writes nothing into the pixel
};

// kSerial, kReverse and kShuffled run on the calling thread. kThreads shuffles the rows too and
// then deals them out to several workers.
enum class IterateOrder { kSerial, kReverse, kShuffled, kThreads };

// Read at two moments: ResetRecords() decides on the broker when it refills the records, while
// Acquire() picks the suite table at the time of the call.
enum class SuiteMode {
  kNoBroker,     // HostCallInput carries no broker
  kMissing,      // the broker delivers no suite
  kNoOperation,  // the suite's table lacks the vector-unit operation
  kAnswer,       // the operation answers vectorFlag and vectorResult
};

// What acquire leaves in a failed string-table create's slot.
enum class TableLeft { kTable, kNull, kDescriptor };

// The callbacks read these values at each call, so a test may change them between commands. The
// result codes do not stop the work: Sample, Copy and Fill still write their pixels and then
// return the code set here.
struct Behaviour {
  SampleMode sample = SampleMode::kSynthetic;
  int32_t sampleResult = 0;
  IterateOrder order = IterateOrder::kSerial;
  int threads = 4;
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
  // Counted over the whole life of the host, since nothing sets addCalls_ back. With 3, the first
  // two adds are recorded, and the third returns refuseAddCode and is not.
  int refuseAdd = 0;  // 1-based number of the add refused; 0 accepts all
  int32_t refuseAddCode = 0;
  bool longTexts = false;  // every text of the table replaced by a long one
};

// The sides span 2^30, so right - left and bottom - top still fit in an int32_t.
constexpr ExtentRect kOpenExtent{-(1 << 29), -(1 << 29), 1 << 29, 1 << 29};

// One frame as the host asks for it. Parameter values are raw 16.16.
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
  int32_t layerWidth = -1;  // -1: the source's size
  int32_t layerHeight = -1;
  int32_t preEffectOriginX = 0;
  int32_t preEffectOriginY = 0;
  int32_t proposedWidth = -1;  // -1: the source's size
  int32_t proposedHeight = -1;
  ExtentRect extent = kOpenExtent;  // offered with CMD_PREPARE_FRAME
  bool prepareWithBuffer = true;
};

// Gives raw 16.16: 30 becomes 1966080 and -20.5 becomes -1343488. Fractions below 1/65536 are cut
// toward zero, and the argument must stay within about +/-32768 to fit.
constexpr int32_t Degrees(double degrees) {
  return static_cast<int32_t>(degrees * 65536.0);
}

class Host;
// A static inside an inline function is one slot shared by every translation unit that includes
// this header. It is a plain pointer that worker threads read through From(), so no host may be
// made or destroyed while an iterate is running.
inline Host*& Current() {
  static Host* current = nullptr;
  return current;
}

// One simulated host with its records, callbacks and findings. The usual order is Start(), then
// Prepare() and Render() per frame, then Shutdown(). The destructor sends no command, so a test
// that wants CMD_SHUTDOWN exercised calls Shutdown() itself.
class Host {
 public:
  static constexpr int32_t kMaxHandleSize = 1 << 20;

  // The callbacks without an effect reference reach the newest host; one
  // made while another lives hands the role back when it goes.
  explicit Host(Behaviour b = {}) : behaviour(b), previous_(Current()) {
    Current() = this;
    interaction_ = {AddParam, CreateStringTable, LookupString,
                    DisposeStringTable};
    utilities_.sample = Sample;
    utilities_.copy = Copy;
    utilities_.fill = Fill;
    utilities_.iterate = Iterate;
    utilities_.newHandle = NewHandle;
    utilities_.disposeHandle = DisposeHandle;
    utilities_.ceilFn = [](double v) { return std::ceil(v); };
    utilities_.cosFn = [](double v) { return std::cos(v); };
    utilities_.floorFn = [](double v) { return std::floor(v); };
    utilities_.fmodFn = [](double a, double c) { return std::fmod(a, c); };
    utilities_.sinFn = [](double v) { return std::sin(v); };
    utilities_.sqrtFn = [](double v) { return std::sqrt(v); };
    utilities_.sprintfFn = Sprintf;
    utilities_.strcpyFn = Strcpy;
    broker_ = {Acquire, Release};
    // EffectMain takes an array of pointers to records. They point into this object, which is one
    // reason why a Host cannot be copied.
    for (size_t i = 0; i < records_.size(); ++i) {
      params_[i] = &records_[i];
    }
    records_[PARAM_INPUT].type = PARAM_TYPE_LAYER;
    // A source must exist from the start: ResetRecords() asks it for its size, and CheckAfter()
    // examines it after every command.
    SetSource(BufferShape{4, 4, 8, RowOrder::kTopDown}, {});
  }
  // Hosts must go in the reverse order of their making. Otherwise the slot could be set back to a
  // host that is already gone.
  ~Host() { Current() = previous_; }
  Host(const Host&) = delete;
  Host& operator=(const Host&) = delete;

  Behaviour behaviour;

  // ---- The layer ----------------------------------------------------------

  // The layer's pixels row by row from the top; missing ones are made up.
  void SetSource(const BufferShape& shape, std::vector<PixelARGB8> pixels) {
    // The sampler was built over the old buffer's record, so it goes before that buffer is freed
    // and is built anew once the record describes the new one.
    sampler_.reset();
    source_ = std::make_unique<GuardedBuffer>(shape);
    size_t next = 0;
    for (int32_t y = 0; y < shape.height; ++y) {
      for (int32_t x = 0; x < shape.width; ++x, ++next) {
        // A made-up pixel depends on its place, so shifted or swapped reads show. In the 4 x 4
        // default, x = 1, y = 2 has next = 9 and becomes {228, 20, 63, 21}. From next = 86 on, the
        // first channel wraps: 255 - 258 is stored as 253.
        source_->Set(x, y,
                     next < pixels.size()
                         ? pixels[next]
                         : PixelARGB8{static_cast<uint8_t>(255 - 3 * next),
                                      static_cast<uint8_t>(17 * x + 3),
                                      static_cast<uint8_t>(29 * y + 5),
                                      static_cast<uint8_t>(7 * (x + y))});
      }
    }
    // The reference copy that CheckAfter() compares with after each command. A change made to the
    // source without SetSource() would be reported as the effect's doing.
    sourcePixels_ = source_->Pixels();
    records_[PARAM_INPUT].layer = *source_->buffer();
    sampler_ =
        std::make_unique<standin::SourceSampler>(records_[PARAM_INPUT].layer);
  }
  const GuardedBuffer& source() const { return *source_; }

  // ---- Commands -----------------------------------------------------------

  // Sends one command with the host's records; output may be null.
  int32_t Send(uint32_t command, GuardedBuffer* output) {
    return SendWith(command, output != nullptr ? output->buffer() : nullptr,
                    output);
  }

  // CMD_STARTUP, then CMD_DEFINE_PARAMS (shut down again if it fails).
  int32_t Start() {
    ResetRecords();
    const int32_t started = Send(CMD_STARTUP, nullptr);
    if (started != 0) {
      // A failed start-up leaves started_ false, so a later Shutdown() sends nothing.
      return started;
    }
    // Set before CMD_DEFINE_PARAMS, because Shutdown() returns at once while it is false and the
    // failure path below relies on it.
    started_ = true;
    // Must be taken before the next ResetRecords(), which clears out and then writes globalData_
    // into both records.
    globalData_ = out.globalData;
    ResetRecords();
    const int32_t defined = Send(CMD_DEFINE_PARAMS, nullptr);
    if (defined != 0) {
      Shutdown();
      return defined;
    }
    // The host keeps each added record after the layer.
    for (size_t i = 0; i < added_.size() && i + 1 < records_.size(); ++i) {
      const PixelBuffer layer = records_[PARAM_INPUT].layer;
      records_[i + 1] = added_[i];
      records_[PARAM_INPUT].layer = layer;
    }
    return 0;
  }

  int32_t Shutdown() {
    if (!started_) {
      return 0;
    }
    ResetRecords();
    const int32_t code = Send(CMD_SHUTDOWN, nullptr);
    started_ = false;
    // Forgotten only after the command, since ResetRecords() had to hand the handle to the effect
    // for disposal.
    globalData_ = nullptr;
    // The effect has to clear the handle in both records. That is why CheckAfter() lets
    // HostCallInput change during this command.
    if (in.globalData != nullptr || out.globalData != nullptr) {
      Problem("shut-down left a global-data handle in the records");
    }
    return code;
  }

  bool started() const { return started_; }

  // CMD_PREPARE_FRAME: afterwards out holds the size and origin asked for.
  int32_t Prepare(const FrameRequest& frame) {
    // Comes first because it clears out; a size written before it would be lost.
    SetFrame(frame);
    out.width =
        frame.proposedWidth >= 0 ? frame.proposedWidth : source_->width();
    out.height =
        frame.proposedHeight >= 0 ? frame.proposedHeight : source_->height();
    // Carries nothing but the extent hint: no pixels and a size of zero. With prepareWithBuffer
    // off, the effect gets a null output instead.
    PixelBuffer offered{};
    offered.extentHint = frame.extent;
    return SendWith(CMD_PREPARE_FRAME,
                    frame.prepareWithBuffer ? &offered : nullptr, nullptr);
  }

  // CMD_RENDER into output with the given output origin; the records keep
  // the frame of the last Prepare (or SetFrame).
  int32_t Render(GuardedBuffer& output, int32_t originX, int32_t originY) {
    // ResetRecords() wipes out, so the origin the effect chose is saved here and put back. The
    // size comes from the buffer actually given, which may differ from the one asked for.
    const HostCallOutput prepared = out;
    ResetRecords();
    out.width = output.width();
    out.height = output.height();
    out.originX = prepared.originX;
    out.originY = prepared.originY;
    // Separate from out.originX, so a test can hand back another origin than the effect asked for.
    in.outputOriginX = originX;
    in.outputOriginY = originY;
    // Only between these two assignments does IsOutput() accept a destination. A copy, fill or
    // iterate during any other command is therefore reported as a problem.
    output_ = &output;
    const int32_t code = Send(CMD_RENDER, &output);
    output_ = nullptr;
    return code;
  }

  // The frame's values in the records, without sending anything.
  void SetFrame(const FrameRequest& frame) {
    ResetRecords();
    records_[PARAM_SWIVEL].value = frame.swivel;
    records_[PARAM_TILT].value = frame.tilt;
    records_[PARAM_DISTANCE].value = frame.distance;
    records_[PARAM_SPECULAR].value = frame.specular;
    records_[PARAM_PREVIEW].value = frame.preview;
    // Starts from freshly reset records and then overrides the fields ResetRecords() restores, so
    // nothing of an earlier frame survives in them.
    frameIn_ = in;
    frameIn_.quality = frame.quality;
    frameIn_.layerWidth =
        frame.layerWidth >= 0 ? frame.layerWidth : source_->width();
    frameIn_.layerHeight =
        frame.layerHeight >= 0 ? frame.layerHeight : source_->height();
    frameIn_.downsampleXNum = frame.downsampleXNum;
    frameIn_.downsampleXDen = frame.downsampleXDen;
    frameIn_.downsampleYNum = frame.downsampleYNum;
    frameIn_.downsampleYDen = frame.downsampleYDen;
    frameIn_.preEffectOriginX = frame.preEffectOriginX;
    frameIn_.preEffectOriginY = frame.preEffectOriginY;
    // From here on each ResetRecords() restores this frame, which is how Render() sees the same
    // quality, sizes and downsampling as Prepare().
    frameSet_ = true;
    in = frameIn_;
  }

  // ---- What the host saw ---------------------------------------------------

  const std::vector<std::string>& problems() const { return problems_; }
  // One problem per line, and empty when no rule was broken, so a test can compare it with "" and
  // show the text on failure.
  std::string ProblemText() const {
    std::string text;
    for (const std::string& p : problems_) {
      text += p + "\n";
    }
    return text;
  }
  // Disposed handles stay in the list with a mark, so only unmarked ones count. Zero after
  // Shutdown() means that every handle was given back.
  int LiveHandles() const {
    return static_cast<int>(std::count_if(
        handles_.begin(), handles_.end(),
        [](const std::unique_ptr<Handle>& h) { return !h->disposed; }));
  }
  // Includes a table left behind by a create that reported failure, see CreateStringTable().
  int LiveTables() const {
    return static_cast<int>(std::count_if(
        tables_.begin(), tables_.end(),
        [](const std::unique_ptr<Table>& t) { return !t->disposed; }));
  }
  int64_t samples() const { return samples_.load(); }
  int64_t rowsIterated() const { return rows_.load(); }
  int iterations() const { return iterations_; }
  int fills() const { return fills_; }
  int copies() const { return copies_; }
  const std::vector<HostParam>& added() const { return added_; }
  // The bounded length keeps this inside the field even when the effect left no terminator.
  std::string Message() const {
    return std::string(out.message, strnlen(out.message, HOST_MESSAGE_SIZE));
  }

  HostCallInput in{};
  HostCallOutput out{};

 private:
  // Held through a unique_ptr, so the address of block, which is the handle the effect keeps,
  // stays the same when handles_ grows.
  struct Handle {
    void* block = nullptr;  // the handle is this pointer's address
    // 64-bit words rather than bytes, so the block is aligned for 8-byte members.
    std::vector<uint64_t> storage;
    bool disposed = false;
  };
  struct Table {
    std::vector<std::string> texts;
    bool disposed = false;
  };

  static Host& H() { return *Current(); }

  // Locked because Sample() and From() can report from several iterate workers at once.
  void Problem(const std::string& what) {
    const std::lock_guard<std::mutex> lock(problemMutex_);
    problems_.push_back(what);
  }

  // Gives every command fresh records, so nothing the effect wrote during one command leaks into
  // the next except the global-data handle. When a frame is set, its fields replace the defaults.
  void ResetRecords() {
    in = HostCallInput{};
    in.interaction = &interaction_;
    in.utilities = &utilities_;
    // The host's own address serves as the reference, which From() and AddParam() compare with the
    // current host.
    in.effectRef = reinterpret_cast<EffectRef>(this);
    in.quality = 1;
    in.layerWidth = source_->width();
    in.layerHeight = source_->height();
    in.downsampleXNum = 1;
    in.downsampleXDen = 1;
    in.downsampleYNum = 1;
    in.downsampleYDen = 1;
    in.globalData = globalData_;
    // A change of behaviour.suite to or from kNoBroker therefore shows only after the next reset.
    in.suiteBroker =
        behaviour.suite == SuiteMode::kNoBroker ? nullptr : &broker_;
    if (frameSet_) {
      in.quality = frameIn_.quality;
      in.layerWidth = frameIn_.layerWidth;
      in.layerHeight = frameIn_.layerHeight;
      in.downsampleXNum = frameIn_.downsampleXNum;
      in.downsampleXDen = frameIn_.downsampleXDen;
      in.downsampleYNum = frameIn_.downsampleYNum;
      in.downsampleYDen = frameIn_.downsampleYDen;
      in.preEffectOriginX = frameIn_.preEffectOriginX;
      in.preEffectOriginY = frameIn_.preEffectOriginY;
    }
    out = HostCallOutput{};
    out.globalData = globalData_;
    out.paramCount = PARAM_COUNT;
    out.version = 0x200600;
    out.flags = 0x240;
    out.flags2 = 0x4000;
  }

  // The one place that calls EffectMain. guarded is null when there are no guard bytes to check,
  // as in Prepare(), whose output is a bare record.
  int32_t SendWith(uint32_t command, PixelBuffer* output,
                   GuardedBuffer* guarded) {
    const Snapshot before = Take();
    const int32_t code =
        EffectMain(command, &in, &out, params_.data(), output, nullptr);
    CheckAfter(command, before, output, guarded);
    return code;
  }

  // The records' bytes, padding included.
  struct Snapshot {
    std::array<uint8_t, sizeof(HostParam) * PARAM_COUNT> records;
    std::array<uint8_t, sizeof(HostCallInput)> in;
  };
  // Two snapshots of the same objects are equal unless a byte was written, so plain array
  // comparison is enough. They cover the layer's pointer but not the pixels behind it, which
  // CheckAfter() compares separately.
  Snapshot Take() const {
    Snapshot s;
    std::memcpy(s.records.data(), records_.data(), s.records.size());
    std::memcpy(s.in.data(), &in, s.in.size());
    return s;
  }

  void CheckAfter(uint32_t command, const Snapshot& before,
                  const PixelBuffer* output, const GuardedBuffer* guarded) {
    const Snapshot after = Take();
    const std::string name = "command " + std::to_string(command) + ": ";
    if (guarded != nullptr) {
      const std::string damage = guarded->Damage();
      if (!damage.empty()) {
        Problem(name + "output " + damage);
      }
      const PixelBuffer& b = *guarded->buffer();
      if (output->data != b.data || output->rowBytes != b.rowBytes ||
          output->width != b.width || output->height != b.height) {
        Problem(name + "the output's buffer record was changed");
      }
    }
    // Finds writes into the source's guards and gaps. Writes to its pixels are no damage to
    // GuardedBuffer and need the comparison below.
    const std::string sourceDamage = source_->Damage();
    if (!sourceDamage.empty()) {
      Problem(name + "source " + sourceDamage);
    }
    if (!SamePictures(source_->Pixels(), sourcePixels_)) {
      Problem(name + "the source's pixels were changed");
    }
    if (after.records != before.records) {
      Problem(name + "a parameter record was changed");
    }
    // Start-up and shut-down are left out because the global-data handle in this record may change
    // there; in every other command the whole record must stay as it was.
    if (command != CMD_STARTUP && command != CMD_SHUTDOWN &&
        after.in != before.in) {
      Problem(name + "HostCallInput was changed");
    }
    // strnlen returns the full size only when no zero byte lies within the field.
    if (strnlen(out.message, HOST_MESSAGE_SIZE) == HOST_MESSAGE_SIZE) {
      Problem(name + "the message has no end");
    }
    if (suitesHeld_ != 0) {
      Problem(name + "a suite is still held after the command");
      // Cleared so that one forgotten release is reported once and not again after every later
      // command.
      suitesHeld_ = 0;
    }
  }

  // ---- Interaction ----------------------------------------------------------

  static int32_t AddParam(EffectRef effect, int32_t index,
                          const HostParam* param) {
    Host& h = H();
    // Only -1 is accepted as the index. Calls refused here do not count towards refuseAdd.
    if (effect != reinterpret_cast<EffectRef>(&h) || index != -1 ||
        param == nullptr) {
      h.Problem("add parameter with a wrong effect, index or record");
      return -1;
    }
    // The count is at least 1 when compared, so a refuseAdd of 0 never matches.
    if (++h.addCalls_ == h.behaviour.refuseAdd) {
      return h.behaviour.refuseAddCode;
    }
    if (strnlen(param->label, HOST_LABEL_SIZE) == HOST_LABEL_SIZE) {
      h.Problem("a parameter's label has no end");
    }
    // Copied, so the effect may reuse one record for all its parameters.
    h.added_.push_back(*param);
    return 0;
  }

  static int32_t CreateStringTable(void** slot, int32_t) {
    Host& h = H();
    // The slot works both ways: it comes in pointing to the descriptor and leaves pointing to the
    // table. The descriptor must be read before the slot is overwritten.
    const auto* descriptor = static_cast<const StringTableDescriptor*>(*slot);
    auto table = std::make_unique<Table>();
    for (uint64_t i = 0; i < descriptor->entryCount; ++i) {
      const char* text = descriptor->entries[i].text;
      if (text == nullptr) {
        break;
      }
      // Keeps what follows the first equals sign: "7=Tilt" is stored as "Tilt". A text without one
      // is kept whole.
      const char* equals = std::strchr(text, '=');
      table->texts.emplace_back(equals != nullptr ? equals + 1 : text);
      // Entry 2 becomes 300 x's, a space and "2", 302 characters in all, which tries the bounds of
      // every field the text is put into.
      if (h.behaviour.longTexts) {
        table->texts.back() =
            std::string(300, 'x') + " " + std::to_string(i);  // no directives
      }
    }
    const int32_t result = h.behaviour.createTableResult;
    // With kTable even a failing create leaves a real table, which counts in LiveTables() until it
    // is disposed. kDescriptor leaves the slot as it came. The address is stored before the move,
    // as the move empties table.
    if (result == 0 || h.behaviour.createLeaves == TableLeft::kTable) {
      *slot = table.get();
      h.tables_.push_back(std::move(table));
    } else if (h.behaviour.createLeaves == TableLeft::kNull) {
      *slot = nullptr;
    }
    return result;
  }

  // Compares addresses only and never follows the reference, so a descriptor or any other pointer
  // can be looked up. Disposed tables are still found; the callers check their mark.
  Table* FindTable(const void* reference) {
    for (auto& t : tables_) {
      if (t.get() == reference) {
        return t.get();
      }
    }
    return nullptr;
  }

  // The index counts from 0, and one out of range gives an empty text without a problem. The
  // returned pointer stays valid as long as the host, since tables are neither changed nor erased
  // after their creation.
  static const char* LookupString(void* table, int32_t index, int32_t,
                                  int32_t) {
    Host& h = H();
    Table* found = h.FindTable(table);
    if (found == nullptr || found->disposed) {
      h.Problem("lookup in a table that is not open");
      return "";
    }
    if (index < 0 || static_cast<size_t>(index) >= found->texts.size()) {
      return "";
    }
    return found->texts[static_cast<size_t>(index)].c_str();
  }

  static int32_t DisposeStringTable(void** slot) {
    Host& h = H();
    Table* found = h.FindTable(*slot);
    if (found == nullptr || found->disposed) {
      h.Problem("dispose of a table that is not open");
      return -1;
    }
    // Marked but kept, so a second dispose or a late lookup is recognised instead of touching
    // freed memory.
    found->disposed = true;
    *slot = nullptr;
    return 0;
  }

  // ---- Utilities
  // --------------------------------------------------------------

  static Host* From(EffectRef effect) {
    // The reference is compared before any use, so a foreign one is never followed. Callers answer
    // null with -1.
    Host* h = reinterpret_cast<Host*>(effect);
    if (h != Current()) {
      Current()->Problem("a callback got a foreign effect reference");
      return nullptr;
    }
    return h;
  }

  // Mixes position, radii and area into one hash, so a changed argument almost surely changes the
  // colour, while equal calls agree whatever the thread or row order. The casts make negative
  // coordinates well defined, and v | 1 keeps the first channel from being 0.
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
    ++h->samples_;
    // The source must be the host's own layer record; a copy of it with the same contents is
    // refused.
    if (block == nullptr || pixel == nullptr ||
        block->source != &h->records_[PARAM_INPUT].layer) {
      h->Problem("sample without a block, a pixel or the layer as source");
      return -1;
    }
    // Point sampling needs both radii and the area at 0. Otherwise, read as 16.16, radii run from
    // 0.5 to 8 and the area from 1 to 256, matching boxes of 1 x 1 up to 16 x 16. One zero radius
    // beside a non-zero one is reported. A breach is only recorded; the sample is still answered.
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
        // The pixel keeps whatever the effect put there before the call, so an effect that reads
        // an unset pixel gives itself away.
        break;
    }
    return h->behaviour.sampleResult;
  }

  static bool IsOutput(Host* h, const PixelBuffer* b) {
    return h->output_ != nullptr && b == h->output_->buffer();
  }

  // rowBytes is negative for bottom-up rows, so the offset is computed signed and wide. With
  // rowBytes = -28, x = 3 and y = 2 it is -56 + 12 = -44 bytes from data.
  static PixelARGB8* PixelAt(const PixelBuffer& b, int32_t x, int32_t y) {
    return reinterpret_cast<PixelARGB8*>(static_cast<uint8_t*>(b.data) +
                                         static_cast<std::ptrdiff_t>(y) *
                                             b.rowBytes +
                                         static_cast<std::ptrdiff_t>(x) * 4);
  }

  // Accepts only the whole-layer form, with both rectangles null.
  static int32_t Copy(EffectRef effect, const PixelBuffer* source,
                      PixelBuffer* destination, const ExtentRect* sourceRect,
                      const ExtentRect* destinationRect) {
    Host* h = From(effect);
    if (h == nullptr) {
      return -1;
    }
    ++h->copies_;
    if (source != &h->records_[PARAM_INPUT].layer ||
        !IsOutput(h, destination) || sourceRect != nullptr ||
        destinationRect != nullptr) {
      h->Problem("copy of something but the layer into the output");
      return -1;
    }
    // Only the common part is copied; output pixels beyond the layer keep their old values.
    const int32_t width = std::min(source->width, destination->width);
    const int32_t height = std::min(source->height, destination->height);
    for (int32_t y = 0; y < height; ++y) {
      for (int32_t x = 0; x < width; ++x) {
        // Pixel by pixel, so the host itself never writes into a gap and causes damage the effect
        // would be blamed for.
        std::memcpy(PixelAt(*destination, x, y), PixelAt(*source, x, y), 4);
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
    ++h->fills_;
    if (!IsOutput(h, destination)) {
      h->Problem("fill of something but the output");
      return -1;
    }
    // Cut to the output: the rectangle {-5, 2, 100, 4} on a 10 x 8 buffer becomes {0, 2, 10, 4},
    // 20 pixels. If nothing is left, the loops do not run.
    ExtentRect r{0, 0, destination->width, destination->height};
    if (rect != nullptr) {
      r = ExtentRect{std::max(r.left, rect->left), std::max(r.top, rect->top),
                     std::min(r.right, rect->right),
                     std::min(r.bottom, rect->bottom)};
    }
    const PixelARGB8 value =
        colour != nullptr ? *colour : h->behaviour.fillColour;
    for (int32_t y = r.top; y < r.bottom; ++y) {
      for (int32_t x = r.left; x < r.right; ++x) {
        *PixelAt(*destination, x, y) = value;
      }
    }
    return h->behaviour.fillResult;
  }

  // Rows cut to the destination, in the order the behaviour asks for.
  static int32_t Iterate(const HostCallInput* in, int32_t, int32_t,
                         const PixelBuffer* source, const ExtentRect* area,
                         void* refcon, RowFunction row,
                         PixelBuffer* destination) {
    Host* h = in != nullptr ? From(in->effectRef) : nullptr;
    if (h == nullptr) {
      return -1;
    }
    ++h->iterations_;
    // in must be the very record the host passed to EffectMain, not a copy.
    if (in != &h->in || source != nullptr || area == nullptr ||
        row == nullptr || !IsOutput(h, destination)) {
      h->Problem("iterate with foreign records, a source or no area");
      return -1;
    }
    const ExtentRect r{std::max(0, area->left), std::max(0, area->top),
                       std::min(destination->width, area->right),
                       std::min(destination->height, area->bottom)};
    // Must come before the vector below, where a negative height would turn into a huge size. The
    // row function is not called at all, yet iterateResult is still returned.
    if (r.right <= r.left || r.bottom <= r.top) {
      return h->behaviour.iterateResult;
    }
    std::vector<int32_t> rows(static_cast<size_t>(r.bottom - r.top));
    std::iota(rows.begin(), rows.end(), r.top);
    // The seed makes a shuffled order repeatable, so a failing one can be run again.
    std::mt19937 random(h->behaviour.seed);
    switch (h->behaviour.order) {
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
    // Indexed by the row's place in the area, not by when it ran. Each row belongs to one worker,
    // so no two threads write the same element and no lock is needed.
    std::vector<int32_t> results(rows.size(), 0);
    // Deals rows out by stride: with 3 workers and 7 rows, worker 0 takes entries 0, 3 and 6,
    // worker 1 takes 1 and 4, and worker 2 takes 2 and 5.
    const auto run = [&](size_t first, size_t step) {
      for (size_t i = first; i < rows.size(); i += step) {
        const int32_t y = rows[i];
        for (int32_t x = r.left; x < r.right; ++x) {
          // Counts calls of the row function, one per pixel: an area 5 wide and 3 high adds 15.
          ++h->rows_;
          const int32_t result =
              row(refcon, x, y, nullptr, PixelAt(*destination, x, y));
          // Keeps the first error of each row and goes on, so an error does not stop the remaining
          // pixels.
          if (result != 0 && results[static_cast<size_t>(y - r.top)] == 0) {
            results[static_cast<size_t>(y - r.top)] = result;
          }
        }
      }
    };
    if (h->behaviour.order == IterateOrder::kThreads) {
      // At least one, because the count is also the step and a step of 0 would never end. Workers
      // beyond the number of rows find nothing to do.
      const size_t count =
          static_cast<size_t>(std::max(1, h->behaviour.threads));
      std::vector<std::thread> workers;
      for (size_t t = 0; t < count; ++t) {
        workers.emplace_back(run, t, count);
      }
      // All must have finished before results is read and before refcon, which the effect owns,
      // can go away.
      for (std::thread& worker : workers) {
        worker.join();
      }
    } else {
      run(0, 1);
    }
    // The error of the topmost failing row wins, whatever order the rows ran in, so the answer
    // does not depend on timing.
    for (const int32_t result : results) {
      if (result != 0) {
        return result;
      }
    }
    return h->behaviour.iterateResult;
  }

  static HostHandle NewHandle(uint64_t size) {
    Host& h = H();
    // The size limit also keeps size + 7 below from overflowing.
    if (h.behaviour.failNewHandle || size > kMaxHandleSize) {
      return nullptr;
    }
    auto handle = std::make_unique<Handle>();
    // Zeroed, rounded up to whole words, plus one: 20 bytes take 27 / 8 + 1 = 4 words. The extra
    // word gives a request for 0 bytes a real block too.
    handle->storage.assign(static_cast<size_t>(size + 7) / 8 + 1, 0);
    handle->block = handle->storage.data();
    // Taken before the move below, after which the local pointer is empty.
    HostHandle result = &handle->block;
    h.handles_.push_back(std::move(handle));
    return result;
  }

  static void DisposeHandle(HostHandle handle) {
    Host& h = H();
    for (auto& held : h.handles_) {
      // Compares addresses without following the handle, so a null or invented one ends in the
      // problem at the bottom.
      if (&held->block == handle) {
        if (held->disposed) {
          h.Problem("a handle was disposed twice");
        }
        held->disposed = true;
        return;
      }
    }
    h.Problem("dispose of a handle the host never gave out");
  }

  // Bounded by the field written: the message, or a parameter's label.
  static size_t Capacity(const char* destination) {
    // A destination inside the message gets the room left to its end: 10 bytes in,
    // HOST_MESSAGE_SIZE - 10. Anything else is taken for the start of a label.
    Host& h = H();
    const char* begin = h.out.message;
    const char* end = begin + HOST_MESSAGE_SIZE;
    // std::less orders pointers into unrelated objects, for which the plain < gives no guaranteed
    // answer.
    if (!std::less<const char*>()(destination, begin) &&
        std::less<const char*>()(destination, end)) {
      return static_cast<size_t>(end - destination);
    }
    return HOST_LABEL_SIZE;
  }

  // The result is the length the full text would have had, so after a cut it is larger than what
  // was stored.
  static int32_t Sprintf(char* destination, const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    const int n =
        std::vsnprintf(destination, Capacity(destination), format, arguments);
    va_end(arguments);
    return n;
  }

  // Cuts the text to the field and still ends it with a zero byte.
  static char* Strcpy(char* destination, const char* source) {
    std::snprintf(destination, Capacity(destination), "%s", source);
    return destination;
  }

  // ---- Suites
  // -----------------------------------------------------------------

  static int32_t VectorFlag(uint8_t* flag) {
    // The flag is written even when vectorResult is an error, so an effect that ignores the code
    // acts on a value it should not use.
    Host& h = H();
    *flag = h.behaviour.vectorFlag;
    return h.behaviour.vectorResult;
  }

  static int32_t Acquire(const char* name, uint32_t version,
                         const void** suite) {
    Host& h = H();
    // Static, so a suite pointer stays valid after its release and after the host is gone.
    static const CpuDataSuite1 kAnswering{nullptr, nullptr, VectorFlag};
    static const CpuDataSuite1 kWithout{nullptr, nullptr, nullptr};
    // Any other suite is not delivered: the slot stays untouched and nothing counts as held.
    if (std::strcmp(name, CPU_DATA_SUITE_NAME) != 0 ||
        version != CPU_DATA_SUITE_VERSION) {
      return h.behaviour.acquireResult;
    }
    // Delivery and count do not depend on acquireResult: a suite can arrive together with an error
    // and must then still be released, and kMissing can answer 0 without delivering anything.
    switch (h.behaviour.suite) {
      case SuiteMode::kAnswer:
        *suite = &kAnswering;
        ++h.suitesHeld_;
        break;
      case SuiteMode::kNoOperation:
        *suite = &kWithout;
        ++h.suitesHeld_;
        break;
      case SuiteMode::kMissing:
      case SuiteMode::kNoBroker:
        break;
    }
    return h.behaviour.acquireResult;
  }

  static int32_t Release(const char*, uint32_t) {
    Host& h = H();
    // Keeps the count from going negative, which would hide a later suite that was not released.
    if (h.suitesHeld_ == 0) {
      h.Problem("release of a suite that is not held");
    } else {
      --h.suitesHeld_;
    }
    return h.behaviour.releaseResult;
  }

  Host* previous_;
  HostInteraction interaction_{};
  HostUtilities utilities_{};
  SuiteBroker broker_{};
  std::array<HostParam, PARAM_COUNT> records_{};
  std::array<HostParam*, PARAM_COUNT> params_{};
  std::unique_ptr<GuardedBuffer> source_;
  std::vector<PixelARGB8> sourcePixels_;
  // Declared after source_, so it is destroyed before the buffer it samples.
  std::unique_ptr<standin::SourceSampler> sampler_;
  // Borrowed from the caller of Render() and null at all other times.
  GuardedBuffer* output_ = nullptr;
  HostHandle globalData_ = nullptr;
  bool started_ = false;
  bool frameSet_ = false;
  // Only the fields ResetRecords() copies back matter; the pointers in it are never used again.
  HostCallInput frameIn_{};

  std::vector<std::unique_ptr<Handle>> handles_;
  std::vector<std::unique_ptr<Table>> tables_;
  std::vector<HostParam> added_;
  int addCalls_ = 0;
  int suitesHeld_ = 0;
  // Atomic, as are the row calls below, because iterate workers raise them together. The plain
  // counters beside them belong to calls made from the command's own thread.
  std::atomic<int64_t> samples_{0};
  std::atomic<int64_t> rows_{0};
  int iterations_ = 0;
  int fills_ = 0;
  int copies_ = 0;
  std::mutex problemMutex_;
  std::vector<std::string> problems_;
};

// One frame the way a host runs it: prepare, allocate the output the
// effect asked for (refused above maxSide on either side), hand its origin
// back and render into it.
struct FrameResult {
  int32_t prepareCode = 0;
  int32_t renderCode = 0;
  // True once CMD_RENDER was sent, even if it failed. While it is false, renderCode's 0 means
  // nothing.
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
  // Keeps a wrong size answer from turning into a huge allocation.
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
  // An empty or refused size is no error here: the caller sees prepareCode 0, rendered false and
  // the size the effect asked for.
  if (result.width <= 0 || result.height <= 0 ||
      result.width > layout.maxSide || result.height > layout.maxSide) {
    return result;
  }
  // For a 100 x 60 output with origin (10, 5) the hint set below is {-10, -5, 90, 55}, which the
  // origin moves to {0, 0, 100, 60}.
  GuardedBuffer output(
      BufferShape{result.width, result.height, layout.gapBytes, layout.order},
      PixelARGB8{0x77, 0x66, 0x55, 0x44});
  // Moved by the origin, the extent hint is the whole buffer.
  output.buffer()->extentHint =
      ExtentRect{-result.originX, -result.originY,
                 result.width - result.originX, result.height - result.originY};
  result.renderCode = host.Render(output, result.originX, result.originY);
  result.rendered = true;
  // Read whatever renderCode says, so a test can also look at what a failed render left behind.
  result.pixels = output.Pixels();
  return result;
}

}  // namespace hostile
