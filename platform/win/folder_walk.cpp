#include "platform/win/folder_walk.h"

#include "platform/win/unique_fd.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace win {

namespace {

constexpr std::size_t kEntriesBuffer = 64 * 1024;

struct LinuxDirent64 {
  std::uint64_t d_ino;
  std::int64_t d_off;
  unsigned short d_reclen;
  unsigned char d_type;
  char d_name[1];
};

// The mount id of a file system that keeps file handles, for kernels whose statx has none.
std::uint64_t HandleMountId(int fd) {
  struct {
    file_handle h;
    unsigned char bytes[MAX_HANDLE_SZ];
  } handle{};
  handle.h.handle_bytes = MAX_HANDLE_SZ;
  int mountId = 0;
  return ::name_to_handle_at(fd, "", &handle.h, &mountId, AT_EMPTY_PATH) == 0 ? std::uint64_t(unsigned(mountId)) : 0;
}

bool IsMountRoot(const struct statx& sx) {
  return (sx.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT) && (sx.stx_attributes & STATX_ATTR_MOUNT_ROOT);
}

}  // namespace

FolderEntries::FolderEntries() : buffer_(kEntriesBuffer) {}

void FolderEntries::Open(int fd) {
  fd_ = fd;
  at_ = end_ = 0;
}

bool FolderEntries::Fill() {
  if (fd_ < 0)
    return false;
  long n;
  do
    n = ::syscall(SYS_getdents64, fd_, buffer_.data(), buffer_.size());
  while (n < 0 && errno == EINTR);
  if (n <= 0) {
    fd_ = -1;
    return false;
  }
  at_ = 0;
  end_ = std::size_t(n);
  return true;
}

bool FolderEntries::Next(Entry* e) {
  for (;;) {
    if (at_ >= end_ && !Fill())
      return false;
    const auto* d = reinterpret_cast<const LinuxDirent64*>(buffer_.data() + at_);
    at_ += d->d_reclen;
    const char* name = d->d_name;
    if (name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0)))
      continue;
    e->name = name;
    e->length = std::strlen(name);
    e->type = d->d_type;
    return true;
  }
}

bool MountOfFd(int fd, MountOf* out, std::uint64_t* inode, bool* mountRoot) {
  struct statx sx;
  if (::statx(fd, "", AT_EMPTY_PATH, STATX_TYPE | STATX_INO | STATX_MNT_ID, &sx) != 0)
    return false;
  out->device = makedev(sx.stx_dev_major, sx.stx_dev_minor);
  out->mountId = (sx.stx_mask & STATX_MNT_ID) ? sx.stx_mnt_id : HandleMountId(fd);
  if (inode)
    *inode = sx.stx_ino;
  if (mountRoot)
    *mountRoot = IsMountRoot(sx);
  return true;
}

FolderWalk::FolderWalk(std::size_t maxOpen) : maxOpen_(maxOpen < 2 ? 2 : maxOpen) {}

std::string_view FolderWalk::NameOf(std::size_t frame) const {
  const Pending& p = pending_[frames_[frame - 1].next - 1];
  return {names_.data() + p.nameAt, p.nameLength};
}

void FolderWalk::CloseFrame(Frame& f) {
  if (f.fd >= 0 && &f != &frames_.front()) {
    ::close(f.fd);
    f.fd = -1;
    --open_;
  }
}

void FolderWalk::Budget() {
  // The shallowest folders are closed first: their turn comes again last.
  for (std::size_t k = std::max<std::size_t>(firstOpen_, 1); open_ > maxOpen_ && k + 1 < frames_.size(); ++k) {
    CloseFrame(frames_[k]);
    firstOpen_ = k + 1;
  }
}

bool FolderWalk::Reopen(std::size_t frame) {
  std::size_t from = frame;
  while (frames_[from].fd < 0)
    --from;   // the root is never closed
  for (std::size_t k = from + 1; k <= frame; ++k) {
    current_.assign(NameOf(k));
    UniqueFd fd(::openat(frames_[k - 1].fd, current_.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!fd)
      return false;
    MountOf m;
    std::uint64_t inode = 0;
    bool mountRoot = false;
    if (!MountOfFd(fd.get(), &m, &inode, &mountRoot) || !(m == mount_) || mountRoot || inode != frames_[k].inode)
      return false;   // another folder than the one walked stands there now
    frames_[k].fd = fd.release();
    ++open_;
    // The deepest part of the way stays open, for the folders above `frame` to come next.
    if (const std::size_t keep = maxOpen_ / 2; k >= from + 1 + keep)
      CloseFrame(frames_[k - keep]);
  }
  firstOpen_ = std::min(firstOpen_, from + 1);
  Budget();
  return true;
}

void FolderWalk::Enter(std::string_view name, std::uint64_t token) {
  if (name.empty())
    return;
  pending_.push_back({names_.size(), name.size(), token});
  names_.insert(names_.end(), name.begin(), name.end());
}

bool FolderWalk::Run(int rootFd, std::uint64_t rootToken, const Lister& list) {
  frames_.clear();
  pending_.clear();
  names_.clear();
  open_ = 0;
  firstOpen_ = 1;
  std::uint64_t inode = 0;
  if (rootFd < 0 || !MountOfFd(rootFd, &mount_, &inode))
    return true;
  // However the walk ends (a lister that throws too), the folders it holds open are closed.
  struct CloseAll {
    FolderWalk& walk;
    ~CloseAll() {
      for (Frame& f : walk.frames_)
        walk.CloseFrame(f);
      walk.frames_.clear();
    }
  } closeAll{*this};
  frames_.push_back({rootFd, inode, 0, 0, 0, 0});
  if (!list(rootFd, 0, {}, rootToken))
    return false;
  frames_.back().end = pending_.size();
  while (!frames_.empty()) {
    const std::size_t i = frames_.size() - 1;
    if (frames_[i].next == frames_[i].end) {
      CloseFrame(frames_[i]);
      pending_.resize(frames_[i].begin);
      names_.resize(frames_[i].namesEnd);
      frames_.pop_back();
      firstOpen_ = std::min(firstOpen_, std::max<std::size_t>(frames_.size(), 1));
      continue;
    }
    if (frames_[i].fd < 0 && !Reopen(i)) {
      frames_[i].next = frames_[i].end;   // what is left of it cannot be reached safely
      continue;
    }
    const Pending p = pending_[frames_[i].next++];
    current_.assign(names_.data() + p.nameAt, p.nameLength);
    UniqueFd opened(::openat(frames_[i].fd, current_.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!opened)
      continue;
    MountOf m;
    bool mountRoot = false;
    if (!MountOfFd(opened.get(), &m, &inode, &mountRoot) || !(m == mount_) || mountRoot)
      continue;
    if (frames_[i].next == frames_[i].end)
      CloseFrame(frames_[i]);   // its last subfolder: it is not needed again
    frames_.push_back({opened.get(), inode, pending_.size(), pending_.size(), pending_.size(), names_.size()});
    const int fd = opened.release();   // the frame's now, closed by CloseFrame
    ++open_;
    if (!list(fd, i + 1, current_, p.token))
      return false;
    frames_.back().end = pending_.size();
    Budget();
  }
  return true;
}

}  // namespace win
