#include <histedit.h>

#include <algorithm>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <memory>
#include <string>

#include "app/line_editor.h"
#include "recordio/platform.h"

namespace roadtrk {

struct LineEditor::State {
  EditLine* editor = nullptr;
  HistoryW* history = nullptr;
  std::string prompt;
  std::string line;  // the rest of the last line read, not yet handed to the record reader
  std::size_t taken = 0;
  // Standard input's bytes not yet handed to the editor as characters: the start of a character
  // that needs more of them, or what follows a byte that started none.
  char pending[MB_LEN_MAX];
  std::size_t pendingSize = 0;
  bool inputEnded = false;
  // Whether the editor is showing a line now; read by the stop handler, which redraws it then.
  volatile std::sig_atomic_t editing = 0;
};

namespace {

// The editor works in characters of the locale's code; a byte that starts none (a name typed in
// another code, say) comes to it as the character kByteEscape + byte, which no decoded character
// can be, and goes back to the line as that byte. Without this the editor would drop the byte,
// and the run would open another file than the one it would have opened without the editor.
constexpr wchar_t kByteEscape = 0xDC00;  // a UTF-16 surrogate: never a character of its own

bool isEscapedByte(wchar_t c) {
  return c >= kByteEscape && c <= kByteEscape + 0xFF;
}

LineEditor::State& stateOf(EditLine* editor) {
  void* state = nullptr;
  el_get(editor, EL_CLIENTDATA, &state);
  return *static_cast<LineEditor::State*>(state);
}

char* promptOf(EditLine* editor) {
  return stateOf(editor).prompt.data();
}

// The editor's next character from standard input, read a byte at a time (the editor reads no
// further ahead either): 1 with the character, 0 at the end of input, -1 on a read error.
int readCharacter(EditLine* editor, wchar_t* out) {
  LineEditor::State& s = stateOf(editor);
  for (;;) {
    if (s.pendingSize > 0) {
      std::mbstate_t shift{};
      wchar_t c = 0;
      const std::size_t r = std::mbrtowc(&c, s.pending, s.pendingSize, &shift);
      const bool needsMore = r == static_cast<std::size_t>(-2);
      if (!needsMore || s.inputEnded || s.pendingSize == sizeof s.pending) {
        std::size_t used = r;
        if (needsMore || r == static_cast<std::size_t>(-1) || isEscapedByte(c)) {
          c = static_cast<wchar_t>(kByteEscape + static_cast<unsigned char>(s.pending[0]));
          used = 1;
        } else if (r == 0) {
          used = 1;  // a NUL byte
        }
        s.pendingSize -= used;
        std::memmove(s.pending, s.pending + used, s.pendingSize);
        *out = c;
        return 1;
      }
    } else if (s.inputEnded) {
      return 0;
    }
    char byte;
    const std::int64_t n = platform::readSome(platform::standardInput(), &byte, 1);
    if (n < 0) return -1;
    if (n == 0) {
      s.inputEnded = true;
      continue;
    }
    s.pending[s.pendingSize++] = byte;
  }
}

// The bytes of an edited line: each character in the locale's code, each escaped byte as itself.
void bytesOf(const wchar_t* line, int count, std::string& out) {
  out.clear();
  std::mbstate_t shift{};
  char character[MB_LEN_MAX];
  for (int i = 0; i < count; ++i) {
    if (isEscapedByte(line[i])) {
      out += static_cast<char>(line[i] - kByteEscape);
      continue;
    }
    const std::size_t n = std::wcrtomb(character, line[i], &shift);
    if (n != static_cast<std::size_t>(-1)) out.append(character, n);
  }
}

// After a stop (control-Z) and `fg`: the line as it was, on a line of its own; the window may have
// changed its size meanwhile.
void redrawLine(void* context) {
  auto& s = *static_cast<LineEditor::State*>(context);
  if (s.editing == 0) return;
  el_resize(s.editor);
  el_set(s.editor, EL_REFRESH);
}

// Standard input's bytes while the editor is on: one edited line at a time, its LF included, as
// the terminal would have delivered it; 0 at the end of input (control-D on an empty line).
std::int64_t readEdited(void* context, char* data, std::size_t size) {
  auto& s = *static_cast<LineEditor::State*>(context);
  if (s.taken == s.line.size()) {
    int count = 0;
    s.editing = 1;
    const wchar_t* got = el_wgets(s.editor, &count);
    s.editing = 0;
    if (got == nullptr || count <= 0) {
      if (count < 0) return -1;  // errno tells
      return 0;
    }
    bytesOf(got, count, s.line);
    s.taken = 0;
    std::wstring entry(got, static_cast<std::size_t>(count));
    while (!entry.empty() && (entry.back() == L'\n' || entry.back() == L'\r')) entry.pop_back();
    if (!entry.empty()) {
      HistEventW event;
      history_w(s.history, &event, H_ENTER, entry.c_str());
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
  s->history = history_winit();
  if (s->editor == nullptr || s->history == nullptr) {
    if (s->editor != nullptr) el_end(s->editor);
    if (s->history != nullptr) history_wend(s->history);
    return;
  }
  HistEventW event;
  history_w(s->history, &event, H_SETSIZE, 100);
  el_set(s->editor, EL_CLIENTDATA, s.get());
  el_set(s->editor, EL_PROMPT, promptOf);
  el_set(s->editor, EL_EDITOR, "emacs");
  el_wset(s->editor, EL_HIST, history_w, s->history);
  el_wset(s->editor, EL_GETCFN, readCharacter);
  // Tab completes a file name of the current folder (or of the folder typed so far).
  // el_set would copy the two names and never free them; el_wset keeps the pointers it is given.
  el_wset(s->editor, EL_ADDFN, L"roadtrk-complete", L"complete a file name", _el_fn_complete);
  el_set(s->editor, EL_BIND, "^I", "roadtrk-complete", nullptr);
  // The user's own settings (~/.editrc) last, so that they win.
  el_source(s->editor, nullptr);
  state_ = std::move(s);
  *lines_ = {readEdited, state_.get()};
  // The editor's own signal handling (EL_SIGNAL) stays off: it would send control-C and a
  // termination request on to the whole process group. The platform file's handlers put the
  // terminal back instead, and a stop hands the line back here to be redrawn.
  platform::keepTerminalModes(true, redrawLine, state_.get());
}

LineEditor::~LineEditor() {
  if (state_ == nullptr) return;
  *lines_ = {};
  platform::keepTerminalModes(false, nullptr, nullptr);
  el_end(state_->editor);
  history_wend(state_->history);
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
