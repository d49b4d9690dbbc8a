// The owner of a run's outputs, in process: where the files go, what is
// refused before any text is lost, what a run that fails or succeeds leaves,
// the folder lock and the temporaries of runs that are gone.
#include "emit/outputs.h"

#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <set>
#include <string>
#include <thread>

#include "io/temp_files.h"
#include "run_util.h"

namespace bvafix::testing {
namespace {

std::set<std::string> filesIn(const fs::path& dir) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) names.insert(entry.path().filename());
  return names;
}

// A console whose two streams are files the test reads back.
struct TestConsole {
  TestConsole() : console{std::tmpfile(), std::tmpfile(), true} {}
  ~TestConsole() {
    std::fclose(console.out);
    std::fclose(console.err);
  }
  static std::string text(std::FILE* f) {
    std::fflush(f);
    std::rewind(f);
    std::string s;
    char piece[4096];
    for (std::size_t n; (n = std::fread(piece, 1, sizeof piece, f)) > 0;) s.append(piece, n);
    return s;
  }
  std::string err() const { return text(console.err); }
  Console console;
};

const Outputs::Announce kSaid = [](const std::optional<Failure>&) { return true; };

// One run's outputs in `dir`, written through the owner: `text` in each file.
std::optional<Failure> writeRun(const TableForm& form, const ScratchDir& dir, Input& input,
                                const std::string& text, bool keepModule = true,
                                const std::optional<std::string>& page = std::nullopt,
                                const Outputs::Announce& announce = kSaid) {
  TestConsole console;
  Outputs outputs(form, dir.path().string(), page, console.console);
  std::optional<Failure> failure = outputs.checkPlaces();
  if (!failure) failure = outputs.open(input);
  if (failure) return failure;
  for (OutFile* file : {&outputs.table(), &outputs.check()}) file->write(text);
  if (page) outputs.page().write(text);
  return outputs.finish(std::nullopt, keepModule, announce);
}

// Files that are the input, or one another, are refused before any text is
// lost, and what the run made for them is gone again.
TEST(Outputs, ClassicRefusesOutputsThatAreTheInputOrOneAnother) {
  struct Case {
    const char* what;
    void (*setUp)(const ScratchDir&);
    const char* input;
    const char* message;  // {D} is the folder, {I} the input
  };
  const Case cases[] = {
      {"input is motion.h", [](const ScratchDir& d) { d.write("motion.h", "capture"); }, "motion.h",
       "the input {I} is the output {D}/motion.h"},
      {"input is a hard link of frame.h",
       [](const ScratchDir& d) {
         d.write("in.bva", "capture");
         fs::create_hard_link(d / "in.bva", d / "frame.h");
       },
       "in.bva", "the input {I} is the output {D}/frame.h"},
      {"mydat.c links to motion.h",
       [](const ScratchDir& d) {
         d.write("motion.h", "previous");
         fs::create_symlink("motion.h", d / "mydat.c");
       },
       nullptr, "the outputs {D}/motion.h and {D}/mydat.c are one file"},
      {"mydat.c links to a motion.h not there",
       [](const ScratchDir& d) { fs::create_symlink("motion.h", d / "mydat.c"); }, nullptr,
       "the outputs {D}/motion.h and {D}/mydat.c are one file"},
      {"motion.h links to a mydat.c not there",
       [](const ScratchDir& d) { fs::create_symlink("mydat.c", d / "motion.h"); }, nullptr,
       "the outputs {D}/motion.h and {D}/mydat.c are one file"},
  };
  for (const Case& c : cases) {
    ScratchDir dir;
    dir.write("other.bva", "capture");
    c.setUp(dir);
    const std::set<std::string> before = filesIn(dir.path());
    const std::string inputPath = (dir / (c.input ? c.input : "other.bva")).string();
    Input input(inputPath);
    ASSERT_FALSE(input.open().has_value()) << c.what;
    const auto form = TableForm::make(std::nullopt, inputPath);
    const std::optional<Failure> failure = writeRun(*form, dir, input, "new text");
    ASSERT_TRUE(failure.has_value()) << c.what;
    EXPECT_EQ(failure->kind, Failure::Kind::refused) << c.what;
    std::string message = c.message;
    for (const auto& [mark, text] :
         {std::pair<std::string, std::string>{"{D}", dir.path().string()}, {"{I}", inputPath}})
      for (std::size_t at; (at = message.find(mark)) != std::string::npos;)
        message.replace(at, mark.size(), text);
    EXPECT_EQ(failure->file, message + ": nothing was written") << c.what;
    EXPECT_EQ(filesIn(dir.path()), before) << c.what;
    for (const std::string& name : before) {
      if (fs::exists(dir / name) && fs::is_regular_file(dir / name)) {
        EXPECT_NE(dir.read(name), "new text") << c.what << ": " << name;
      }
    }
  }
}

