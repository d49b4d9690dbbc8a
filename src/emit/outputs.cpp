#include "emit/outputs.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <thread>
#include <vector>

namespace bvafix {

namespace {

namespace fs = std::filesystem;

std::string folderOf(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string baseOf(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

FileId idOf(const struct stat& info) {
  return {info.st_dev, info.st_ino};
}

// Whether the file at `path`, or the link that `path` is, is `id`.
bool isFile(const std::string& path, const FileId& id) {
  struct stat info {};
  if (stat(path.c_str(), &info) == 0 && idOf(info) == id) return true;
  return lstat(path.c_str(), &info) == 0 && idOf(info) == id;
}

// Whether two paths name one directory entry (the same name in the same
// folder), or two links to one existing file.
bool sameEntry(const std::string& a, const std::string& b) {
  struct stat first {
  }, second{};
  if (stat(a.c_str(), &first) == 0 && stat(b.c_str(), &second) == 0 && idOf(first) == idOf(second))
    return true;
  if (baseOf(a) != baseOf(b)) return false;
  if (stat(folderOf(a).c_str(), &first) == 0 && stat(folderOf(b).c_str(), &second) == 0)
    return idOf(first) == idOf(second);
  return fs::path(a).lexically_normal() == fs::path(b).lexically_normal();
}

Failure refusal(std::string why) {
  return {Failure::Kind::refused, std::move(why) + ": nothing was written", 0, ""};
}

// Opens `name` for writing without emptying it. `created` tells whether the
// file is new, made here (also through a link that led nowhere).
int openUntouched(const std::string& name, bool& created) {
  created = true;
  int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd >= 0 || errno != EEXIST) return fd;
  created = false;
  fd = ::open(name.c_str(), O_WRONLY | O_CLOEXEC);
  if (fd >= 0 || errno != ENOENT) return fd;
  // A link to a file that is not there: the file is made through it.
  created = true;
  return ::open(name.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
}

// Writes everything in `dir` to the disk: the renames made in it. The
// system's reason when that fails, else 0.
int syncFolder(const std::string& dir) {
  const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return errno;
  const int error = fsync(fd) == 0 ? 0 : errno;
  ::close(fd);
  return error;
}

}  // namespace

Outputs::Outputs(const TableForm& form, const std::optional<std::string>& dir,
                 const std::optional<std::string>& page, const Console& console)
    : form_(form),
      console_(console),
      folder_(dir && !dir->empty() ? *dir : "."),
      names_(form.names(dir)),
      pagePath_(page) {}

Outputs::~Outputs() {
  discardAll();
  if (lock_ >= 0) ::close(lock_);
}

std::optional<Failure> Outputs::checkPlaces() const {
  // A missing output folder is made later, once the input is open.
  if (struct stat info{}; stat(folder_.c_str(), &info) == 0 && !S_ISDIR(info.st_mode))
    return Failure{Failure::Kind::cantUseDirectory, folder_, ENOTDIR, ""};
  if (!pagePath_) return std::nullopt;
  const std::string& page = *pagePath_;
  // The page goes beside its name, in a folder that is there, and replaces
  // no folder.
  struct stat info {};
  int error = 0;
  if (stat(folderOf(page).c_str(), &info) != 0)
    error = errno;
  else if (!S_ISDIR(info.st_mode))
    error = ENOTDIR;
  else if (stat(page.c_str(), &info) == 0 && S_ISDIR(info.st_mode))
    error = EISDIR;
  if (error != 0) return Failure{Failure::Kind::cantCreate, page, error, ""};
  for (const std::string* other : {&names_.table, &names_.check, &names_.header})
    if (sameEntry(page, *other)) return refusal("the preview " + page + " would replace " + *other);
  return std::nullopt;
}

std::optional<std::string> Outputs::pageNotAFile() const {
  struct stat info {};
  // What a link leads to counts: the page would be written through it.
  if (!pagePath_ || stat(pagePath_->c_str(), &info) != 0) return std::nullopt;
  if (S_ISREG(info.st_mode) || S_ISDIR(info.st_mode)) return std::nullopt;
  return "the preview " + *pagePath_ +
         " is not a regular file (a device, a pipe or a socket, or a link to one): a page "
         "replaces only a file";
}

std::optional<Failure> Outputs::checkPageAgainst(const Input& input) const {
  if (pagePath_ && input.identity() && isFile(*pagePath_, *input.identity()))
    return refusal("the preview " + *pagePath_ + " would replace " + input.name());
  return std::nullopt;
}

// Two runs into one folder, in either form, take turns, so that the files
// they leave always come from one run.
std::optional<Failure> Outputs::lockFolder() {
  lock_ = ::open(folder_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (lock_ < 0) return Failure{Failure::Kind::cantUseDirectory, folder_, errno, ""};
  using namespace std::chrono_literals;
  const auto quietUntil = std::chrono::steady_clock::now() + 1s;
  while (flock(lock_, LOCK_EX | LOCK_NB) != 0) {
    if (errno != EWOULDBLOCK && errno != EINTR)
      return Failure{Failure::Kind::cantUseDirectory, folder_, errno, ""};
    if (std::chrono::steady_clock::now() < quietUntil) {
      std::this_thread::sleep_for(20ms);
      continue;
    }
    std::fprintf(console_.err, "bvafix: waiting for another bvafix run in %s\n",
                 printable(folder_).c_str());
    std::fflush(console_.err);
    while (flock(lock_, LOCK_EX) != 0)
      if (errno != EINTR) return Failure{Failure::Kind::cantUseDirectory, folder_, errno, ""};
    break;
  }
  return std::nullopt;
}

std::optional<Failure> Outputs::open(std::span<const Input* const> inputs) {
  if (auto failure = checkPageAgainst(*inputs.front())) return failure;
  if (pagePath_) {
    removeStaleTemporaries(folderOf(*pagePath_));
    if (!page_.createTemporary(*pagePath_, temps_))
      return Failure{Failure::Kind::cantCreate, *pagePath_, page_.error(), ""};
  }
  // The output folder, and any folder above it, made as mkdir -p does.
  if (std::error_code ec; !fs::create_directories(folder_, ec) && ec)
    return Failure{Failure::Kind::cantUseDirectory, folder_, ec.value(), ""};
  if (auto failure = lockFolder()) return failure;
  removeStaleTemporaries(folder_);
  return form_.writesInPlace() ? openInPlace(*inputs.front()) : openTemporaries(inputs);
}

// The classic files: opened without emptying them, checked against the input
// and one another as the files they are (links included), then emptied.
std::optional<Failure> Outputs::openInPlace(const Input& input) {
  const std::optional<FileId> inputId = input.identity();
  const std::string* const names[] = {&names_.table, &names_.check, &names_.header};
  OutFile* const files[] = {&table_, &check_, &header_};
  int fds[3] = {-1, -1, -1};
  bool created[3] = {};
  FileId ids[3];
  std::size_t opened = 0;
  int openError = 0;
  for (; opened < 3; ++opened) {
    fds[opened] = openUntouched(*names[opened], created[opened]);
    struct stat info {};
    if (fds[opened] >= 0 && fstat(fds[opened], &info) != 0) {
      ::close(fds[opened]);
      fds[opened] = -1;
    }
    if (fds[opened] < 0) {
      openError = errno;
      break;
    }
    ids[opened] = idOf(info);
  }
  std::optional<Failure> refused;
  for (std::size_t k = 0; k < opened && !refused; ++k) {
    if (inputId && ids[k] == *inputId)
      refused = refusal("the input " + input.name() + " is the output " + *names[k]);
    for (std::size_t j = 0; j < k && !refused; ++j)
      if (ids[k] == ids[j])
        refused = refusal("the outputs " + *names[j] + " and " + *names[k] + " are one file");
  }
  if (refused) {
    for (std::size_t k = 0; k < opened; ++k) {
      if (created[k]) {
        // What this run made goes again, wherever a link led.
        std::error_code ec;
        const fs::path made = fs::read_symlink("/proc/self/fd/" + std::to_string(fds[k]), ec);
        ::unlink(ec ? names[k]->c_str() : made.c_str());
      }
      ::close(fds[k]);
    }
    return refused;
  }
  // Each file opened is emptied and kept, as a run that stops at a file it
  // cannot open has always left the ones before it.
  for (std::size_t k = 0; k < opened; ++k) {
    struct stat info {};
    // Only a regular file is emptied: a device or a pipe has nothing to cut.
    if (fstat(fds[k], &info) != 0 || (S_ISREG(info.st_mode) && ftruncate(fds[k], 0) != 0)) {
      const int error = errno;
      for (std::size_t j = k; j < opened; ++j) ::close(fds[j]);
      return Failure{Failure::Kind::cantCreate, *names[k], error, ""};
    }
    if (!files[k]->adopt(fds[k], *names[k])) {
      for (std::size_t j = k + 1; j < opened; ++j) ::close(fds[j]);
      return Failure{Failure::Kind::cantCreate, *names[k], files[k]->error(), ""};
    }
  }
  if (opened < 3) return Failure{Failure::Kind::cantCreate, *names[opened], openError, ""};
  // frame.h stays empty.
  header_.close();
  return std::nullopt;
}

// The module's files: written under temporary names, so only a file that is
// the input matters: moving a new file to its name would remove it.
std::optional<Failure> Outputs::openTemporaries(std::span<const Input* const> inputs) {
  const std::string* const names[] = {&names_.table, &names_.check, &names_.header};
  for (const Input* input : inputs) {
    const std::optional<FileId> inputId = input->identity();
    if (!inputId) continue;
    for (const std::string* name : names)
      if (isFile(*name, *inputId))
        return refusal("the input " + input->name() + " is the output " + *name);
  }
  OutFile* const files[] = {&table_, &check_, &header_};
  for (std::size_t k = 0; k < 3; ++k) {
    if (!files[k]->createTemporary(*names[k], temps_))
      return Failure{Failure::Kind::cantCreate, *names[k], files[k]->error(), ""};
  }
  table_.hashInto(&stamp_);
  return std::nullopt;
}

std::optional<Failure> Outputs::finish(std::optional<Failure> failure, bool keepModule,
                                       const Announce& announce) {
  const auto lost = [&failure](const OutFile& file) {
    if (!failure) failure = Failure{Failure::Kind::cantWrite, file.name(), file.error(), ""};
  };
  // Every file complete, and those to keep on the disk.
  if (form_.writesInPlace()) {
    // Whatever ended the run, the text written so far reaches the files.
    check_.close();
    table_.close();
    for (const OutFile* file : {&table_, &check_})
      if (file->failed()) lost(*file);
  } else if (!failure && keepModule) {
    table_.flush();  // all of the table's text is in the stamp
    const std::uint64_t stamp = stamp_.value();
    table_.hashInto(nullptr);
    table_.write(form_.tableEnd(stamp));
    check_.write(form_.checkEnd(stamp));
    header_.write(form_.header(stamp));
    for (OutFile* file : {&table_, &check_, &header_})
      if (!file->close(true)) lost(*file);
  }
  if (!failure && page_.isTemporary() && !page_.close(true)) lost(page_);
  if (failure || !keepModule)
    for (OutFile* file : {&table_, &check_, &header_}) file->discard();

  if (!announce(failure) || failure) {
    discardAll();
    return std::nullopt;
  }
  // The page first, then the module, all or nothing, NAME.h last: until
  // NAME.h has moved, a NAME.c of this run refuses to compile with the NAME.h
  // there. A signal held back from this thread (one sent to it alone, or
  // raised by its own write) ends the run before anything more is moved.
  std::optional<Failure> late;
  if (page_.isTemporary() && !temps_.signalled() && !page_.publish())
    late = Failure{Failure::Kind::cantWrite, page_.name(), page_.error(), ""};
  bool moved = false;
  if (!late && table_.isTemporary() && !temps_.signalled()) {
    OutFile* const module[] = {&check_, &table_, &header_};
    std::vector<TempFiles::Move> moves;
    for (OutFile* file : module) moves.push_back({file->temporaryPath(), file->name()});
    std::vector<TempFiles::Kept> stranded;
    const std::size_t failed = temps_.publishAll(moves, stranded);
    if (failed < moves.size()) {
      std::string detail;
      for (const TempFiles::Kept& kept : stranded) {
        // Appended piece by piece: GCC 12 warns falsely (-Wrestrict) on a + b.
        if (!detail.empty()) detail.append("; ");
        detail.append("the previous ")
            .append(kept.to)
            .append(" could not be put back: it is kept as ");
        detail.append(kept.at);
      }
      late = Failure{Failure::Kind::cantWrite, module[failed]->name(), errno, detail};
    } else {
      for (OutFile* file : module) file->published();
      moved = true;
    }
  }
  discardAll();
  // The renames themselves on the disk: a run is done only when they are.
  const auto sync = [&late](const std::string& dir) {
    if (const int error = syncFolder(dir); error != 0 && !late)
      late = Failure{Failure::Kind::cantWrite, dir, error, ""};
  };
  if (moved) sync(folder_);
  if (pagePath_ && !page_.isTemporary() && !page_.failed()) sync(folderOf(*pagePath_));
  return late;
}

void Outputs::discardAll() {
  for (OutFile* file : {&table_, &check_, &header_, &page_}) file->discard();
}

}  // namespace bvafix
