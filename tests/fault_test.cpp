// Runs interrupted or starved from outside, as a user or a machine does it:
// killed at each rename, sent each signal while its files are written, two
// forms at once in one folder, a full /tmp, a full disk under the page.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "run_util.h"

namespace bvafix::testing {
namespace {

// A tool of the machine that these tests drive. On CI it must be there;
// elsewhere the tests that need it are skipped without it.
#define REQUIRE_TOOL(check, what)                                                 \
  do {                                                                            \
    if (std::system(check " >/dev/null 2>&1") != 0) {                             \
      if (std::getenv("CI") != nullptr) FAIL() << "CI must be able to run " what; \
      GTEST_SKIP() << what " is not available";                                   \
    }                                                                             \
  } while (false)

std::string capture(int segments, int frames, int seed) {
  std::string text;
  for (int s = 0; s < segments; ++s) {
    std::vector<std::string> lines;
    for (int f = 0; f < frames; ++f) {
      const int v = (s * 7919 + f * 104729 + seed * 31) % 20000;
      lines.push_back(std::to_string(v / 100.0) + " 1.25 -3.5 " + std::to_string(v % 360) +
                      ".5 -45.25 " + std::to_string(seed));
    }
    text += block(std::string("B").append(std::to_string(s)),
                  std::string("Frames: ").append(std::to_string(frames)), lines);
  }
  return text;
}

std::vector<std::string> temporariesIn(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) {
    const std::string name = entry.path().filename();
    if (name.starts_with(".") && name.find(".tmp") != std::string::npos) names.push_back(name);
  }
  return names;
}

bool compiles(const ScratchDir& dir, const std::string& source) {
  const std::string command = "cd '" + dir.path().string() + "' && '" C_COMPILER "' -c " + source +
                              " -o /dev/null 2>/dev/null";
  return std::system(command.c_str()) == 0;
}

// bvafix started in `dir` with its standard output into a pipe that is
// already full: the run does all its work, then waits at its first write
// to the console that must reach the pipe, before it moves anything into
// place.
class StalledRun {
 public:
  StalledRun(const ScratchDir& dir, const std::vector<std::string>& args) {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return;
    read_ = fds[0];
    fcntl(fds[1], F_SETFL, O_NONBLOCK);
    const std::string fill(4096, 'x');
    while (::write(fds[1], fill.data(), fill.size()) > 0) {
    }
    fcntl(fds[1], F_SETFL, 0);
    std::vector<const char*> argv = {BVAFIX_EXE};
    for (const auto& a : args) argv.push_back(a.c_str());
    argv.push_back(nullptr);
    const std::string err = (dir / ".stalled-stderr").string();
    pid_ = fork();
    if (pid_ == 0) {
      const int errFd = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (errFd < 0 || chdir(dir.path().c_str()) != 0) _exit(127);
      dup2(fds[1], 1);
      dup2(errFd, 2);
      for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGPIPE, SIGXFSZ}) std::signal(sig, SIG_DFL);
      execv(argv[0], const_cast<char* const*>(argv.data()));
      _exit(127);
    }
    ::close(fds[1]);
  }
  ~StalledRun() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      wait();
    }
    if (read_ >= 0) ::close(read_);
  }
  pid_t pid() const { return pid_; }
  // Reads the console to its end, so that the run can finish.
  void drain() {
    char piece[4096];
    while (::read(read_, piece, sizeof piece) > 0) {
    }
  }
  void closeConsole() {
    ::close(read_);
    read_ = -1;
  }
  // The raw wait status.
  int wait() {
    int status = 0;
    if (pid_ > 0 && waitpid(pid_, &status, 0) == pid_) pid_ = -1;
    return status;
  }

 private:
  pid_t pid_ = -1;
  int read_ = -1;
};

