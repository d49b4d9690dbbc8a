#include "out_file.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace bvafix {

OutFile::OutFile() : buf_(new char[kBufferSize]) {}

bool OutFile::create(const std::string& name) {
  name_ = name;
  file_.reset(std::fopen(name.c_str(), "wb"));
  used_ = 0;
  failed_ = false;
  if (!file_) return false;
  // This class buffers already; a second buffer in the stream would only copy.
  std::setvbuf(file_.get(), nullptr, _IONBF, 0);
  return true;
}

void OutFile::write(std::string_view text) {
  while (!text.empty()) {
    if (used_ == kBufferSize) flush();
    std::size_t n = std::min(text.size(), kBufferSize - used_);
    std::memcpy(buf_.get() + used_, text.data(), n);
    used_ += n;
    text.remove_prefix(n);
  }
}

bool OutFile::flush() {
  if (used_ > 0 && file_ && !failed_) {
    if (std::fwrite(buf_.get(), 1, used_, file_.get()) != used_) failed_ = true;
  }
  used_ = 0;  // text that could not be written is dropped, and the failure kept
  return !failed_ && file_ != nullptr;
}

bool OutFile::close() {
  if (!file_) return !failed_;
  flush();
  if (std::fclose(file_.release()) != 0) failed_ = true;
  return !failed_;
}

}  // namespace bvafix