// A module moves into place only from a run that succeeded in every way;
// otherwise the previous one stays, byte for byte, with no temporary file.
TEST(Outputs, ModuleAllOrNothing) {
  ScratchDir dir;
  dir.write("in.bva", "capture");
  Input input((dir / "in.bva").string());
  ASSERT_FALSE(input.open().has_value());
  const auto form = TableForm::make("clip", "in.bva");
  ASSERT_EQ(writeRun(*form, dir, input, "first\n"), std::nullopt);
  const std::set<std::string> files = {"in.bva", "clip.c", "clip.h", "clip.check.txt"};
  ASSERT_EQ(filesIn(dir.path()), files);
  const std::string h = dir.read("clip.h"), c = dir.read("clip.c"),
                    check = dir.read("clip.check.txt");
  EXPECT_EQ(c.rfind("first\n", 0), 0u);
  EXPECT_NE(c.find("#error"), std::string::npos);
  EXPECT_EQ(check.rfind("first\n/* bvafix run 0x", 0), 0u);

  const auto unchanged = [&](const char* what) {
    EXPECT_EQ(filesIn(dir.path()), files) << what;
    EXPECT_EQ(dir.read("clip.h"), h) << what;
    EXPECT_EQ(dir.read("clip.c"), c) << what;
    EXPECT_EQ(dir.read("clip.check.txt"), check) << what;
  };
  const Outputs::Announce consoleLost = [](const std::optional<Failure>&) { return false; };
  // --strict with warnings: no module.
  ASSERT_EQ(writeRun(*form, dir, input, "second\n", false), std::nullopt);
  unchanged("not kept");
  // Standard output lost the result line.
  ASSERT_EQ(writeRun(*form, dir, input, "second\n", true, std::nullopt, consoleLost), std::nullopt);
  unchanged("console lost");
  // A run that failed.
  {
    TestConsole console;
    Outputs outputs(*form, dir.path().string(), std::nullopt, console.console);
    ASSERT_EQ(outputs.open(input), std::nullopt);
    outputs.table().write("second\n");
    bool told = false;
    const Failure cut{Failure::Kind::unexpectedEnd, "in.bva", 0, ""};
    EXPECT_EQ(outputs.finish(cut, true,
                             [&](const std::optional<Failure>& f) {
                               told = f == cut;
                               return true;
                             }),
              std::nullopt);
    EXPECT_TRUE(told);
  }
  unchanged("failed");

  // The same table gives the same stamp; another table another one.
  ASSERT_EQ(writeRun(*form, dir, input, "first\n"), std::nullopt);
  EXPECT_EQ(dir.read("clip.h"), h);
  ASSERT_EQ(writeRun(*form, dir, input, "other\n"), std::nullopt);
  EXPECT_NE(dir.read("clip.h"), h);
}

