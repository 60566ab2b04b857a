#include <histedit.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "app/line_editor.h"
#include "recordio/platform.h"

namespace roadtrk {

struct LineEditor::State {
  EditLine* editor = nullptr;
  History* history = nullptr;
  std::string prompt;
  std::string line;  // the rest of the last line read, not yet handed to the record reader
  std::size_t taken = 0;
};

namespace {

char* promptOf(EditLine* editor) {
  void* state = nullptr;
  el_get(editor, EL_CLIENTDATA, &state);
  return static_cast<LineEditor::State*>(state)->prompt.data();
}

// Standard input's bytes while the editor is on: one edited line at a time, its LF included, as
// the terminal would have delivered it; 0 at the end of input (control-D on an empty line).
std::int64_t readEdited(void* context, char* data, std::size_t size) {
  auto& s = *static_cast<LineEditor::State*>(context);
  if (s.taken == s.line.size()) {
    int count = 0;
    const char* got = el_gets(s.editor, &count);
    if (got == nullptr || count <= 0) {
      if (count < 0) return -1;  // errno tells
      return 0;
    }
    s.line.assign(got, static_cast<std::size_t>(count));
    s.taken = 0;
    std::string entry = s.line;
    while (!entry.empty() && (entry.back() == '\n' || entry.back() == '\r')) entry.pop_back();
    if (!entry.empty()) {
      HistEvent event;
      history(s.history, &event, H_ENTER, entry.c_str());
    }
  }
  const std::size_t n = std::min(size, s.line.size() - s.taken);
  std::memcpy(data, s.line.data() + s.taken, n);
  s.taken += n;
  return static_cast<std::int64_t>(n);
}

}  // namespace

LineEditor::LineEditor(ConsoleLines& lines) : lines_(&lines) {
  if (!platform::isTerminal(platform::StandardStream::input) ||
      !platform::isTerminal(platform::StandardStream::output)) {
    return;
  }
  auto s = std::make_unique<State>();
  s->editor = el_init("roadtrk", stdin, stdout, stderr);
  s->history = history_init();
  if (s->editor == nullptr || s->history == nullptr) {
    if (s->editor != nullptr) el_end(s->editor);
    if (s->history != nullptr) history_end(s->history);
    return;
  }
  HistEvent event;
  history(s->history, &event, H_SETSIZE, 100);
  el_set(s->editor, EL_CLIENTDATA, s.get());
  el_set(s->editor, EL_PROMPT, promptOf);
  el_set(s->editor, EL_EDITOR, "emacs");
  el_set(s->editor, EL_HIST, history, s->history);
  // Tab completes a file name of the current folder (or of the folder typed so far).
  // el_set would copy the two names and never free them; el_wset keeps the pointers it is given.
  el_wset(s->editor, EL_ADDFN, L"roadtrk-complete", L"complete a file name", _el_fn_complete);
  el_set(s->editor, EL_BIND, "^I", "roadtrk-complete", nullptr);
  // The user's own settings (~/.editrc) last, so that they win.
  el_source(s->editor, nullptr);
  state_ = std::move(s);
  *lines_ = {readEdited, state_.get()};
  platform::keepTerminalModes(true);
}

LineEditor::~LineEditor() {
  if (state_ == nullptr) return;
  *lines_ = {};
  platform::keepTerminalModes(false);
  el_end(state_->editor);
  history_end(state_->history);
}

bool LineEditor::setPrompt(std::string_view prompt) {
  if (state_ == nullptr) return false;
  state_->prompt.assign(prompt);
  // The editor decodes its prompt in the locale's code; bytes it cannot decode are not shown.
  if (std::mbstowcs(nullptr, state_->prompt.c_str(), 0) == static_cast<std::size_t>(-1)) {
    state_->prompt.clear();
    return false;
  }
  return true;
}

}  // namespace roadtrk
