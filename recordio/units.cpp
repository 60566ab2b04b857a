/*
 * Ties unit numbers to open handles in a fixed table of slots. Lookups scan `slotNumbers` rather
 * than the units, so the number there and the unit's `connected` flag change together. An open
 * closes the number's earlier connection, composes and checks the absolute name, opens the file
 * and only then fills a free slot; a console unit connects when a statement first asks for it.
 * Slots change with console events held, because the event handler walks the same table through
 * closeAllUnits.
 */
#include "recordio/units.h"

#include <cstdint>
#include <cstring>
#include <string_view>

#include "recordio/failure.h"
#include "recordio/file_names.h"
#include "recordio/record_output.h"
#include "recordio/utf8_edges.h"

namespace roadtrk {
namespace {

// `u` must be an element of io.units, since its index is taken from its address, and its number
// must be set before it is connected.
void setConnected(RecordIo& io, Unit& u, bool connected) {
  u.connected = connected;
  io.slotNumbers[&u - io.units] = connected ? u.number : kFreeSlot;
}

Unit* slotOf(RecordIo& io, std::int32_t unit) {
  for (std::size_t i = 0; i < kUnitSlots; ++i) {
    // kFreeSlot lies outside the 32-bit range, so no unit number can match a free slot.
    if (io.slotNumbers[i] == unit) return &io.units[i];
  }
  return nullptr;
}

Unit* freeSlot(RecordIo& io) {
  for (std::size_t i = 0; i < kUnitSlots; ++i) {
    if (io.slotNumbers[i] == kFreeSlot) return &io.units[i];
  }
  return nullptr;
}

// The blocks and the name keep their old bytes; zeroed positions and sizes are what make them
// empty.
void reset(RecordIo& io, Unit& u) {
  setConnected(io, u, false);
  u.readOnly = false;
  u.console = false;
  u.handle = platform::kNoHandle;
  u.lines = nullptr;
  u.nameSize = 0;
  u.in.pos = u.in.end = 0;
  u.in.atEnd = false;
  u.in.inRecord = false;
  u.in.records = 0;
  u.out.used = u.out.committed = 0;
  u.out.records = 0;
}

// `name` may have at most kMaxFileName bytes: the copy is not checked here, and the terminator
// takes the one byte beyond.
Unit& connect(RecordIo& io, Unit& u, std::int32_t number, platform::Handle handle,
              std::string_view name) {
  reset(io, u);
  u.number = number;
  u.handle = handle;
  u.files = io.files;
  u.in.readSize = io.readSize;
  std::memcpy(u.name, name.data(), name.size());
  u.name[name.size()] = '\0';
  u.nameSize = name.size();
  setConnected(io, u, true);
  return u;
}

Unit* connectConsole(RecordIo& io, std::int32_t unit) {
  Unit* u = freeSlot(io);
  if (u == nullptr) return nullptr;
  platform::holdConsoleEvents();
  if (unit == kConsoleInput) {
    connect(io, *u, unit, platform::standardInput(), "CONIN$");
    u->lines = &io.consoleLines;
  } else {
    connect(io, *u, unit, platform::standardOutput(), "CONOUT$");
  }
  u->console = true;
  platform::releaseConsoleEvents();
  return u;
}

platform::Presence presenceFor(OpenMode mode) {
  switch (mode) {
    case OpenMode::existingFile:
      return platform::Presence::mustExist;
    case OpenMode::createNew:
      return platform::Presence::mustNotExist;
    case OpenMode::append:
      return platform::Presence::createIfMissing;
  }
  return platform::Presence::mustExist;
}

// The connected unit of this number; the console units connect on first use. Null for a file unit
// that is not connected.
Unit* findUnit(RecordIo& io, std::int32_t unit) {
  if (Unit* u = slotOf(io, unit)) return u;
  if (unit == kConsoleInput || unit == kConsoleOutput) return connectConsole(io, unit);
  return nullptr;
}

}  // namespace

Unit& statementUnit(RecordIo& io, std::int32_t unit) {
  Unit* u = findUnit(io, unit);
  if (u == nullptr) failRun(Failure::openFailure, unit, "");  // the program never does this
  return *u;
}

namespace {

// A name made absolute as the system is to see it: in `folder` when one is given, and in UTF-8
// mode in its UTF-8 form. A name that has none (bytes that are not code page 932) is composed with
// those bytes escaped, for the diagnostic, and `convertible` is false.
struct SystemName {
  char absolute[8192];  // room for any absolute name the system can give, shown whole
  std::size_t size;
  bool convertible;
  std::string_view text() const { return {absolute, size}; }
};

void composeSystemName(RecordIo& io, std::string_view name, std::string_view folder,
                       SystemName& out) {
  char path[kMaxPathText];
  std::size_t pathSize = 0;
  const auto append = [&](std::string_view part) {
    // With 8190 of the 8192 bytes taken, a 5-byte part adds only its first 2.
    std::size_t n = part.size() < sizeof path - pathSize ? part.size() : sizeof path - pathSize;
    std::memcpy(path + pathSize, part.data(), n);
    pathSize += n;
  };
  if (!folder.empty()) {
    append(folder);
    append("/");
  }
  append(name);
  out.convertible = true;
  char converted[kMaxPathText];
  std::string_view given(path, pathSize);
  if (io.edges.on() && platform::systemNamesFollowRun()) {
    BadText bad;
    std::size_t n = io.edges.cp932ToUtf8(given, converted, sizeof converted, bad);
    out.convertible = n != kNotConverted;
    if (!out.convertible) n = io.edges.showAsUtf8(given, converted, sizeof converted);
    given = std::string_view(converted, n);
  }
  out.size =
      io.files->absoluteName(given.data(), given.size(), out.absolute, sizeof out.absolute - 1);
  // A larger reported size is cut to 8191, still above kMaxFileName, so the callers refuse the
  // name as too long.
  if (out.size > sizeof out.absolute - 1) out.size = sizeof out.absolute - 1;
  out.absolute[out.size] = '\0';
}

}  // namespace

// Applies the same length and conversion tests as openUnit, then asks the file system whether it
// refuses the folder.
void checkFolder(RecordIo& io, std::int32_t unit, std::string_view folder) {
  SystemName system;
  composeSystemName(io, folder, {}, system);
  if (system.size > kMaxFileName || !system.convertible) {
    failRun(Failure::fileNameError, unit, system.text());
  }
  if (int error = io.files->folderRefusal(system.absolute); error != 0) {
    bool retry = false;
    Failure failure = io.files->openFailureFor(error, retry);
    failRun(failure, unit, system.text(), failure == Failure::openFailure ? error : 0);
  }
}

void openUnit(RecordIo& io, std::int32_t unit, const char* nameField, std::size_t fieldSize,
              OpenMode mode, NameRule rule, std::string_view folder) {
  // Done first so that two slots never carry the same number; a name refused further down
  // therefore leaves the unit unconnected.
  closeUnit(io, unit);
  std::string_view name = trimFileName(nameField, fieldSize);
  SystemName system;
  composeSystemName(io, name, folder, system);
  const char* absolute = system.absolute;
  std::string_view shown = system.text();
  if (system.size > kMaxFileName || !system.convertible) {
    failRun(Failure::fileNameError, unit, shown);
  }
  // A NUL inside the name would silently cut it short at the system.
  bool badName = std::memchr(name.data(), '\0', name.size()) != nullptr;
  if (rule == NameRule::plainFileName &&
      platform::leavesCurrentDirectory(name.data(), name.size())) {
    badName = true;
  }
  if (badName) failRun(Failure::fileNameError, unit, shown);
  // Tested on `name`, because with a folder given the composed path is not empty even when the
  // name is.
  if (name.empty()) failRun(Failure::fileNotFound, unit, shown);

  platform::Presence presence = presenceFor(mode);
  platform::OpenResult r = io.files->openFile(absolute, presence, /*readOnly=*/false);
  bool readOnly = false;
  if (r.handle == platform::kNoHandle) {
    bool retry = false;
    Failure failure = io.files->openFailureFor(r.error, retry);
    // Opening for writing is tried first. If the read-only attempt succeeds, the unit connects as
    // readOnly and beginWrite refuses it; if that fails too, its error replaces the first one in
    // the report.
    if (retry) {
      r = io.files->openFile(absolute, presence, /*readOnly=*/true);
      readOnly = true;
      if (r.handle == platform::kNoHandle) failure = io.files->openFailureFor(r.error, retry);
    }
    if (r.handle == platform::kNoHandle) {
      failRun(failure, unit, shown, failure == Failure::openFailure ? r.error : 0);
    }
  }
  // Opened for writing, a directory fails with the system's own refusal; for reading only, it may
  // open, and is no file all the same.
  if (readOnly && io.files->isDirectory(r.handle)) {
    io.files->closeFile(r.handle);
    failRun(Failure::permissionDenied, unit, shown);
  }
  Unit* u = freeSlot(io);
  if (u == nullptr) {
    // No unit owns the handle yet, so closeAllUnits could not find it to close it.
    io.files->closeFile(r.handle);
    failRun(Failure::noMemory, unit, shown);
  }
  platform::holdConsoleEvents();
  connect(io, *u, unit, r.handle, shown);
  u->readOnly = readOnly;
  platform::releaseConsoleEvents();
}

void closeUnit(RecordIo& io, std::int32_t unit) {
  Unit* u = slotOf(io, unit);
  if (u == nullptr) return;
  // Comes before the slot is freed: if the write is refused, endAfterFailure can still look up the
  // unit's record count, and its closeAllUnits closes the handle.
  flushOutput(io, *u, /*wholeRecordsOnly=*/false);
  platform::holdConsoleEvents();
  platform::Handle h = u->handle;
  FileSystem* files = u->files;
  bool console = u->console;
  // The entry is freed before the close can fail, so the failure's own closing skips it.
  char name[kMaxFileName + 1];
  std::memcpy(name, u->name, u->nameSize);
  std::size_t nameSize = u->nameSize;
  reset(io, *u);
  platform::releaseConsoleEvents();
  // A console unit only borrows a standard handle, so it is flushed and freed but its handle stays
  // open.
  if (!console && !files->closeFile(h)) {
    failRun(Failure::closeError, unit, std::string_view(name, nameSize), files->lastError());
  }
}

// Gives -1 when there is no count to show. Otherwise the larger count wins: 12 records written and
// none read give 12.
std::int64_t recordsOf(RecordIo& io, std::int32_t unit) {
  const Unit* u = slotOf(io, unit);
  if (u == nullptr || unit == kConsoleOutput) return -1;
  return static_cast<std::int64_t>(u->out.records > u->in.records ? u->out.records : u->in.records);
}

void closeAllUnits(RecordIo& io, bool wholeRecordsOnly) {
  if (!wholeRecordsOnly) {
    for (Unit& u : io.units) {
      // A failure here leaves the loop; the units not yet reached are closed by the quiet pass
      // that endAfterFailure makes.
      if (u.connected) closeUnit(io, u.number);
    }
    return;
  }
  platform::holdConsoleEvents();
  for (Unit& u : io.units) {
    if (!u.connected) continue;
    // A line left open by "$" is dropped: with 100 bytes held and 80 committed, 80 go out.
    flushOutput(io, u, /*wholeRecordsOnly=*/true);
    if (!u.console) u.files->closeFile(u.handle);
    // Freeing the slot is enough, as connect resets the rest before reuse, and a second pass skips
    // it.
    setConnected(io, u, false);
  }
  platform::releaseConsoleEvents();
}

}  // namespace roadtrk
