// Runs the built bvafix in a scratch directory and reads back what it left.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace bvafix::testing {

namespace fs = std::filesystem;

inline std::string readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The lines of `text`, without their line feeds.
inline std::vector<std::string> linesOf(const std::string& text) {
  std::istringstream in(text);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

inline void writeFile(const fs::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary);
  out << bytes;
}

// A fresh directory, removed with everything in it at the end of the test.
class ScratchDir {
 public:
  ScratchDir() {
    std::string pattern = (fs::temp_directory_path() / "bvafix-test-XXXXXX").string();
    path_ = mkdtemp(pattern.data());
  }
  ~ScratchDir() {
    std::error_code ec;
    fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(path_, ec);
  }
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;

  const fs::path& path() const { return path_; }
  fs::path operator/(const std::string& name) const { return path_ / name; }
  std::string read(const std::string& name) const { return readFile(path_ / name); }
  void write(const std::string& name, const std::string& bytes) const {
    writeFile(path_ / name, bytes);
  }

 private:
  fs::path path_;
};

struct RunResult {
  std::string out;    // standard output
  std::string err;    // standard error
  int status = -1;    // exit status; -1 when it did not exit normally
  long maxRssKb = 0;  // peak resident memory of the run
};

// How the standard streams of a run are set up.
struct Streams {
  std::string in = "/dev/null";  // the file standard input reads
  std::string out;               // where standard output goes; empty: captured
  bool closeOut = false;         // start with standard output closed
  bool closeErr = false;         // start with standard error closed
  std::vector<std::pair<std::string, std::string>> env;  // variables set for the run
};

// Runs bvafix with `args` in `dir`, through the small launcher that measures
// its memory.
inline RunResult runBvafix(const ScratchDir& dir, const std::vector<std::string>& args,
                           const Streams& streams = {}) {
  const fs::path outPath = dir / ".stdout";
  const fs::path errPath = dir / ".stderr";
  const fs::path rssPath = dir / ".rss";
  std::vector<const char*> argv = {BVAFIX_LAUNCH, rssPath.c_str(), BVAFIX_EXE};
  for (const auto& a : args) argv.push_back(a.c_str());
  argv.push_back(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    const int in = open(streams.in.c_str(), O_RDONLY);
    const int out = streams.out.empty() ? open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644)
                                        : open(streams.out.c_str(), O_WRONLY);
    const int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (in < 0 || out < 0 || err < 0 || chdir(dir.path().c_str()) != 0) _exit(127);
    dup2(in, 0);
    dup2(out, 1);
    dup2(err, 2);
    for (int fd : {in, out, err})
      if (fd > 2) close(fd);
    if (streams.closeOut) close(1);
    if (streams.closeErr) close(2);
    for (const auto& [name, value] : streams.env) setenv(name.c_str(), value.c_str(), 1);
    execv(argv[0], const_cast<char* const*>(argv.data()));
    _exit(127);
  }
  RunResult r;
  int raw = 0;
  if (pid > 0 && waitpid(pid, &raw, 0) == pid) r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  r.out = readFile(outPath);
  r.err = readFile(errPath);
  r.maxRssKb = std::atol(readFile(rssPath).c_str());
  fs::remove(outPath);
  fs::remove(errPath);
  fs::remove(rssPath);
  return r;
}

// A real capture of Debian's assimp-testmodels (01_01, 01_03,
// Boxing_Toes). Without the package the test is skipped, except on CI, where
// it must be there.
inline const char* const kRealCaptures = "/usr/share/assimp/models/BVH/";
#define REQUIRE_REAL_CAPTURE(name)                                                  \
  do {                                                                              \
    if (!fs::exists(std::string(kRealCaptures) + (name))) {                         \
      if (std::getenv("CI") != nullptr) FAIL() << "CI must have assimp-testmodels"; \
      GTEST_SKIP() << "assimp-testmodels is not installed";                         \
    }                                                                               \
  } while (false)

// Writes `input` as in.bva in `dir` and converts it.
inline RunResult convert(const ScratchDir& dir, const std::string& input) {
  dir.write("in.bva", input);
  return runBvafix(dir, {"in.bva"});
}

// A segment block of the usual form with the given frame count line and data.
inline std::string block(const std::string& name, const std::string& frames,
                         const std::vector<std::string>& data) {
  std::string b = "Segment: " + name + "\n" + frames + "\nFrame Time: 0.033333\n" +
                  "XTRAN YTRAN ZTRAN XROT YROT ZROT XSCALE YSCALE ZSCALE\n" +
                  "INCHES INCHES INCHES DEGREES DEGREES DEGREES INCHES INCHES INCHES\n";
  for (const auto& d : data) b += d + "\n";
  return b;
}

}  // namespace bvafix::testing
