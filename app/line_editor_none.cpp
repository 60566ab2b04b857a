// Where there is no line editor (the Windows build: its console edits lines itself), the prompts
// read standard input as it is.
#include "app/line_editor.h"

namespace roadtrk {

struct LineEditor::State {};

LineEditor::LineEditor(ConsoleLines& lines) : lines_(&lines) {}
LineEditor::~LineEditor() = default;

bool LineEditor::setPrompt(std::string_view) {
  return false;
}

}  // namespace roadtrk
