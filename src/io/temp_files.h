// The temporary files of a run: the module form's files and the preview
// page are written under temporary names beside their targets and moved into
// place at the end. None may outlive the run, also when it is interrupted.
#pragma once

#include <csignal>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace bvafix {

// While a TempFiles lives, SIGINT, SIGTERM, SIGHUP, SIGPIPE and SIGXFSZ (those
// not ignored when it starts) are held back from the run's own thread. One
// sent to the process is taken by a watcher thread, which removes every
// temporary file and then ends the process as the signal would have. One
// raised by the run's own write (to a closed pipe, past the file size limit)
// makes that write fail instead; the run then cleans up as after any failed
// write, and the signal takes effect when the TempFiles is gone.
class TempFiles {
 public:
  TempFiles();
  ~TempFiles();
  TempFiles(const TempFiles&) = delete;
  TempFiles& operator=(const TempFiles&) = delete;

  // Creates a new file under a temporary name in the folder of `name`, with
  // the mode a new file gets; returns its descriptor and sets `path`, or
  // returns -1 with errno set.
  int create(const std::string& name, std::string& path);
  // Moves the temporary file `path` to `name`; false, with errno set, when
  // that fails (the file is then still a temporary one).
  bool rename(const std::string& path, const std::string& name);
  // One file of a publish: the temporary file `from`, moved to `to`.
  struct Move {
    std::string from;
    std::string to;
  };
  // A file replaced by a publish that could not be put back: `to` held it,
  // and it stays at `at` ("TO.previous", or its temporary name).
  struct Kept {
    std::string to;
    std::string at;
  };
  // Moves every temporary file to its name, all or none: the files they
  // replace are kept under temporary names until the last has moved, and put
  // back when a move fails. A signal that arrives meanwhile takes effect only
  // after it. Returns the index of the move that failed, with errno set, or
  // moves.size() when all moved. A replaced file that cannot be put back is
  // never removed: `stranded` says where it stays.
  std::size_t publishAll(const std::vector<Move>& moves, std::vector<Kept>& stranded);
  // Removes the temporary file `path`.
  void remove(const std::string& path);
  // True when a signal held back is waiting for the run's own thread: the run
  // must end without moving anything into place.
  bool signalled() const;

 private:
  struct Shared;
  void watch();

  std::unique_ptr<Shared> shared_;
  sigset_t held_{};
  sigset_t before_{};
  int signals_ = -1;  // a signalfd of the signals held back
  int stop_ = -1;     // an eventfd that ends the watcher
  std::thread watcher_;
};

// Whether `name` (a file name, no folder) is the name TempFiles gives a
// temporary file, and if so the process that made it.
bool isTemporaryName(const std::string& name, long& pid);

// Removes from the folder `dir` the temporary files of runs whose process is
// gone (killed in a way that could not be caught).
void removeStaleTemporaries(const std::string& dir);

}  // namespace bvafix
