// OutputFile's by-path mode, with small writers that make their file by name as a library does:
// the document appears only when complete, takes the replaced file's modes, goes through a
// symbolic link, leaves the old file on a failure or a signal, and reaches standard output, a
// FIFO or a device whole.
#include "export/output_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <set>
#include <span>
#include <stdexcept>
#include <string>
#include <thread>

#include "export/export_error.h"
#include "support/folder_names.h"

namespace {

using testfolder::namesIn;

using trkexport::OutputFile;
using trkexport::OutputMode;

const std::string kOld = "the old document\n";
const std::string kNew = "<doc>made by name</doc>\n";

std::string contentOf(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

void place(const std::string& path, const std::string& text, mode_t modes = 0644) {
  std::ofstream(path, std::ios::binary) << text;
  ASSERT_EQ(chmod(path.c_str(), modes), 0);
}

mode_t modesOf(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(stat(path.c_str(), &st), 0) << path;
  return st.st_mode & 07777;
}

// How a library's writer may treat the empty file it is named: write over it, or remove it and
// make its own (with its own modes).
enum class Making { over, anew };

void writeByName(const std::string& path, const std::string& text, Making making) {
  if (making == Making::anew && unlink(path.c_str()) != 0) throw std::runtime_error("unlink");
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) throw std::runtime_error("open " + path);
  const bool whole = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  if (close(fd) != 0 || !whole) throw std::runtime_error("write " + path);
}

class OutputFileByPath : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/output-file-test.XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
    ASSERT_EQ(mkdir((dir_ + "/tmp").c_str(), 0700), 0);
    const char* tmp = std::getenv("TMPDIR");
    if (tmp != nullptr) oldTmp_ = tmp;
    hadTmp_ = tmp != nullptr;
    setenv("TMPDIR", (dir_ + "/tmp").c_str(), 1);
    umask_ = umask(022);
  }
  void TearDown() override {
    umask(umask_);
    if (hadTmp_) {
      setenv("TMPDIR", oldTmp_.c_str(), 1);
    } else {
      unsetenv("TMPDIR");
    }
    std::system(("rm -rf '" + dir_ + "'").c_str());
  }
  std::string at(const std::string& name) const { return dir_ + "/" + name; }

  std::string dir_;
  std::string oldTmp_;
  bool hadTmp_ = false;
  mode_t umask_ = 0;
};

TEST_F(OutputFileByPath, TheDocumentAppearsOnCommitWithTheReplacedFilesModes) {
  for (Making making : {Making::over, Making::anew}) {
    SCOPED_TRACE(making == Making::over ? "written over" : "made anew");
    place(at("out.doc"), kOld, 0640);
    {
      OutputFile out(at("out.doc"), {}, OutputMode::byPath);
      const std::string& path = out.documentPath();
      // Beside the target, where the rename can put it.
      EXPECT_EQ(path.rfind(dir_ + "/.out.doc.", 0), 0u) << path;
      writeByName(path, kNew, making);
      EXPECT_EQ(contentOf(at("out.doc")), kOld) << "the document showed before its commit";
      out.commit();
    }
    EXPECT_EQ(contentOf(at("out.doc")), kNew);
    EXPECT_EQ(modesOf(at("out.doc")), 0640u);
    EXPECT_EQ(namesIn(dir_), (std::set<std::string>{"out.doc", "tmp"}));
  }
}

TEST_F(OutputFileByPath, ANewFileHasTheModesOfANewFile) {
  {
    OutputFile out(at("new.doc"), {}, OutputMode::byPath);
    writeByName(out.documentPath(), kNew, Making::anew);
    out.commit();
  }
  EXPECT_EQ(contentOf(at("new.doc")), kNew);
  EXPECT_EQ(modesOf(at("new.doc")), 0644u);
}