// The page: kept from a run that converted, also when --strict keeps the
// module back; never from one whose console was lost.
TEST(Outputs, PageOfARunThatConverted) {
  ScratchDir dir;
  dir.write("in.bva", "capture");
  Input input((dir / "in.bva").string());
  ASSERT_FALSE(input.open().has_value());
  const auto form = TableForm::make("clip", "in.bva");
  const std::string page = (dir / "p.html").string();
  ASSERT_EQ(writeRun(*form, dir, input, "text", false, page), std::nullopt);
  EXPECT_EQ(filesIn(dir.path()), (std::set<std::string>{"in.bva", "p.html"}));
  EXPECT_EQ(dir.read("p.html"), "text");
  ASSERT_EQ(writeRun(*form, dir, input, "more", true, page,
                     [](const std::optional<Failure>&) { return false; }),
            std::nullopt);
  EXPECT_EQ(dir.read("p.html"), "text");
  EXPECT_EQ(filesIn(dir.path()), (std::set<std::string>{"in.bva", "p.html"}));
}

// A file that cannot be moved into place after the console said the run
// succeeded is the caller's to report, and the module is moved all or
// nothing: the folder keeps the old files.
TEST(Outputs, LateFailureWhileMoving) {
  ScratchDir dir;
  dir.write("in.bva", "capture");
  fs::create_directories(dir / "clip.h" / "busy");
  Input input((dir / "in.bva").string());
  ASSERT_FALSE(input.open().has_value());
  const auto form = TableForm::make("clip", "in.bva");
  bool announced = false;
  const std::optional<Failure> late =
      writeRun(*form, dir, input, "{0, 0, 0, 0, 0, 0}\n}};\n", true, std::nullopt,
               [&](const std::optional<Failure>& f) { return announced = !f; });
  EXPECT_TRUE(announced);
  ASSERT_TRUE(late.has_value());
  EXPECT_EQ(late->kind, Failure::Kind::cantWrite);
  EXPECT_EQ(late->file, (dir / "clip.h").string());
  EXPECT_EQ(late->error, EISDIR);
  // All or nothing: no file of the module moved.
  EXPECT_EQ(filesIn(dir.path()), (std::set<std::string>{"in.bva", "clip.h"}));
}

// Where the page may go is checked before anything is touched.
TEST(Outputs, PagePlacesCheckedFirst) {
  ScratchDir dir;
  dir.write("in.bva", "capture");
  fs::create_directory(dir / "folder");
  Input input((dir / "in.bva").string());
  ASSERT_FALSE(input.open().has_value());
  const auto classic = TableForm::make(std::nullopt, "in.bva");
  const std::pair<std::string, std::string> cases[] = {
      {"missing/p.html", "No such file or directory"},
      {"folder", "Is a directory"},
      {"mydat.c", "would replace"},
      {"./motion.h", "would replace"},
      {"in.bva", "would replace"},
  };
  for (const auto& [page, why] : cases) {
    TestConsole console;
    Outputs outputs(*classic, dir.path().string(), (dir / page).string(), console.console);
    std::optional<Failure> failure = outputs.checkPlaces();
    if (!failure) failure = outputs.open(input);
    ASSERT_TRUE(failure.has_value()) << page;
    const std::string text = failure->file + (failure->error ? std::strerror(failure->error) : "");
    EXPECT_NE(text.find(why), std::string::npos) << page << ": " << text;
    EXPECT_EQ(filesIn(dir.path()), (std::set<std::string>{"in.bva", "folder"})) << page;
  }
}

