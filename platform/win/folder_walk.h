#pragma once
// A depth-first walk over the folders below an open host folder, with a stack of its own: any
// depth walks in constant machine stack, and a bounded number of folders stays open (a folder
// whose turn comes again is opened afresh from the nearest open one above it, and must still
// be the folder it was). A subfolder is entered only without following a link and only when it
// lies on the walk's own mount (device and mount id of the root: a bind mount of the same file
// system is another mount).
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include <sys/types.h>

namespace win {

// The entries of one open folder through getdents64, into a buffer kept between folders; "."
// and ".." are left out.
class FolderEntries final {
 public:
  struct Entry {
    const char* name;      // NUL-terminated
    std::size_t length;
    unsigned char type;    // DT_*; DT_UNKNOWN where the file system does not say
  };
  FolderEntries();
  // Starts on the folder (the descriptor stays the caller's).
  void Open(int fd);
  // The next entry; false at the end or when the folder could not be read.
  bool Next(Entry* e);

 private:
  bool Fill();
  int fd_ = -1;
  std::vector<char> buffer_;
  std::size_t at_ = 0, end_ = 0;
};

// Which mount an open file lies on: its device and its mount id (0 where neither statx nor a
// file handle gives one).
struct MountOf {
  dev_t device = 0;
  std::uint64_t mountId = 0;
  bool operator==(const MountOf&) const = default;
};
// False when the descriptor cannot be asked. `mountRoot`: the file is the root of a mount.
bool MountOfFd(int fd, MountOf* out, std::uint64_t* inode = nullptr, bool* mountRoot = nullptr);

class FolderWalk final {
 public:
  // Called once per folder, the root first: the folder is open as `fd` (valid during the call),
  // `depth` 0 for the root, `name` its name in its parent (empty for the root), `token` what
  // was given for it. The callee reads the folder and hands the subfolders to walk to Enter.
  // False ends the walk.
  using Lister = std::function<bool(int fd, std::size_t depth, std::string_view name, std::uint64_t token)>;

  FolderWalk() : FolderWalk(64) {}
  explicit FolderWalk(std::size_t maxOpen);
  // Walks below `rootFd` (left open); false when a lister ended it.
  bool Run(int rootFd, std::uint64_t rootToken, const Lister& list);
  // From a lister: a subfolder of the folder it lists, walked (with all below it) after the
  // folder, subfolders in the order they were entered. A subfolder that is a link, cannot be
  // opened or lies on another mount is passed over without a call.
  void Enter(std::string_view name, std::uint64_t token);

 private:
  struct Pending {
    std::size_t nameAt, nameLength;
    std::uint64_t token;
  };
  struct Frame {
    int fd = -1;                           // -1 while closed
    std::uint64_t inode = 0;               // what a reopening must find again
    std::size_t begin = 0, next = 0, end = 0;   // its subfolders in pending_
    std::size_t namesEnd = 0;              // names_ size before its subfolders
  };
  std::string_view NameOf(std::size_t frame) const;
  bool Reopen(std::size_t frame);
  void Budget();
  void CloseFrame(Frame& f);

  std::size_t maxOpen_;
  std::size_t open_ = 0;
  std::size_t firstOpen_ = 1;   // frames above it are closed
  MountOf mount_;
  std::vector<Frame> frames_;
  std::vector<Pending> pending_;
  std::vector<char> names_;
  std::string current_;
};

}  // namespace win
