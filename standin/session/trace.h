// A record of every call between the host and the effect during a run, for
// people debugging an effect. One line per call; fields are separated by one
// space and are decimal integers unless said otherwise:
//
//   C <cmd> <result> <outWidth> <outHeight> <originX> <originY> <flags> <msg>
//       after each command: its number and result, then the HostCallOutput
//       fields after the call (flags as 8 lower-case hex digits) and, as the
//       rest of the line, the message text when the show-message flag is
//       set, else "-". In the message a backslash is written as \\, a line
//       break as \n, a carriage return as \r, a tab as \t and any other
//       control byte as \xHH.
//   I <left> <top> <right> <bottom> <progressFinal>
//       each iterate call: its area as passed (the whole destination when
//       the area is null) and its final progress value.
//   F <A> <R> <G> <B>   each fill with a colour; "F -" for a null colour.
//   K                   each copy.
//   S <y> <xFixed> <yFixed> <xRadius> <yRadius> <area> <A> <R> <G> <B>
//       each sample call: the row being iterated ("-" outside an iterate),
//       the 16.16 position, the block's radii and area, and the pixel the
//       host returned ("-" for a field that was not passed).
//   O <y> <pixels>
//       after each render, one line per output row in order: the row's
//       pixels as 8 lower-case hex digits each (AARRGGBB), not separated,
//       exactly as the effect left them.
//
// The record does not depend on how many threads run the rows: the lines
// of calls made inside a row function are kept per row and written in
// increasing row order (in call order within a row), each row as soon as
// every row above it is done. Calls outside row functions are written as
// they happen.
#pragma once

#include <cstdint>
#include <mutex>
#include <ostream>
#include <string>
#include <string_view>

#include "host/effect_api.h"

namespace standin {

class Trace {
 public:
  // Writes to out, which must outlive the trace.
  explicit Trace(std::ostream& out);

  Trace(const Trace&) = delete;
  Trace& operator=(const Trace&) = delete;

  // The lines the host writes itself.
  void Command(uint32_t command, int32_t result, const HostCallOutput& out);
  void Output(const PixelBuffer& buffer);

  // Writes a finished line (without its line break): into the record of
  // the row this thread is running, or else straight to the stream.
  void Line(std::string_view line);

  // Whole lines, straight to the stream, from any thread.
  void Write(std::string_view text);

  // Flushes; false when anything failed to reach the stream.
  bool Finish();

 private:
  std::ostream& out_;
  std::mutex mutex_;
};

// The host's utility callbacks as a traced run hands them out: each calls
// the host's own and writes its line to the trace in the effect's settings
// (none when it has no trace).
const HostUtilities& TracedUtilityCallbacks();

// The message text as a C line shows it.
std::string EscapeTraceText(std::string_view text);

}  // namespace standin
