/*
 * Wraps four host callbacks (sample, copy, fill and iterate) so that each call still reaches the
 * host's own function and also leaves a text line in the trace found through the effect's
 * settings. Iterate gets its row function swapped for one that points a thread-local at the
 * current row's record, so lines made on that thread collect there instead of reaching the stream.
 * A per-iterate object releases finished rows in order under its own mutex, and the trace's mutex
 * guards the stream. An iterate started inside a row hands its text to that row once it ends.
 */
#include "standin/session/trace.h"

#include <charconv>
#include <map>
#include <utility>

#include "standin/services/callbacks.h"
#include "standin/services/pixels.h"
#include "standin/state/host_effect.h"

namespace standin {
namespace {

// ---- Lines ------------------------------------------------------------------

class LineText {
 public:
  explicit LineText(char kind) { text_.push_back(kind); }

  LineText& Number(int64_t value) {
    // The longest int64_t, the minimum value, takes 20 characters with its sign, so to_chars
    // cannot run out of room and its error code needs no check.
    char digits[24];
    const auto end =
        std::to_chars(std::begin(digits), std::end(digits), value).ptr;
    text_.push_back(' ');
    text_.append(digits, end);
    return *this;
  }
  LineText& Word(std::string_view word) {
    text_.push_back(' ');
    text_.append(word);
    return *this;
  }
  LineText& Hex(uint32_t value, int digits) {
    text_.push_back(' ');
    AppendHex(text_, value, digits);
    return *this;
  }
  LineText& Pixel(const PixelARGB8& p) {
    return Number(p.alpha).Number(p.red).Number(p.green).Number(p.blue);
  }
  const std::string& text() const { return text_; }

  // Takes four bits at a time from the top, so leading zeros are kept: 27 with 2 digits gives 1,
  // then b. More than 8 digits would shift a 32-bit value by 32 or more, which is undefined.
  static void AppendHex(std::string& text, uint32_t value, int digits) {
    static constexpr char kDigits[] = "0123456789abcdef";
    for (int shift = 4 * (digits - 1); shift >= 0; shift -= 4) {
      text.push_back(kDigits[(value >> shift) & 0xF]);
    }
  }

 private:
  std::string text_;
};

// ---- Rows -------------------------------------------------------------------

// The lines of one row of an iterate, kept until the rows above are done.
struct RowLines {
  int32_t y = 0;
  std::string text;
  // Pixels finished so far in this row, compared with the run's width to tell when the row is
  // complete.
  int64_t calls = 0;
  bool done = false;
};

// The row this thread is running inside a traced iterate, if any.
thread_local RowLines* t_row = nullptr;

// Makes a row this thread's current one for its lifetime.
class RowScope {
 public:
  // Saving the previous pointer lets scopes nest: when an inner iterate's row ends on this thread,
  // lines go to the outer row again.
  explicit RowScope(RowLines& lines) : outer_(std::exchange(t_row, &lines)) {}
  ~RowScope() { t_row = outer_; }
  RowScope(const RowScope&) = delete;
  RowScope& operator=(const RowScope&) = delete;

 private:
  RowLines* const outer_;
};

// One traced iterate: the refcon its row function receives.
class TracedIteration {
 public:
  TracedIteration(Trace& trace, void* refcon, RowFunction row, int32_t top,
                  int64_t width)
      : trace_(trace),
        refcon_(refcon),
        row_(row),
        width_(width),
        parent_(t_row),
        next_(top) {}
  TracedIteration(const TracedIteration&) = delete;
  TracedIteration& operator=(const TracedIteration&) = delete;

  // The row function runs without the mutex, so rows can proceed in parallel. The reference from
  // Begin stays valid meanwhile because inserting or erasing other std::map entries does not move
  // this one.
  static int32_t Row(void* refcon, int32_t x, int32_t y, PixelARGB8* source,
                     PixelARGB8* destination) {
    auto& self = *static_cast<TracedIteration*>(refcon);
    RowLines& lines = self.Begin(y);
    int32_t result = 0;
    {
      // This scope must close before End, which may erase the record; otherwise t_row would be
      // left pointing at freed memory.
      const RowScope scope(lines);
      result = self.row_(self.refcon_, x, y, source, destination);
    }
    self.End(lines, result);
    return result;
  }

  // Writes every row still kept, in row order.
  void Finish() {
    // Rows remain here when one above them never completed, for instance after a failure stopped
    // the iterate early. The map's key order keeps them increasing.
    const std::lock_guard lock(mutex_);
    for (auto& [y, lines] : pending_) {
      Emit(lines.text);
    }
    pending_.clear();
    // Runs on the thread that started the iterate, the same one whose t_row became parent_, so the
    // outer row's text is appended by its own thread.
    if (parent_ != nullptr) {
      parent_->text += collected_;
    }
  }

