#include "io/temp_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/signalfd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <mutex>
#include <vector>

namespace bvafix {

namespace {

constexpr int kHeld[] = {SIGINT, SIGTERM, SIGHUP, SIGPIPE, SIGXFSZ};
constexpr const char* kMarker = ".tmp";
// The longest name of a file in a folder (NAME_MAX on Linux).
constexpr std::size_t kMaxFileName = 255;

}  // namespace

struct TempFiles::Shared {
  std::mutex mutex;  // held by the watcher from a signal on, until the end
  std::vector<std::string> paths;
};

TempFiles::TempFiles() : shared_(std::make_unique<Shared>()) {
  sigemptyset(&held_);
  for (const int sig : kHeld) {
    struct sigaction now {};
    if (sigaction(sig, nullptr, &now) == 0 && now.sa_handler != SIG_IGN) sigaddset(&held_, sig);
  }
  pthread_sigmask(SIG_BLOCK, &held_, &before_);
  signals_ = signalfd(-1, &held_, SFD_CLOEXEC);
  stop_ = eventfd(0, EFD_CLOEXEC);
  // Without its descriptors there is no watcher: a signal then ends the run
  // when the TempFiles is gone, after the run has cleaned up as after a
  // failure.
  if (signals_ >= 0 && stop_ >= 0) watcher_ = std::thread([this] { watch(); });
}

TempFiles::~TempFiles() {
  if (watcher_.joinable()) {
    const std::uint64_t one = 1;
    if (write(stop_, &one, sizeof one) == sizeof one)
      watcher_.join();
    else
      watcher_.detach();
  }
  for (const int fd : {signals_, stop_})
    if (fd >= 0) close(fd);
  {
    const std::lock_guard lock(shared_->mutex);
    for (const std::string& path : shared_->paths) unlink(path.c_str());
    shared_->paths.clear();
  }
  // A signal raised by the run's own write, held back until now, takes effect
  // here.
  pthread_sigmask(SIG_SETMASK, &before_, nullptr);
}

void TempFiles::watch() {
  pollfd fds[2] = {{signals_, POLLIN, 0}, {stop_, POLLIN, 0}};
  for (;;) {
    if (poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (fds[1].revents != 0) return;
    signalfd_siginfo info{};
    if (read(signals_, &info, sizeof info) != sizeof info) continue;
    const int sig = static_cast<int>(info.ssi_signo);
    // Never released: the process ends here, and the run's thread waits
    // rather than make another temporary file.
    shared_->mutex.lock();
    for (const std::string& path : shared_->paths) unlink(path.c_str());
    std::signal(sig, SIG_DFL);
    sigset_t one;
    sigemptyset(&one);
    sigaddset(&one, sig);
    pthread_sigmask(SIG_UNBLOCK, &one, nullptr);
    raise(sig);
    _exit(128 + sig);  // not reached unless the signal did not end the process
  }
}

namespace {

// Temporary name `attempt` for `name`: a hidden name beside it, so that a
// rename stays within one file system, ".NAME.tmpPID-N", with NAME cut short
// where the whole would pass the longest file name the system takes.
std::string temporaryName(const std::string& name, unsigned attempt) {
  const std::size_t slash = name.find_last_of('/');
  const std::size_t base = slash == std::string::npos ? 0 : slash + 1;
  const std::string suffix =
      std::string(kMarker) + std::to_string(getpid()) + "-" + std::to_string(attempt);
  std::string stem = name.substr(base);
  if (1 + stem.size() + suffix.size() > kMaxFileName) stem.resize(kMaxFileName - 1 - suffix.size());
  return name.substr(0, base) + "." + stem + suffix;
}

// Keeps the file `path` under the new name `kept`: a second link to it, or,
// where the file system has no such links, the file itself moved there
// (`byLink` says which). False, with errno set, when neither can be made
// (EEXIST: `kept` is taken).
bool keepAside(const std::string& path, const std::string& kept, bool& byLink) {
  byLink = link(path.c_str(), kept.c_str()) == 0;
  if (byLink) return true;
  if (errno != EPERM && errno != EMLINK && errno != ENOTSUP && errno != EOPNOTSUPP) return false;
  // A rename that never replaces what is there.
  if (renameat2(AT_FDCWD, path.c_str(), AT_FDCWD, kept.c_str(), RENAME_NOREPLACE) == 0) return true;
  if (errno != EINVAL && errno != ENOSYS) return false;
  struct stat info {};
  if (lstat(kept.c_str(), &info) == 0) {
    errno = EEXIST;
    return false;
  }
  return std::rename(path.c_str(), kept.c_str()) == 0;
}

// Puts the file kept at `kept` back at `to`, which may hold a new file: by a
// rename, or, where renames fail, by a link in the new one's place.
bool putBack(const std::string& kept, const std::string& to) {
  if (std::rename(kept.c_str(), to.c_str()) == 0) return true;
  if (unlink(to.c_str()) != 0 && errno != ENOENT) return false;
  if (link(kept.c_str(), to.c_str()) != 0) return false;
  unlink(kept.c_str());
  return true;
}

// A file kept at `kept` that could not be put back at `to`: under the
// first free name of "TO.previous", "TO.previous-2", ..., or, where none can
// be made, where it is. Returns where it stays.
std::string keepForGood(const std::string& kept, const std::string& to) {
  for (int n = 1; n <= 100; ++n) {
    const std::string name = to + ".previous" + (n == 1 ? "" : "-" + std::to_string(n));
    if (link(kept.c_str(), name.c_str()) == 0) {
      unlink(kept.c_str());
      return name;
    }
    if (errno == EEXIST) continue;
    if (renameat2(AT_FDCWD, kept.c_str(), AT_FDCWD, name.c_str(), RENAME_NOREPLACE) == 0)
      return name;
    if (errno != EEXIST) break;
  }
  return kept;
}

}  // namespace

int TempFiles::create(const std::string& name, std::string& path) {
  // O_EXCL and a new suffix until one is free. Made with the mode a new file
  // gets, not mkstemp's 0600.
  const std::lock_guard lock(shared_->mutex);
  for (unsigned attempt = 0;; ++attempt) {
    std::string candidate = temporaryName(name, attempt);
    const int fd = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0) {
      shared_->paths.push_back(candidate);
      path = std::move(candidate);
      return fd;
    }
    if (errno != EEXIST || attempt == 1000) return -1;
  }
}

std::size_t TempFiles::publishAll(const std::vector<Move>& moves, std::vector<Kept>& stranded) {
  // Held throughout: a signal's watcher waits for the whole publish.
  const std::lock_guard lock(shared_->mutex);
  std::vector<std::string> kept(moves.size());  // what each move replaces, kept aside
  std::vector<bool> keptByLink(moves.size());
  const auto forget = [this](const std::string& path) { std::erase(shared_->paths, path); };
  // Puts what move k replaced back at its name. Where that fails the file
  // is no temporary file any more: it stays under a name of its own, which
  // `stranded` gives, never removed.
  const auto restore = [&](std::size_t k) {
    if (!putBack(kept[k], moves[k].to))
      stranded.push_back({moves[k].to, keepForGood(kept[k], moves[k].to)});
    forget(kept[k]);
    kept[k].clear();
  };
  // Undoes the keeping of moves [0, to) before anything moved: a second
  // link goes, a file moved aside comes back.
  const auto unkeep = [&](std::size_t to) {
    const int error = errno;
    for (std::size_t k = 0; k < to; ++k) {
      if (kept[k].empty()) continue;
      if (keptByLink[k]) {
        unlink(kept[k].c_str());
        forget(kept[k]);
        kept[k].clear();
      } else {
        restore(k);
      }
    }
    errno = error;
  };
  // First every file that will be replaced is kept under a temporary name:
  // a second link to it where the file system has them, else the file moved
  // aside. What cannot be kept (a file that may not be replaced) stops the
  // publish before anything moved.
  for (std::size_t k = 0; k < moves.size(); ++k) {
    struct stat info {};
    if (lstat(moves[k].to.c_str(), &info) != 0) {
      if (errno == ENOENT) continue;
      unkeep(k);
      return k;
    }
    if (S_ISDIR(info.st_mode)) {  // no file replaces a folder
      unkeep(k);
      errno = EISDIR;
      return k;
    }
    for (unsigned attempt = 0;; ++attempt) {
      std::string candidate = temporaryName(moves[k].to, attempt);
      bool byLink = false;
      const bool keptAside = keepAside(moves[k].to, candidate, byLink);
      keptByLink[k] = byLink;
      if (keptAside) {
        shared_->paths.push_back(candidate);
        kept[k] = std::move(candidate);
        break;
      }
      if (errno != EEXIST || attempt == 1000) {
        unkeep(k);
        return k;
      }
    }
  }
  for (std::size_t k = 0; k < moves.size(); ++k) {
    if (std::rename(moves[k].from.c_str(), moves[k].to.c_str()) == 0) {
      forget(moves[k].from);
      continue;
    }
    // Back as it was: the files moved so far give way to what they replaced,
    // and those not moved drop what was kept of them.
    const int error = errno;
    for (std::size_t j = k; j-- > 0;) {
      if (kept[j].empty())
        unlink(moves[j].to.c_str());
      else
        restore(j);
    }
    unkeep(moves.size());
    errno = error;
    return k;
  }
  for (std::string& path : kept) {
    if (path.empty()) continue;
    unlink(path.c_str());
    forget(path);
  }
  return moves.size();
}

bool TempFiles::rename(const std::string& path, const std::string& name) {
  const std::lock_guard lock(shared_->mutex);
  if (std::rename(path.c_str(), name.c_str()) != 0) return false;
  std::erase(shared_->paths, path);
  return true;
}

void TempFiles::remove(const std::string& path) {
  const std::lock_guard lock(shared_->mutex);
  unlink(path.c_str());
  std::erase(shared_->paths, path);
}

bool TempFiles::signalled() const {
  sigset_t pending;
  if (sigpending(&pending) != 0) return false;
  for (const int sig : kHeld)
    if (sigismember(&held_, sig) == 1 && sigismember(&pending, sig) == 1) return true;
  return false;
}

bool isTemporaryName(const std::string& name, long& pid) {
  // ".NAME.tmpPID-N"
  const std::size_t marker = name.rfind(kMarker);
  if (name.size() < 2 || name[0] != '.' || marker == std::string::npos || marker < 2) return false;
  const std::size_t digits = marker + std::char_traits<char>::length(kMarker);
  const std::size_t dash = name.find('-', digits);
  const auto allDigits = [&name](std::size_t from, std::size_t to) {
    return to > from && to - from <= 18 &&
           std::all_of(name.begin() + static_cast<long>(from), name.begin() + static_cast<long>(to),
                       [](char c) { return c >= '0' && c <= '9'; });
  };
  if (dash == std::string::npos || !allDigits(digits, dash) || !allDigits(dash + 1, name.size()))
    return false;
  pid = std::stol(name.substr(digits, dash - digits));
  return true;
}

void removeStaleTemporaries(const std::string& dir) {
  DIR* const folder = opendir(dir.c_str());
  if (folder == nullptr) return;
  std::vector<std::string> stale;
  while (const dirent* entry = readdir(folder)) {
    long pid = 0;
    const std::string name = entry->d_name;
    if (!isTemporaryName(name, pid) || pid <= 0 || pid == getpid()) continue;
    // A process that is there (or that we may not signal) may still use it.
    if (kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH) continue;
    stale.push_back(name);
  }
  closedir(folder);
  const std::string prefix = dir.empty() || dir.back() == '/' ? dir : dir + "/";
  for (const std::string& name : stale) {
    struct stat info {};
    const std::string path = prefix + name;
    if (lstat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode)) unlink(path.c_str());
  }
}

}  // namespace bvafix
