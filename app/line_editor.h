// The name prompts on a terminal: line editing, history and Tab completion of file names. Only
// what the terminal shows changes: the run reads the line as it would have read it typed without
// an editor, and writes the same bytes.
#pragma once

#include <memory>
#include <string_view>

#include "recordio/unit.h"

namespace roadtrk {

class LineEditor {
 public:
  // Makes itself the source of the console's `lines` when standard input and output are both
  // terminals and the system has an editor; otherwise nothing changes.
  explicit LineEditor(ConsoleLines& lines);
  ~LineEditor();
  LineEditor(const LineEditor&) = delete;
  LineEditor& operator=(const LineEditor&) = delete;

  bool on() const { return state_ != nullptr; }

  // What the editor shows before the next line, and again whenever it redraws the line: the
  // prompt's bytes as the console would get them. False when the editor cannot show them as they
  // are (characters outside the locale's set): the caller then writes them before the line, and
  // the editor shows no prompt of its own.
  bool setPrompt(std::string_view prompt);

  struct State;  // the editor's own, in its implementation

 private:
  std::unique_ptr<State> state_;
  ConsoleLines* lines_;
};

}  // namespace roadtrk
