#pragma once
// The owner of a file descriptor: closed once, when its owner goes or is given another. The
// close keeps errno as it was, so a caller may still read why the call before it failed.
#include <cerrno>
#include <unistd.h>

namespace win {

class UniqueFd final {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  ~UniqueFd() { reset(); }
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  UniqueFd(UniqueFd&& other) noexcept : fd_(other.release()) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept {
    if (this != &other)
      reset(other.release());
    return *this;
  }

  int get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }
  int release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }
  void reset(int fd = -1) {
    if (fd_ >= 0 && fd_ != fd) {
      const int error = errno;
      ::close(fd_);
      errno = error;
    }
    fd_ = fd;
  }
  // Closes now and tells whether the close succeeded (a written file's last error shows here);
  // true when nothing was held.
  bool close() {
    const int fd = release();
    return fd < 0 || ::close(fd) == 0;
  }

 private:
  int fd_ = -1;
};

}  // namespace win