// Waits (at most ten seconds) until `ready` holds.
template <typename Ready>
bool waitFor(Ready ready) {
  for (int k = 0; k < 1000; ++k) {
    if (ready()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

// A run killed at its first, second or third rename leaves the previous
// module, or one whose NAME.c refuses to compile: never one that compiles
// with values of two runs. The next run removes what the killed one left.
TEST(Faults, KilledAtEachRename) {
  REQUIRE_TOOL("strace -V", "strace");
  for (int when = 1; when <= 3; ++when) {
    ScratchDir dir;
    dir.write("old.bva", capture(2, 3, 1));
    dir.write("new.bva", capture(2, 5, 2));
    ASSERT_EQ(runBvafix(dir, {"-q", "-n", "walk", "old.bva"}).status, 0);
    const std::string oldC = dir.read("walk.c"), oldH = dir.read("walk.h");
    const std::string command = "cd '" + dir.path().string() +
                                "' && strace -f -qq -o /dev/null -e trace=rename -e "
                                "inject=rename:signal=SIGKILL:when=" +
                                std::to_string(when) + " '" BVAFIX_EXE "' -q -n walk new.bva";
    const int status = std::system(command.c_str());
    EXPECT_NE(status, 0) << "when=" << when;
    EXPECT_EQ(dir.read("walk.h"), oldH) << "when=" << when;
    if (dir.read("walk.c") == oldC) {
      EXPECT_TRUE(compiles(dir, "walk.c")) << "when=" << when;
    } else {
      EXPECT_FALSE(compiles(dir, "walk.c")) << "a mixed module compiles, when=" << when;
    }
    EXPECT_EQ(when == 3, dir.read("walk.c") != oldC) << "when=" << when;
    EXPECT_FALSE(temporariesIn(dir.path()).empty()) << "when=" << when;
    ASSERT_EQ(runBvafix(dir, {"-q", "-n", "walk", "new.bva"}).status, 0);
    EXPECT_TRUE(temporariesIn(dir.path()).empty()) << "when=" << when;
    EXPECT_TRUE(compiles(dir, "walk.c")) << "when=" << when;
  }
}

// A move into place that fails (a disk error, a file that may not be
// replaced), or a signal between two moves, leaves the previous module
// whole or the new one whole, never a mix; a failed fsync of the folder
// after the moves fails the run. (LeakSanitizer cannot run under strace.)
TEST(Faults, PublishIsAllOrNothing) {
  REQUIRE_TOOL("strace -V", "strace");
  struct Case {
    std::string inject;  // strace's injection
    int status;          // the run's exit status, or 128 + a signal
    bool moved;          // the new module is in place
  };
  const Case cases[] = {
      {"rename:error=EIO:when=1", 1, false},
      {"rename:error=EIO:when=2", 1, false},
      {"rename:error=EIO:when=3", 1, false},
      {"rename:error=EPERM:when=3", 1, false},
      {"rename:error=EPERM:when=2", 1, false},
      // No second links on this file system: the old file is moved aside.
      {"link:error=EPERM:when=2", 0, true},
      {"rename:signal=SIGTERM:when=2", 128 + SIGTERM, true},
      {"fsync:error=EIO:when=4", 1, true},
  };
  for (const Case& c : cases) {
    ScratchDir dir;
    dir.write("old.bva", capture(2, 3, 1));
    dir.write("new.bva", capture(2, 5, 2));
    ASSERT_EQ(runBvafix(dir, {"-q", "-n", "walk", "old.bva"}).status, 0);
    const std::string module[] = {"walk.c", "walk.h", "walk.check.txt"};
    std::vector<std::string> before;
    for (const std::string& file : module) before.push_back(dir.read(file));
    const std::string command = "cd '" + dir.path().string() +
                                "' && ASAN_OPTIONS=detect_leaks=0 strace -f -qq -o /dev/null "
                                "-e inject=" +
                                c.inject + " '" + BVAFIX_EXE "' -q -n walk new.bva 2>err.txt";
    const int raw = std::system(command.c_str());
    const int status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    EXPECT_EQ(status, c.status) << c.inject << ": " << dir.read("err.txt");
    for (std::size_t k = 0; k < std::size(module); ++k) {
      if (c.moved) {
        EXPECT_NE(dir.read(module[k]), before[k]) << c.inject << " " << module[k];
      } else {
        EXPECT_EQ(dir.read(module[k]), before[k]) << c.inject << " " << module[k];
      }
    }
    EXPECT_TRUE(compiles(dir, "walk.c")) << c.inject;
    EXPECT_TRUE(temporariesIn(dir.path()).empty()) << c.inject;
  }
}

// When the move fails and the previous files cannot be renamed back either
// (every rename from the third fails), they are put back by a link in place;
// where no link can be made they stay, never removed, under NAME.previous,
// and the message names each.
TEST(Faults, PutBackThatFailsKeepsThePreviousModule) {
  REQUIRE_TOOL("strace -V", "strace");
  struct Case {
    std::string inject;
    std::vector<std::string> previous;  // the files that stay under NAME.previous
  };
  const Case cases[] = {
      {"-e inject=rename:error=EIO:when=3+", {}},
      {"-e inject=rename:error=EIO:when=3+ -e inject=link:error=EPERM",
       {"walk.check.txt", "walk.c", "walk.h"}},
  };
  for (const Case& c : cases) {
    ScratchDir dir;
    dir.write("old.bva", capture(2, 3, 1));
    dir.write("new.bva", capture(2, 5, 2));
    ASSERT_EQ(runBvafix(dir, {"-q", "-n", "walk", "old.bva"}).status, 0);
    const std::string module[] = {"walk.check.txt", "walk.c", "walk.h"};
    std::vector<std::string> before;
    for (const std::string& file : module) before.push_back(dir.read(file));
    const std::string command = "cd '" + dir.path().string() +
                                "' && ASAN_OPTIONS=detect_leaks=0 strace -f -qq -o /dev/null " +
                                c.inject + " '" + BVAFIX_EXE "' -q -n walk new.bva 2>err.txt";
    const int raw = std::system(command.c_str());
    EXPECT_EQ(WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, 1) << c.inject;
    const std::string err = dir.read("err.txt");
    for (std::size_t k = 0; k < std::size(module); ++k) {
      const bool stays =
          std::find(c.previous.begin(), c.previous.end(), module[k]) != c.previous.end();
      EXPECT_EQ(dir.read(module[k] + (stays ? ".previous" : "")), before[k])
          << c.inject << " " << module[k];
      if (stays) {
        EXPECT_FALSE(fs::exists(dir / module[k])) << c.inject << " " << module[k];
        EXPECT_NE(err.find("the previous " + module[k] + " could not be put back: it is kept as " +
                           module[k] + ".previous"),
                  std::string::npos)
            << err;
      }
    }
    if (c.previous.empty()) {
      EXPECT_EQ(err.find("previous"), std::string::npos) << err;
      EXPECT_TRUE(compiles(dir, "walk.c")) << c.inject;
    }
    EXPECT_TRUE(temporariesIn(dir.path()).empty()) << c.inject;
  }
}

// Each signal, sent while the run's files are written but not yet moved,
// removes them and ends the run as the signal does; the previous module
// and page stay.
TEST(Faults, SignalsLeaveNoTemporaryFile) {
  for (const int sig : {SIGINT, SIGTERM, SIGHUP, SIGPIPE, SIGXFSZ, 0}) {
    const char* name = sig == 0 ? "console closed" : strsignal(sig);
    ScratchDir dir;
    dir.write("old.bva", capture(2, 3, 1));
    dir.write("new.bva", capture(4, 2000, 2));
    ASSERT_EQ(runBvafix(dir, {"-q", "-n", "walk", "--preview", "p.html", "old.bva"}).status, 0);
    const std::string before = dir.read("walk.c") + dir.read("walk.h") + dir.read("p.html");
    StalledRun run(dir, {"-n", "walk", "--preview", "p.html", "new.bva"});
    ASSERT_TRUE(waitFor([&] { return temporariesIn(dir.path()).size() == 4; })) << name;
    if (sig == 0) {
      run.closeConsole();  // SIGPIPE raised by the run's own write
    } else {
      kill(run.pid(), sig);
    }
    const int status = run.wait();
    const int expected = sig == 0 ? SIGPIPE : sig;
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == expected) << name << ": " << status;
    EXPECT_TRUE(temporariesIn(dir.path()).empty()) << name;
    EXPECT_EQ(dir.read("walk.c") + dir.read("walk.h") + dir.read("p.html"), before) << name;
  }
}

// A classic run and a module run named motion in one folder take turns: the
// module waits, says so, and does not replace the motion.h the classic run
// is writing.
TEST(Faults, ClassicAndModuleRunsAtOnce) {
  ScratchDir dir;
  dir.write("a.bva", capture(3, 100, 1));
  dir.write("b.bva", capture(2, 4, 2));
  ScratchDir plain;
  plain.write("a.bva", capture(3, 100, 1));
  ASSERT_EQ(runBvafix(plain, {"a.bva"}).status, 0);

  StalledRun classic(dir, {"a.bva"});
  ASSERT_TRUE(waitFor([&] { return fs::exists(dir / "frame.h"); }));
  RunResult module;
  std::thread second([&] { module = runBvafix(dir, {"-q", "-n", "motion", "b.bva"}); });
  // The module run waits for the folder, and says so after a second.
  ASSERT_TRUE(
      waitFor([&] { return readFile(dir / ".stderr").find("waiting") != std::string::npos; }));
  EXPECT_FALSE(fs::exists(dir / "motion.c"));
  EXPECT_EQ(dir.read("motion.h"), plain.read("motion.h"));
  std::thread drain([&] { classic.drain(); });
  const int status = classic.wait();
  drain.join();
  second.join();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_EQ(module.status, 0) << module.err;
  EXPECT_EQ(module.err, "bvafix: waiting for another bvafix run in .\n");
  EXPECT_EQ(dir.read("mydat.c"), plain.read("mydat.c"));
  EXPECT_NE(dir.read("motion.h").find("#define MOTION_SEGMENTS 2"), std::string::npos);
  EXPECT_TRUE(compiles(dir, "motion.c"));
}

// Standard input is spooled where TMPDIR says: with /tmp full (a tmpfs of
// 64 KiB in a mount namespace of its own), it fails without TMPDIR and
// converts with it. Also a page on a full disk fails the run and leaves the
// previous module.
TEST(Faults, FullTmpAndFullDisk) {
  REQUIRE_TOOL("unshare -m true", "unshare -m (root, mount namespaces)");
  ScratchDir dir;
  const std::string big = capture(4, 3000, 3);
  dir.write("big.bva", big);
  fs::create_directory(dir / "roomy");
  fs::create_directory(dir / "small");
  ScratchDir plain;
  plain.write("big.bva", big);
  ASSERT_EQ(runBvafix(plain, {"big.bva"}).status, 0);
  // The scratch folder lies in /tmp: the run works from it through its
  // current directory, which the new /tmp does not hide; so does a copy of
  // the program (the build may lie in /tmp too).
  fs::copy_file(BVAFIX_EXE, dir / "bvafix");
  const auto inNamespace = [&](const std::string& mount, const std::string& command) {
    const std::string script = "cd '" + dir.path().string() + "' && unshare -m sh -c '" + mount +
                               " && " + command + "' >out.txt 2>err.txt";
    const int status = std::system(script.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  };
  const std::string fullTmp = "mount -t tmpfs -o size=64k tmpfs /tmp";
  EXPECT_EQ(inNamespace(fullTmp, "env -u TMPDIR ./bvafix - <big.bva"), 1);
  EXPECT_EQ(dir.read("out.txt"), "ERROR: can't read -\n");
  EXPECT_NE(dir.read("err.txt").find("No space left on device"), std::string::npos)
      << dir.read("err.txt");
  EXPECT_EQ(inNamespace(fullTmp, "TMPDIR=roomy ./bvafix - <big.bva"), 0) << dir.read("err.txt");
  EXPECT_EQ(dir.read("motion.h"), plain.read("motion.h"));

  ASSERT_EQ(runBvafix(dir, {"-q", "-n", "walk", "big.bva"}).status, 0);
  const std::string before = dir.read("walk.c") + dir.read("walk.h") + dir.read("walk.check.txt");
  for (const char* threads : {"1", "2"}) {
    EXPECT_EQ(inNamespace("mount -t tmpfs -o size=16k tmpfs small",
                          std::string("./bvafix --threads ") + threads +
                              " --read-block 4096 -q -n walk --preview small/p.html big.bva"),
              1)
        << threads;
    EXPECT_EQ(dir.read("out.txt"), "ERROR: can't write small/p.html\n") << threads;
    EXPECT_EQ(dir.read("walk.c") + dir.read("walk.h") + dir.read("walk.check.txt"), before);
    EXPECT_TRUE(temporariesIn(dir.path()).empty()) << threads;
  }
  // The classic files on a full disk: the same failure on one thread and on
  // two, where the writes are handed to the run's own thread.
  std::string serial;
  for (const char* threads : {"1", "2"}) {
    EXPECT_EQ(inNamespace("mount -t tmpfs -o size=16k tmpfs small",
                          std::string("./bvafix --threads ") + threads +
                              " --read-block 4096 -o small big.bva"),
              1)
        << threads;
    const std::string said = dir.read("out.txt") + dir.read("err.txt");
    EXPECT_NE(said.find("ERROR: can't write small/"), std::string::npos) << said;
    if (serial.empty()) serial = said;
    EXPECT_EQ(said, serial) << threads;
  }
}

// A signal sent while two threads convert (blocks of one byte keep them at
// it) removes the temporary files and ends the run as the signal does.
TEST(Faults, SignalDuringTwoThreads) {
  for (const int sig : {SIGINT, SIGTERM}) {
    ScratchDir dir;
    dir.write("old.bva", capture(2, 3, 1));
    dir.write("new.bva", capture(4, 2000, 2));
    ASSERT_EQ(runBvafix(dir, {"-q", "-n", "walk", "old.bva"}).status, 0);
    const std::string before = dir.read("walk.c") + dir.read("walk.h");
    StalledRun run(dir, {"--threads", "2", "--read-block", "1", "-n", "walk", "new.bva"});
    ASSERT_TRUE(waitFor([&] { return temporariesIn(dir.path()).size() == 3; })) << sig;
    kill(run.pid(), sig);
    const int status = run.wait();
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == sig) << sig << ": " << status;
    EXPECT_TRUE(temporariesIn(dir.path()).empty()) << sig;
    EXPECT_EQ(dir.read("walk.c") + dir.read("walk.h"), before) << sig;
  }
}

// Control bytes of the input shown in a message are escaped: they cannot
// retitle or reprogram the terminal.
TEST(Faults, ControlBytesOfTheInputEscaped) {
  ScratchDir dir;
  const RunResult r = convert(dir, "Segm\x1b]0;owned\x07 \x7f\tx\n");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(
      r.err,
      "bvafix: in.bva: warning: no segment header line (one that begins with \"Segme\") in the "
      "input: nothing was converted; its first line is 'Segm\\x1b]0;owned\\x07 \\x7f\tx'\n");
}

}  // namespace
}  // namespace bvafix::testing
