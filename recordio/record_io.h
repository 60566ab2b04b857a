// The record I/O layer's state of one run: the unit table and its buffers, the traceback's frames,
// standard error's progress flag, the UTF-8 edges, where console lines come from, and the files it
// works on. One object per run, owned by the run's own object (`main`'s,
// or a test's) and passed to every statement and every open and close; each part is worked by the
// file named beside it. Large (the units' blocks): keep it in static storage or on the heap.
#pragma once

#include <csignal>
#include <cstddef>
#include <cstdint>

#include "recordio/file_system.h"
#include "recordio/platform.h"
#include "recordio/progress_display.h"
#include "recordio/unit.h"
#include "recordio/utf8_edges.h"

namespace roadtrk {

// The program connects at most four units at once: the two console units, 10 and 20.
inline constexpr std::size_t kUnitSlots = 6;
// The deepest traceback shown; deeper work is counted, not named.
inline constexpr int kMaxTraceFrames = 16;

struct RecordIo {
  // The unit table (units.cpp). The number each slot is connected to lies beside the others: a
  // unit is looked up for every statement, and the slots themselves lie far apart (each holds two
  // blocks).
  Unit units[kUnitSlots];
  std::int64_t slotNumbers[kUnitSlots] = {kFreeSlot, kFreeSlot, kFreeSlot,
                                          kFreeSlot, kFreeSlot, kFreeSlot};
  // The size of each system read of input, taken by a unit when it connects (tests shrink it to
  // make records straddle blocks).
  std::size_t readSize = kInputBlock;
  // Where standard input's lines come from while a line editor owns the terminal
  // (record_input.cpp); none: the system.
  ConsoleLines consoleLines;
  // The console output's UTF-8 form, in UTF-8 mode (record_output.cpp).
  char consoleText[4 * kOutputBlock];

  // The traceback: names of the work in progress, innermost last (failure.cpp).
  const char* frames[kMaxTraceFrames] = {};
  int frameDepth = 0;
  // The progress line on standard error; cleared by the console-event handler too (failure.cpp).
  ProgressDisplay progress;

  Utf8Edges edges;
  // The files the run opens, reads and writes: the system's unless a test gives others.
  SystemFiles systemFiles;
  FileSystem* files = &systemFiles;
};

}  // namespace roadtrk