TEST_F(OutputFileByPath, ASymbolicLinkIsWrittenThroughToItsTarget) {
  ASSERT_EQ(mkdir(at("real").c_str(), 0755), 0);
  place(at("real/target.doc"), kOld, 0600);
  ASSERT_EQ(symlink("real/target.doc", at("link.doc").c_str()), 0);
  {
    OutputFile out(at("link.doc"), {}, OutputMode::byPath);
    EXPECT_EQ(out.documentPath().rfind(dir_ + "/real/.target.doc.", 0), 0u);
    writeByName(out.documentPath(), kNew, Making::anew);
    out.commit();
  }
  struct stat st {};
  ASSERT_EQ(lstat(at("link.doc").c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  EXPECT_EQ(contentOf(at("real/target.doc")), kNew);
  EXPECT_EQ(modesOf(at("real/target.doc")), 0600u);
  EXPECT_EQ(namesIn(at("real")), std::set<std::string>{"target.doc"});
}

// A writer that fails half way, or one that leaves no file at all: the old file stays, and no
// temporary file.
TEST_F(OutputFileByPath, AFailureLeavesTheOldFile) {
  place(at("out.doc"), kOld);
  try {
    OutputFile out(at("out.doc"), {}, OutputMode::byPath);
    writeByName(out.documentPath(), kNew.substr(0, kNew.size() / 2), Making::over);
    throw std::runtime_error("the writer's library failed");
  } catch (const std::runtime_error&) {
  }
  EXPECT_EQ(contentOf(at("out.doc")), kOld);
  EXPECT_EQ(namesIn(dir_), (std::set<std::string>{"out.doc", "tmp"}));

  OutputFile out(at("out.doc"), {}, OutputMode::byPath);
  ASSERT_EQ(unlink(out.documentPath().c_str()), 0);
  try {
    out.commit();
    ADD_FAILURE() << "a commit without a document succeeded";
  } catch (const trkexport::ExportError& e) {
    EXPECT_EQ(e.status(), trkexport::ExitStatus::unwritable);
    EXPECT_EQ(std::string(e.what()), at("out.doc") + ": cannot write: No such file or directory");
  }
  EXPECT_EQ(contentOf(at("out.doc")), kOld);
  EXPECT_EQ(namesIn(dir_), (std::set<std::string>{"out.doc", "tmp"}));
}

// The process dies of the signal, and the temporary file goes with it.
TEST_F(OutputFileByPath, ASignalRemovesTheTemporaryFile) {
  place(at("out.doc"), kOld);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    OutputFile out(at("out.doc"), {}, OutputMode::byPath);
    writeByName(out.documentPath(), kNew, Making::over);
    raise(SIGTERM);
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << status;
  EXPECT_EQ(contentOf(at("out.doc")), kOld);
  EXPECT_EQ(namesIn(dir_), (std::set<std::string>{"out.doc", "tmp"}));
}

// Their document is made in the temporary folder and copied to them whole; nothing stays there.
TEST_F(OutputFileByPath, AFifoAndStandardOutputGetTheDocumentWhole) {
  ASSERT_EQ(mkfifo(at("pipe").c_str(), 0600), 0);
  std::string read;
  std::thread reader([&] { read = contentOf(at("pipe")); });
  {
    OutputFile out(at("pipe"), {}, OutputMode::byPath);  // waits for the reader
    EXPECT_EQ(out.documentPath().rfind(dir_ + "/tmp/", 0), 0u) << out.documentPath();
    writeByName(out.documentPath(), kNew, Making::anew);
    out.commit();
  }
  reader.join();
  EXPECT_EQ(read, kNew);
  struct stat st {};
  ASSERT_EQ(stat(at("pipe").c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));
  EXPECT_TRUE(namesIn(at("tmp")).empty());

  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    const int fd = open(at("stdout").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd < 0 || dup2(fd, STDOUT_FILENO) < 0) _exit(2);
    OutputFile out("", {}, OutputMode::byPath);
    writeByName(out.documentPath(), kNew, Making::over);
    out.commit();
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_EQ(contentOf(at("stdout")), kNew);
  EXPECT_TRUE(namesIn(at("tmp")).empty());
}

TEST_F(OutputFileByPath, AnOutputThatIsAnInputIsRefusedWithNothingMade) {
  place(at("a.trk"), kOld);
  ASSERT_EQ(symlink("a.trk", at("link.doc").c_str()), 0);
  try {
    OutputFile out(at("link.doc"), {at("a.trk")}, OutputMode::byPath);
    ADD_FAILURE() << "an input was taken for the output";
  } catch (const trkexport::ExportError& e) {
    EXPECT_EQ(e.status(), trkexport::ExitStatus::usage);
  }
  EXPECT_EQ(contentOf(at("a.trk")), kOld);
  EXPECT_EQ(namesIn(dir_), (std::set<std::string>{"a.trk", "link.doc", "tmp"}));
}

}  // namespace

// A document of several files named alike (a Shapefile's): each made under the one temporary name
// with its ending, all put in place together under the target's name, none left on a failure.
constexpr std::string_view kShapefile[] = {".shp", ".shx", ".dbf"};

TEST_F(OutputFileByPath, SeveralFilesAppearTogetherUnderTheTargetsName) {
  place(at("roads.shx"), kOld, 0640);
  {
    OutputFile out(at("roads.shp"), {}, OutputMode::byPath, kShapefile);
    EXPECT_EQ(out.documentPath(), out.partPath(0));
    for (std::size_t k = 0; k < std::size(kShapefile); ++k) {
      writeByName(out.partPath(k), "part " + std::to_string(k), Making::over);
    }
    // Nothing of the new document shows before the commit.
    EXPECT_EQ(contentOf(at("roads.shx")), kOld);
    EXPECT_FALSE(std::ifstream(at("roads.shp")).good());
    out.commit();
    EXPECT_EQ(out.size(), 3u * std::string("part 0").size());
  }
  EXPECT_EQ(namesIn(dir_), (std::set<std::string>{"roads.dbf", "roads.shp", "roads.shx", "tmp"}));
  EXPECT_EQ(contentOf(at("roads.shp")), "part 0");
  EXPECT_EQ(contentOf(at("roads.shx")), "part 1");
  EXPECT_EQ(contentOf(at("roads.dbf")), "part 2");
  // New files, the modes of new files, though a side file was there before.
  EXPECT_EQ(modesOf(at("roads.shp")), 0644u);
}

TEST_F(OutputFileByPath, ASideFileNotMadeIsLeftOutAndAFailureLeavesNoneOfThem) {
  {
    OutputFile out(at("a.shp"), {}, OutputMode::byPath, kShapefile);
    writeByName(out.partPath(0), "shp", Making::over);
    writeByName(out.partPath(2), "dbf", Making::over);
    out.commit();
  }
  EXPECT_EQ(namesIn(dir_), (std::set<std::string>{"a.dbf", "a.shp", "tmp"}));
  {
    // Gone uncommitted (a failure unwinding), with a scratch file of the writer's too.
    OutputFile out(at("b.shp"), {}, OutputMode::byPath, kShapefile);
    for (std::size_t k = 0; k < std::size(kShapefile); ++k) {
      writeByName(out.partPath(k), "x", Making::over);
    }
    writeByName(out.scratchPath(), "x", Making::over);
  }
  EXPECT_EQ(namesIn(dir_), (std::set<std::string>{"a.dbf", "a.shp", "tmp"}));
  {
    // The document's own file missing: the commit fails and takes the side files back.
    OutputFile out(at("c.shp"), {}, OutputMode::byPath, kShapefile);
    writeByName(out.partPath(1), "shx", Making::over);
    EXPECT_THROW(out.commit(), trkexport::ExportError);
  }
  EXPECT_EQ(namesIn(dir_), (std::set<std::string>{"a.dbf", "a.shp", "tmp"}));
}

TEST_F(OutputFileByPath, SeveralFilesNeedANamedTargetEndingAsTheirFirst) {
  struct Case {
    std::string path;
    std::string message;
  };
  ASSERT_EQ(mkfifo(at("pipe.shp").c_str(), 0600), 0);
  const Case cases[] = {
      {"", "the document is 3 files named alike (*.shp and its side files): give -o NAME.shp"},
      {"-", "the document is 3 files named alike (*.shp and its side files): give -o NAME.shp"},
      {at("roads.dat"),
       "the document is 3 files named alike (*.shp and its side files): give -o "
       "a name ending in .shp"},
      {at("pipe.shp"), "the document is 3 files named alike (*.shp and its side files): " +
                           at("pipe.shp") + " is no regular file"},
  };
  for (const Case& c : cases) {
    try {
      OutputFile out(c.path, {}, OutputMode::byPath, kShapefile);
      ADD_FAILURE() << c.path << " taken";
    } catch (const trkexport::ExportError& e) {
      EXPECT_EQ(e.status(), trkexport::ExitStatus::usage);
      EXPECT_EQ(std::string(e.what()), c.message);
    }
  }
  EXPECT_EQ(namesIn(dir_), (std::set<std::string>{"pipe.shp", "tmp"}));
  EXPECT_TRUE(namesIn(dir_ + "/tmp").empty());
  // One file under an ending goes under any name; the writer makes it, nothing is there before.
  OutputFile out(at("roads.dat"), {}, OutputMode::byPath, std::span(kShapefile, 1));
  EXPECT_FALSE(std::ifstream(out.documentPath()).good());
  writeByName(out.documentPath(), kNew, Making::over);
  out.commit();
  EXPECT_EQ(contentOf(at("roads.dat")), kNew);
}

// A signal removes every file of a document of several files, the writer's scratch file too.
TEST_F(OutputFileByPath, ASignalRemovesEveryFileOfTheDocument) {
  place(at("roads.shp"), kOld);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    OutputFile out(at("roads.shp"), {}, OutputMode::byPath, kShapefile);
    for (std::size_t k = 0; k < std::size(kShapefile); ++k) {
      writeByName(out.partPath(k), kNew, Making::over);
    }
    writeByName(out.scratchPath(), kNew, Making::over);
    raise(SIGTERM);
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << status;
  EXPECT_EQ(contentOf(at("roads.shp")), kOld);
  EXPECT_EQ(namesIn(dir_), (std::set<std::string>{"roads.shp", "tmp"}));
}
