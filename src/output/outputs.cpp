#include "output/outputs.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

#include "output/table_text.h"

namespace bvafix {

namespace {

std::string inDirectory(const std::optional<std::string>& dir, const std::string& name) {
  if (!dir || dir->empty()) return name;
  return dir->back() == '/' ? *dir + name : *dir + "/" + name;
}

bool sameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

}  // namespace

Outputs::Outputs(const Options& options, RunState& state) : state_(state), dir_(options.outputDir) {
  state_.form.name = options.name.value_or("");
  state_.form.capture = captureLabel(options.input);
  if (moduleForm()) {
    table_ = inDirectory(dir_, state_.form.name + ".c");
    check_ = inDirectory(dir_, state_.form.name + ".check.txt");
    header_ = inDirectory(dir_, state_.form.name + ".h");
  } else {
    table_ = inDirectory(dir_, "motion.h");
    check_ = inDirectory(dir_, "mydat.c");
    header_ = inDirectory(dir_, "frame.h");
  }
}

Outputs::~Outputs() {
  if (lock_ >= 0) ::close(lock_);
}

std::optional<Failure> Outputs::checkDirectory() const {
  if (!dir_) return std::nullopt;
  struct stat info {};
  int error = 0;
  if (stat(dir_->c_str(), &info) != 0)
    error = errno;
  else if (!S_ISDIR(info.st_mode))
    error = ENOTDIR;
  if (error == 0) return std::nullopt;
  return Failure{Failure::Kind::cantUseDirectory, *dir_, error, ""};
}

// Refuses a run that would destroy its own input: the input is one of the
// existing outputs (or a link to one), or two outputs are one file, so that
// truncating one would empty the other. Looks, and touches nothing. (The
// module form replaces its files only at the end, so it needs no such care.)
std::optional<Failure> Outputs::checkIdentities() const {
  const std::string* const names[] = {&table_, &check_, &header_};
  struct stat in {};
  const bool haveInput = state_.infile != "-" && stat(state_.infile.c_str(), &in) == 0;
  struct stat seen[std::size(names)]{};
  bool exists[std::size(names)] = {};
  for (std::size_t k = 0; k < std::size(names); ++k) {
    exists[k] = stat(names[k]->c_str(), &seen[k]) == 0;
    if (!exists[k]) continue;
    if (haveInput && sameFile(seen[k], in))
      return Failure{
          Failure::Kind::refused,
          "the input " + state_.infile + " is the output " + *names[k] + ": nothing was written", 0,
          ""};
    for (std::size_t j = 0; j < k; ++j) {
      if (exists[j] && sameFile(seen[k], seen[j]))
        return Failure{
            Failure::Kind::refused,
            "the outputs " + *names[j] + " and " + *names[k] + " are one file: nothing was written",
            0, ""};
    }
  }
  return std::nullopt;
}

std::optional<Failure> Outputs::checkExtra(const std::string& path) const {
  struct stat extra {};
  const bool exists = stat(path.c_str(), &extra) == 0;
  const auto names = [&](const std::string& other) {
    struct stat info {};
    if (exists && stat(other.c_str(), &info) == 0) return sameFile(info, extra);
    return std::filesystem::path(other).lexically_normal() ==
           std::filesystem::path(path).lexically_normal();
  };
  const std::string* const others[] = {&state_.infile, &table_, &check_, &header_};
  for (const std::string* other : others) {
    if (*other != "-" && names(*other))
      return Failure{Failure::Kind::refused,
                     "the preview " + path + " would replace " + *other + ": nothing was written",
                     0, ""};
  }
  return std::nullopt;
}

// Two module runs into one directory take turns, so that the three files
// they leave always come from one run.
std::optional<Failure> Outputs::lockDirectory() {
  const std::string dir = dir_ && !dir_->empty() ? *dir_ : ".";
  lock_ = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (lock_ >= 0 && flock(lock_, LOCK_EX) == 0) return std::nullopt;
  return Failure{Failure::Kind::cantUseDirectory, dir, errno, ""};
}

std::optional<Failure> Outputs::open() {
  if (auto failure = checkDirectory()) return failure;
  if (moduleForm()) {
    if (auto failure = lockDirectory()) return failure;
    OutFile* const files[] = {&header_file_, &state_.fpout, &state_.fptest};
    const std::string* const names[] = {&header_, &table_, &check_};
    for (std::size_t k = 0; k < std::size(files); ++k) {
      if (!files[k]->createTemporary(*names[k]))
        return Failure{Failure::Kind::cantCreate, *names[k], files[k]->error(), ""};
    }
    return std::nullopt;
  }
  if (auto failure = checkIdentities()) return failure;
  // motion.h is locked first, so that a second run in the same directory
  // waits for this one to end.
  OutFile* const files[] = {&state_.fpout, &state_.fptest, &header_file_};
  const std::string* const names[] = {&table_, &check_, &header_};
  for (std::size_t k = 0; k < std::size(files); ++k) {
    if (!files[k]->create(*names[k], files[k] == &state_.fpout))
      return Failure{Failure::Kind::cantCreate, *names[k], files[k]->error(), ""};
  }
  // frame.h stays empty.
  header_file_.close();
  return std::nullopt;
}

std::optional<Failure> Outputs::close(bool keep) {
  std::optional<Failure> failure;
  const auto lost = [&failure](const OutFile& file) {
    if (!failure) failure = Failure{Failure::Kind::cantWrite, file.name(), file.error(), ""};
  };
  if (!moduleForm()) {
    // Whatever ended the run, the text written so far reaches the files.
    // motion.h is closed last: its lock keeps a second run waiting until all
    // of this one's text is written.
    state_.fptest.close();
    state_.fpout.close();
    for (const OutFile* file : {&state_.fpout, &state_.fptest})
      if (file->failed()) lost(*file);
    return failure;
  }
  if (keep) {
    header_file_.write(moduleHeader(state_.form, state_.totalSegments, state_.totalFrames));
    // All three are complete before any is moved; NAME.h moves last.
    for (OutFile* file : {&state_.fptest, &state_.fpout, &header_file_})
      if (!file->close()) lost(*file);
    for (OutFile* file : {&state_.fptest, &state_.fpout, &header_file_})
      if (!failure && !file->publish()) lost(*file);
  }
  for (OutFile* file : {&state_.fptest, &state_.fpout, &header_file_}) file->discard();
  return failure;
}

}  // namespace bvafix