// Runs into one folder take turns, in either form; one that waits says so
// once, after a second, and makes nothing while it waits.
TEST(Outputs, WaitsForTheFolderAndSaysSo) {
  ScratchDir dir;
  dir.write("in.bva", "capture");
  Input input((dir / "in.bva").string());
  ASSERT_FALSE(input.open().has_value());
  const int held = open(dir.path().c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_EQ(flock(held, LOCK_EX), 0);
  TestConsole console;
  const auto form = TableForm::make(std::nullopt, "in.bva");
  Outputs outputs(*form, dir.path().string(), std::nullopt, console.console);
  std::atomic<bool> opened = false;
  std::thread run([&] {
    EXPECT_EQ(outputs.open(input), std::nullopt);
    opened = true;
  });
  const std::string message =
      "bvafix: waiting for another bvafix run in " + dir.path().string() + "\n";
  for (int k = 0; k < 500 && console.err().empty(); ++k)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(console.err(), message);
  EXPECT_FALSE(opened);
  EXPECT_EQ(filesIn(dir.path()), (std::set<std::string>{"in.bva"}));
  flock(held, LOCK_UN);
  close(held);
  run.join();
  EXPECT_TRUE(opened);
  EXPECT_EQ(console.err(), message);
  EXPECT_EQ(filesIn(dir.path()),
            (std::set<std::string>{"in.bva", "motion.h", "mydat.c", "frame.h"}));
}

// Temporary files of runs whose process is gone are removed; those of live
// processes, and files that only look alike, stay.
TEST(Outputs, RemovesTemporariesOfRunsThatAreGone) {
  const pid_t gone = fork();
  if (gone == 0) _exit(0);
  ASSERT_EQ(waitpid(gone, nullptr, 0), gone);
  ScratchDir dir;
  const std::string dead = std::string(".walk.c.tmp").append(std::to_string(gone)).append("-0");
  const std::string live = ".walk.h.tmp1-3";  // init is always there
  for (const std::string& name : {dead, live, std::string(".walk.c.tmpx-0"),
                                  std::string("walk.c.tmp12-0"), std::string(".notes.tmp")})
    dir.write(name, "x");
  long pid = 0;
  EXPECT_TRUE(isTemporaryName(dead, pid));
  EXPECT_EQ(pid, gone);
  for (const char* other :
       {".walk.c.tmpx-0", "walk.c.tmp12-0", ".notes.tmp", ".tmp1-2", ".a.tmp1-"})
    EXPECT_FALSE(isTemporaryName(other, pid)) << other;

  dir.write("in.bva", "capture");
  Input input((dir / "in.bva").string());
  ASSERT_FALSE(input.open().has_value());
  const auto form = TableForm::make("walk", "in.bva");
  ASSERT_EQ(writeRun(*form, dir, input, "x"), std::nullopt);
  EXPECT_EQ(filesIn(dir.path()),
            (std::set<std::string>{live, ".walk.c.tmpx-0", "walk.c.tmp12-0", ".notes.tmp", "in.bva",
                                   "walk.c", "walk.h", "walk.check.txt"}));
}

// A signal sent to the process removes the run's temporary files, then ends
// it as the signal would; one raised by the run's own write makes that
// write fail, and takes effect once the run is done.
TEST(TempFiles, SignalsRemoveTemporaries) {
  ScratchDir dir;
  for (const int sig : {SIGINT, SIGTERM, SIGHUP, SIGPIPE, SIGXFSZ}) {
    const pid_t child = fork();
    if (child == 0) {
      std::signal(sig, SIG_DFL);
      TempFiles temps;
      std::string path;
      if (temps.create((dir / "clip.c").string(), path) < 0) _exit(1);
      kill(getpid(), sig);
      sleep(10);
      _exit(2);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == sig) << strsignal(sig) << " " << status;
    EXPECT_TRUE(filesIn(dir.path()).empty()) << strsignal(sig);
  }
  // A write to a pipe nobody reads fails; SIGPIPE comes when the run is done.
  const pid_t child = fork();
  if (child == 0) {
    std::signal(SIGPIPE, SIG_DFL);
    int fds[2];
    if (pipe(fds) != 0) _exit(1);
    close(fds[0]);
    {
      TempFiles temps;
      if (write(fds[1], "x", 1) != -1 || errno != EPIPE) _exit(3);
    }
    _exit(4);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGPIPE) << status;
}

}  // namespace
}  // namespace bvafix::testing