 private:
  RowLines& Begin(int32_t y) {
    const std::lock_guard lock(mutex_);
    RowLines& lines = pending_[y];
    lines.y = y;
    return lines;
  }

  void End(RowLines& lines, int32_t result) {
    const std::lock_guard lock(mutex_);
    // With rows starting at 0, row 1 finishing first stays pending because next_ is 0. When row 0
    // finishes, the loop writes both and next_ becomes 2.
    ++lines.calls;
    // A row ends after its last pixel, or early with a failure.
    lines.done = lines.calls >= width_ || result != 0;
    while (!pending_.empty() && pending_.begin()->first == next_ &&
           pending_.begin()->second.done) {
      Emit(pending_.begin()->second.text);
      pending_.erase(pending_.begin());
      ++next_;
    }
  }

  // Rows of an iterate started inside another row go with that row.
  void Emit(const std::string& text) {
    // Called with mutex_ held. Nested text goes to collected_, which that mutex guards, because
    // End may run on a different thread from the one that owns the parent row.
    if (parent_ != nullptr) {
      collected_ += text;
    } else {
      trace_.Write(text);
    }
  }

  Trace& trace_;
  void* const refcon_;
  const RowFunction row_;
  const int64_t width_;
  RowLines* const parent_;
  std::mutex mutex_;
  std::map<int32_t, RowLines> pending_;
  // The lowest row not yet written; it starts at the top of the clipped area, not of the area as
  // passed.
  int32_t next_;
  std::string collected_;
};

// The area an iterate runs over, as the host cuts it; empty if none.
ExtentRect RunArea(const ExtentRect* area, const PixelBuffer* source,
                   const PixelBuffer* destination) {
  // A null source is allowed and simply does not narrow the area, whereas one that is given but
  // unusable makes it empty.
  if (!IsUsable(destination) || (source != nullptr && !IsUsable(source))) {
    return {};
  }
  std::optional<ExtentRect> cut = ClipToBuffer(area, *destination);
  if (cut && source != nullptr) {
    const ExtentRect inside = *cut;
    cut = ClipToBuffer(&inside, *source);
  }
  return cut.value_or(ExtentRect{});
}

// ---- Traced callbacks -------------------------------------------------------

Trace* TraceOf(EffectRef effect) {
  return effect != nullptr ? effect->settings.trace.get() : nullptr;
}

const HostUtilities& Host() { return UtilityCallbacks(); }

int32_t TracedSample(EffectRef effect, int32_t xFixed, int32_t yFixed,
                     const SamplingBlock* block, PixelARGB8* pixel) {
  const int32_t result = Host().sample(effect, xFixed, yFixed, block, pixel);
  if (Trace* trace = TraceOf(effect)) {
    LineText line('S');
    // Inside nested iterates this is the innermost row's number.
    if (t_row != nullptr) {
      line.Number(t_row->y);
    } else {
      line.Word("-");
    }
    line.Number(xFixed).Number(yFixed);
    if (block != nullptr) {
      line.Number(block->xRadius).Number(block->yRadius).Number(block->area);
    } else {
      // One dash per missing field keeps the later fields at the same positions in the line.
      line.Word("- - -");
    }
    if (pixel != nullptr) {
      line.Pixel(*pixel);
    } else {
      line.Word("- - - -");
    }
    trace->Line(line.text());
  }
  return result;
}

int32_t TracedCopy(EffectRef effect, const PixelBuffer* source,
                   PixelBuffer* destination, const ExtentRect* sourceRect,
                   const ExtentRect* destinationRect) {
  const int32_t result =
      Host().copy(effect, source, destination, sourceRect, destinationRect);
  if (Trace* trace = TraceOf(effect)) {
    trace->Line("K");
  }
  return result;
}

int32_t TracedFill(EffectRef effect, const PixelARGB8* colour,
                   const ExtentRect* rect, PixelBuffer* destination) {
  const int32_t result = Host().fill(effect, colour, rect, destination);
  if (Trace* trace = TraceOf(effect)) {
    LineText line('F');
    if (colour != nullptr) {
      line.Pixel(*colour);
    } else {
      line.Word("-");
    }
    trace->Line(line.text());
  }
  return result;
}

int32_t TracedIterate(const HostCallInput* in, int32_t progressBase,
                      int32_t progressFinal, const PixelBuffer* source,
                      const ExtentRect* area, void* refcon, RowFunction row,
                      PixelBuffer* destination) {
  Trace* trace = in != nullptr ? TraceOf(in->effectRef) : nullptr;
  // A null row function is passed on unchanged. Wrapping it would show the host a non-null
  // function, and Row would then call through null.
  if (trace == nullptr || row == nullptr) {
    return Host().iterate(in, progressBase, progressFinal, source, area, refcon,
                          row, destination);
  }
  ExtentRect shown{};
  if (area != nullptr) {
    shown = *area;
  } else if (destination != nullptr) {
    shown = {0, 0, destination->width, destination->height};
  }
  // Written before the host runs, so this line precedes those of the iterate's own rows.
  trace->Line(LineText('I')
                  .Number(shown.left)
                  .Number(shown.top)
                  .Number(shown.right)
                  .Number(shown.bottom)
                  .Number(progressFinal)
                  .text());
  // Top and width must match the rows and columns the host really visits: with a width of 6, a row
  // counts as done at its sixth call. Too large a width would hold rows back until Finish.
  const ExtentRect run = RunArea(area, source, destination);
  TracedIteration iteration(*trace, refcon, row, run.top,
                            int64_t{run.right} - run.left);
  const int32_t result =
      Host().iterate(in, progressBase, progressFinal, source, area, &iteration,
                     TracedIteration::Row, destination);
  // The iteration is a local whose address the host received, so no row may still be running once
  // iterate has returned.
  iteration.Finish();
  return result;
}

}  // namespace

Trace::Trace(std::ostream& out) : out_(out) {}

void Trace::Write(std::string_view text) {
  const std::lock_guard lock(mutex_);
  out_.write(text.data(), static_cast<std::streamsize>(text.size()));
}

void Trace::Line(std::string_view line) {
  // No lock is taken for the row's text, so the calls of a single row must not run on two threads
  // at once.
  if (t_row != nullptr) {
    t_row->text.append(line);
    t_row->text.push_back('\n');
    return;
  }
  // The break is joined on first so that line and break go out under a single lock, with no other
  // thread's text between them.
  std::string text(line);
  text.push_back('\n');
  Write(text);
}

void Trace::Command(uint32_t command, int32_t result,
                    const HostCallOutput& out) {
  LineText line('C');
  line.Number(command)
      .Number(result)
      .Number(out.width)
      .Number(out.height)
      .Number(out.originX)
      .Number(out.originY)
      .Hex(out.flags, 8);
  if ((out.flags & OUT_FLAG_SHOW_MESSAGE) != 0) {
    // The scan stops at the array's size, so a message that fills it without a terminator is not
    // read past its end.
    size_t length = 0;
    while (length < HOST_MESSAGE_SIZE && out.message[length] != '\0') {
      ++length;
    }
    line.Word(EscapeTraceText(std::string_view(out.message, length)));
  } else {
    line.Word("-");
  }
  Line(line.text());
}

void Trace::Output(const PixelBuffer& buffer) {
  if (!IsUsable(&buffer)) {
    return;
  }
  std::string text;
  for (int32_t y = 0; y < buffer.height; ++y) {
    text = LineText('O').Number(y).text();
    text.push_back(' ');
    const PixelARGB8* row = PixelAt(buffer, 0, y);
    for (int32_t x = 0; x < buffer.width; ++x) {
      const PixelARGB8& p = row[x];
      // Alpha is widened to unsigned before the shift, since a promoted int would overflow at 255
      // << 24. Alpha 255, red 16, green 0, blue 1 gives ff100001.
      LineText::AppendHex(text,
                          (uint32_t{p.alpha} << 24) | (uint32_t{p.red} << 16) |
                              (uint32_t{p.green} << 8) | p.blue,
                          8);
    }
    text.push_back('\n');
    Write(text);
  }
}

bool Trace::Finish() {
  const std::lock_guard lock(mutex_);
  // Stream error bits persist until cleared, so the result also covers writes that failed long
  // before this flush.
  out_.flush();
  return static_cast<bool>(out_);
}

std::string EscapeTraceText(std::string_view text) {
  std::string escaped;
  for (const char c : text) {
    // Where char is signed, bytes from 0x80 up would be negative and pass the test for control
    // bytes; as unsigned they are copied through unchanged.
    const auto byte = static_cast<unsigned char>(c);
    switch (c) {
      case '\\':
        escaped += "\\\\";
        break;
      case '\n':
        escaped += "\\n";
        break;
      case '\r':
        escaped += "\\r";
        break;
      case '\t':
        escaped += "\\t";
        break;
      default:
        if (byte < 0x20 || byte == 0x7F) {
          escaped += "\\x";
          LineText::AppendHex(escaped, byte, 2);
        } else {
          escaped.push_back(c);
        }
    }
  }
  return escaped;
}

const HostUtilities& TracedUtilityCallbacks() {
  static const HostUtilities kTraced = [] {
    // Starts from a copy of the host's table, so entries not replaced below remain the host's own.
    // The static is built once, even with concurrent first calls, and the returned reference stays
    // valid.
    HostUtilities table = UtilityCallbacks();
    table.sample = TracedSample;
    table.copy = TracedCopy;
    table.fill = TracedFill;
    table.iterate = TracedIterate;
    return table;
  }();
  return kTraced;
}

}  // namespace standin
