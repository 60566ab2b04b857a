// Files that the tests open through the C runtime are binary, as the program's own files are:
// what a test captures of the console (a temporary file of the runtime) keeps its CR LF.
#include <fcntl.h>
#include <stdlib.h>

namespace {
const int kBinaryFiles = (_fmode = _O_BINARY);
}  // namespace
