#pragma once
// Descriptor-relative access to host paths. A path below a mapped drive's folder is reached from
// the drive's root one component at a time without following any link and without entering
// another file system (a link or a mount point on the way refuses the path with ELOOP and one
// diagnostic line); removals and renames work on the parent folder's descriptor. The drive root
// itself may be a link or a mount. Paths outside every drive are reached as given.
#include "platform/win/unique_fd.h"

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <cstdint>

#include <dirent.h>
#include <sys/stat.h>
#include <sys/types.h>

namespace win {

// An open folder (O_PATH) and the name of one entry in it; "." when the path is a drive root.
class HostEntry final {
 public:
  HostEntry() = default;
  HostEntry(HostEntry&& o) noexcept = default;
  HostEntry& operator=(HostEntry&& o) noexcept = default;
  HostEntry(const HostEntry&) = delete;
  HostEntry& operator=(const HostEntry&) = delete;

  // Opens the folder that holds the path's last component; false with errno set.
  bool open(const QString& hostPath);
  // Opens the folder itself (as the entry "." of it); then selectEntry() names one entry in it,
  // so that a run of entries of one folder resolves the folder once.
  bool openFolder(const QString& hostFolder);
  void selectEntry(const QByteArray& name) { leaf_ = name; }
  int folderFd() const { return fd_.get(); }
  const char* leaf() const { return leaf_.constData(); }
  bool isRoot() const { return leaf_ == "."; }
  // Whether the path lies below a mapped drive (and so is held to the rules above).
  bool contained() const { return contained_; }
  // lstat of the entry; a mount point below a drive fails with ELOOP.
  bool stat(struct stat* st) const;
  // open(2) of the entry through the open folder, under the same rules as OpenHost (no link
  // followed, below a drive no mount crossed); -1 with errno set.
  int openLeaf(int flags) const;

 private:
  UniqueFd fd_;
  QByteArray leaf_;
  bool contained_ = false;
};

// open(2) of the path with O_NOFOLLOW and O_CLOEXEC added; -1 with errno set.
int OpenHost(const QString& hostPath, int flags, mode_t mode = 0);
// lstat(2) of the path; false with errno set.
bool LstatHost(const QString& hostPath, struct stat* st);
// stat(2) of what opening the path would reach: below a drive a link at the end refuses it
// (ELOOP); elsewhere the link's target.
bool StatHost(const QString& hostPath, struct stat* st);
// Writes the one diagnostic line of a refused path (once per thread and path).
void HostRefused(const QString& hostPath);
// A folder listing of the path (never of a link); null with errno set.
DIR* OpenHostDir(const QString& hostPath);
bool UnlinkHost(const QString& hostPath);
bool RmdirHost(const QString& hostPath);
bool MkdirHost(const QString& hostPath, mode_t mode);
bool RenameHost(const QString& from, const QString& to);
// chmod(2) of the entry itself (never of a link's target).
bool ChmodHost(const QString& hostPath, mode_t mode);

// Whether a name read from a host folder can be a Windows name: not empty, no "\ / : * ? " < > |",
// no control characters, and its bytes are what the name encodes back to.
bool IsWindowsName(const char* hostName);
// The code point of the UTF-8 sequence at `bytes` (at most `left` of them) and its length; 0 when
// they are not UTF-8 (a stray or missing continuation, an overlong form, a surrogate, past
// U+10FFFF).
int DecodeUtf8(const char* bytes, std::size_t left, char32_t* codePoint);

// Copies the first `size` bytes of `in` to `out`; holes stay holes, so a crafted sparse file
// costs the copy no more room than its data. A file that shrank meanwhile is copied as far as
// it goes.
bool CopySparse(int in, int out, off_t size);

}  // namespace win
