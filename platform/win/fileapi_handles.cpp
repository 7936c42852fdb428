// Handles of the file calls: CreateFileW and what works on its handles.
#include "platform/win/attributes.h"
#include "platform/win/fileapi_internal.h"
#include "platform/win/hostfs.h"
#include "platform/win/kernel.h"
#include "platform/win/paths.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <memory>
#include <optional>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace win::files;

namespace {

// Wraps one open descriptor as a kernel object, together with the file's device and inode key, the
// access it was opened with and its host path. registered_ records whether the share table
// accepted this object, so the destructor only unregisters opens that were really recorded.
class FileObject final : public win::KernelObject {
 public:
  FileObject(int fd, std::pair<dev_t, ino_t> key, DWORD access, QString host)
      : fd_(fd), key_(key), access_(access), host_(std::move(host)) {}
  // The body runs before the members are destroyed, so the entry leaves the share table before fd_
  // closes the descriptor.
  ~FileObject() override {
    if (registered_)
      UnregisterOpen(key_, this);
  }
  // Enters the handle into the share table; false when an open handle refuses it.
  bool registerOpen(DWORD share) {
    // Kept so that a refused object, destroyed right away by its caller, never unregisters an open
    // it did not make.
    registered_ = RegisterOpen(key_, this, access_, share);
    return registered_;
  }
  int fd() const { return fd_.get(); }
  DWORD access() const { return access_; }
  const QString& host() const { return host_; }

 private:
  win::UniqueFd fd_;   // closed after the share table let go of the handle
  std::pair<dev_t, ino_t> key_;
  DWORD access_;
  QString host_;
  bool registered_ = false;
};

// The file object of a handle, held for the whole call (another thread may close the handle).
std::shared_ptr<FileObject> FileOf(HANDLE h) {
  // Null both for an unknown handle and for a handle of another object kind; the shared pointer
  // keeps the descriptor open until this call returns.
  std::shared_ptr<FileObject> f = win::ObjectAs<FileObject>(h);
  if (!f)
    SetLastError(ERROR_INVALID_HANDLE);
  return f;
}


}  // namespace

HANDLE CreateFileW(LPCWSTR lpFileName, DWORD dwDesiredAccess, DWORD dwShareMode, LPSECURITY_ATTRIBUTES,
                   DWORD dwCreationDisposition, DWORD dwFlagsAndAttributes, HANDLE) {
  QString host;
  if (!Host(lpFileName, &host))
    return INVALID_HANDLE_VALUE;
  // Relies on the five dispositions being consecutive values, from CREATE_NEW up to
  // TRUNCATE_EXISTING.
  if (dwCreationDisposition < CREATE_NEW || dwCreationDisposition > TRUNCATE_EXISTING) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_HANDLE_VALUE;
  }
  // The entry supplies the folder descriptor and leaf name that every later *at call here works
  // on.
  win::HostEntry entry;
  if (!entry.open(host)) {
    SetLastError(ErrorFromErrno(errno, host));
    return INVALID_HANDLE_VALUE;
  }
  struct stat before;
  // A link is seen here as the entry itself, as the S_ISLNK check below shows; ELOOP then means
  // the path could not be walked.
  bool existed = entry.stat(&before);
  if (!existed && errno == ELOOP) {
    SetLastError(ERROR_CANT_RESOLVE_FILENAME);
    return INVALID_HANDLE_VALUE;
  }
  if (existed && S_ISLNK(before.st_mode)) {
    // Below a drive a link is never opened through; elsewhere it stands for its target.
    if (entry.contained()) {
      win::HostRefused(host);
      SetLastError(ERROR_CANT_RESOLVE_FILENAME);
      return INVALID_HANDLE_VALUE;
    }
    // Following the link means a dangling link counts as absent and goes down the not-existing
    // paths below.
    existed = ::fstatat(entry.folderFd(), entry.leaf(), &before, 0) == 0;
  }
  // A Windows file is a file or a folder: pipes, sockets and devices are never opened.
  if (existed && !S_ISREG(before.st_mode) && !S_ISDIR(before.st_mode)) {
    SetLastError(ERROR_ACCESS_DENIED);
    return INVALID_HANDLE_VALUE;
  }
  // Truncating dispositions need a writable descriptor even without write access; e.g.
  // GENERIC_READ with TRUNCATE_EXISTING gives wantWrite true.
  const bool wantWrite = Writes(dwDesiredAccess) || dwCreationDisposition == CREATE_ALWAYS ||
                         dwCreationDisposition == TRUNCATE_EXISTING;
  if (existed) {
    if (dwCreationDisposition == CREATE_NEW) {
      SetLastError(ERROR_FILE_EXISTS);
      return INVALID_HANDLE_VALUE;
    }
    // A folder opens only with FILE_FLAG_BACKUP_SEMANTICS and never for writing or truncating.
    if (S_ISDIR(before.st_mode) && (!(dwFlagsAndAttributes & FILE_FLAG_BACKUP_SEMANTICS) || wantWrite)) {
      SetLastError(ERROR_ACCESS_DENIED);
      return INVALID_HANDLE_VALUE;
    }
    // The read-only attribute refuses writing to everyone, as on Windows.
    if (wantWrite && ReadOnlyFile(host, before)) {
      SetLastError(ERROR_ACCESS_DENIED);
      return INVALID_HANDLE_VALUE;
    }
  } else if (dwCreationDisposition == OPEN_EXISTING || dwCreationDisposition == TRUNCATE_EXISTING) {
    SetLastError(ErrorFromErrno(ENOENT, host));
    return INVALID_HANDLE_VALUE;
  }

  // O_NONBLOCK keeps the open itself from waiting if something other than a file was put in place;
  // it is cleared again once the type is checked. O_NOFOLLOW matches the link rule above.
  int flags = O_CLOEXEC | O_NONBLOCK | (entry.contained() ? O_NOFOLLOW : 0);
  // E.g. GENERIC_WRITE on an existing file gives O_WRONLY, but on a new one O_RDWR.
  if (Writes(dwDesiredAccess) || dwCreationDisposition == TRUNCATE_EXISTING)
    flags |= Reads(dwDesiredAccess) || !existed ? O_RDWR : O_WRONLY;
  else
    flags |= O_RDONLY;
  // E.g. GENERIC_READ with CREATE_ALWAYS on an existing file: the ftruncate below needs write
  // access on the descriptor.
  if (wantWrite && !Writes(dwDesiredAccess) && existed)
    flags = (flags & ~O_ACCMODE) | O_RDWR;
  // Folders replace every earlier bit and open read-only as folders.
  if (existed && S_ISDIR(before.st_mode))
    flags = O_RDONLY | O_CLOEXEC | O_DIRECTORY | O_NOFOLLOW;
  if (dwCreationDisposition == CREATE_NEW)
    flags |= O_CREAT | O_EXCL;
  else if (dwCreationDisposition == CREATE_ALWAYS || dwCreationDisposition == OPEN_ALWAYS)
    flags |= O_CREAT;
  // A create with a read-only access mode is widened to read-write, e.g. GENERIC_READ with
  // OPEN_ALWAYS.
  if ((flags & O_CREAT) && (flags & O_ACCMODE) == O_RDONLY)
    flags = (flags & ~O_ACCMODE) | O_RDWR;
  if (dwFlagsAndAttributes & FILE_FLAG_WRITE_THROUGH)
    flags |= O_DSYNC;
  // Made only for an entry that did not exist, and told of the addition once the open has
  // succeeded.
  std::optional<win::CachedFolderEdit> edit;
  if (!existed)
    edit.emplace(entry.folderFd(), ParentOf(host), LeafOf(host));
  win::UniqueFd opened;
  // O_DIRECT is tried first; any failed attempt falls through to the plain open below, whose errno
  // is the one reported.
  if (dwFlagsAndAttributes & FILE_FLAG_NO_BUFFERING) {
    opened.reset(::openat(entry.folderFd(), entry.leaf(), flags | O_DIRECT, 0666));
    if (!opened && errno != EINVAL)
      flags |= O_DIRECT;  // report the real error below
  }
  if (!opened)
    opened.reset(::openat(entry.folderFd(), entry.leaf(), flags & ~O_DIRECT, 0666));
  if (!opened) {
    SetLastError(ErrorFromErrno(errno, host));
    return INVALID_HANDLE_VALUE;
  }
  const int fd = opened.get();
  struct stat st;
  // The type is checked again on the open descriptor, since the entry can change between the stat
  // above and the open.
  if (::fstat(fd, &st) != 0 || (!S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode))) {
    // Swapped for something else since it was looked at.
    SetLastError(ERROR_ACCESS_DENIED);
    return INVALID_HANDLE_VALUE;
  }
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  if (!existed)
    edit->added(false);
  // Shares are kept per device and inode, so two names of one file share one entry.
  const FileKey key{st.st_dev, st.st_ino};
  // The object now owns the descriptor; each file.reset() below closes it.
  auto file = std::make_unique<FileObject>(opened.release(), key, dwDesiredAccess, host);   // it closes it
  // Checked after the open because the key comes from the open descriptor.
  if (!file->registerOpen(dwShareMode)) {
    file.reset();
    SetLastError(ERROR_SHARING_VIOLATION);
    return INVALID_HANDLE_VALUE;
  }
  // Another program's lock stands for its handle without write sharing.
  if (existed && S_ISREG(st.st_mode) && (wantWrite || !(dwShareMode & FILE_SHARE_WRITE)) && LockedByOtherProcess(fd)) {
    // The lock probe runs only for existing regular files, and only when this open writes or
    // refuses write sharing.
    file.reset();
    SetLastError(ERROR_SHARING_VIOLATION);
    return INVALID_HANDLE_VALUE;
  }
  // Truncation waits until the share and lock checks have passed, so a refused open leaves the
  // data untouched.
  if (existed && (dwCreationDisposition == CREATE_ALWAYS || dwCreationDisposition == TRUNCATE_EXISTING) &&
      ::ftruncate(fd, 0) != 0) {
    // Saved first, because closing the descriptor can change errno.
    const int e = errno;
    file.reset();
    SetLastError(ErrorFromErrno(e, host));
    return INVALID_HANDLE_VALUE;
  }
  if (!existed) {
    // Read-only is kept in the mode below rather than stored; e.g. FILE_ATTRIBUTE_HIDDEN stores
    // HIDDEN with ARCHIVE, while FILE_ATTRIBUTE_NORMAL alone stores nothing.
    const DWORD bits = dwFlagsAndAttributes & kStorableBits & ~FILE_ATTRIBUTE_READONLY;
    const bool stored = !bits || win::StoreAttributes(host, bits | FILE_ATTRIBUTE_ARCHIVE);
    // Read-only drops every write bit and keeps the rest; e.g. mode 0644 becomes 0444.
    const bool moded = !(dwFlagsAndAttributes & FILE_ATTRIBUTE_READONLY) ||
                       ::fchmod(fd, st.st_mode & ~mode_t(S_IWUSR | S_IWGRP | S_IWOTH) & 07777) == 0;
    if (!stored || !moded) {
      // A new file without the attributes it was asked for is not what the caller made.
      const int e = errno;
      // The descriptor is closed before the new entry is removed, and the parent's cached listing
      // is dropped.
      file.reset();
      ::unlinkat(entry.folderFd(), entry.leaf(), 0);
      win::InvalidatePathCache(ParentOf(host));
      // A failed store reports ERROR_ACCESS_DENIED; a failed fchmod reports its own errno.
      SetLastError(stored ? ErrorFromErrno(e, host) : ERROR_ACCESS_DENIED);
      return INVALID_HANDLE_VALUE;
    }
  }
  // A success that reused an existing file under CREATE_ALWAYS or OPEN_ALWAYS reports
  // ERROR_ALREADY_EXISTS.
  SetLastError(existed && (dwCreationDisposition == CREATE_ALWAYS || dwCreationDisposition == OPEN_ALWAYS)
                   ? ERROR_ALREADY_EXISTS
                   : ERROR_SUCCESS);
  // Saved around NewHandle so that it cannot overwrite the code the caller reads.
  const DWORD keep = GetLastError();
  HANDLE h = win::NewHandle(std::move(file));
  SetLastError(keep);
  return h;
}

// Reads until the count is met or end of file; e.g. asking 100 bytes with 30 left returns TRUE
// with 30. The count is zeroed first, so it is 0 on any failure.
BOOL ReadFile(HANDLE hFile, LPVOID lpBuffer, DWORD nNumberOfBytesToRead, LPDWORD lpNumberOfBytesRead, OVERLAPPED*) {
  const std::shared_ptr<FileObject> f = FileOf(hFile);
  if (lpNumberOfBytesRead)
    *lpNumberOfBytesRead = 0;
  if (!f)
    return FALSE;
  if (!Reads(f->access()))
    return Fail(ERROR_ACCESS_DENIED);
  auto* buf = static_cast<char*>(lpBuffer);
  DWORD done = 0;
  while (done < nNumberOfBytesToRead) {
    const ssize_t n = ::read(f->fd(), buf + done, nNumberOfBytesToRead - done);
    if (n < 0 && errno == EINTR)
      continue;
    // An EINVAL on a descriptor opened with O_DIRECT drops O_DIRECT for the rest of the handle's
    // life and retries the same read.
    if (n < 0 && errno == EINVAL && (::fcntl(f->fd(), F_GETFL) & O_DIRECT)) {
      ::fcntl(f->fd(), F_SETFL, ::fcntl(f->fd(), F_GETFL) & ~O_DIRECT);
      continue;
    }
    if (n < 0)
      return Fail(errno == EISDIR ? ERROR_ACCESS_DENIED : ERROR_READ_FAULT);
    if (n == 0)
      break;
    done += DWORD(n);
  }
  if (lpNumberOfBytesRead)
    *lpNumberOfBytesRead = done;
  return TRUE;
}

// Loops over short writes like ReadFile; on failure the count still reports the bytes already
// written.
BOOL WriteFile(HANDLE hFile, LPCVOID lpBuffer, DWORD nNumberOfBytesToWrite, LPDWORD lpNumberOfBytesWritten,
               OVERLAPPED*) {
  const std::shared_ptr<FileObject> f = FileOf(hFile);
  if (lpNumberOfBytesWritten)
    *lpNumberOfBytesWritten = 0;
  if (!f)
    return FALSE;
  if (!Writes(f->access()))
    return Fail(ERROR_ACCESS_DENIED);
  const auto* buf = static_cast<const char*>(lpBuffer);
  DWORD done = 0;
  while (done < nNumberOfBytesToWrite) {
    const ssize_t n = ::write(f->fd(), buf + done, nNumberOfBytesToWrite - done);
    if (n < 0 && errno == EINTR)
      continue;
    // Unbuffered writes need aligned buffers on Linux; fall back to buffered ones.
    if (n < 0 && errno == EINVAL && (::fcntl(f->fd(), F_GETFL) & O_DIRECT)) {
      ::fcntl(f->fd(), F_SETFL, ::fcntl(f->fd(), F_GETFL) & ~O_DIRECT);
      continue;
    }
    // A write of zero bytes is also treated as a failure, so the loop cannot spin.
    if (n <= 0) {
      if (lpNumberOfBytesWritten)
        *lpNumberOfBytesWritten = done;
      return Fail(n < 0 && (errno == ENOSPC || errno == EDQUOT) ? ERROR_DISK_FULL : ERROR_WRITE_FAULT);
    }
    done += DWORD(n);
  }
  if (lpNumberOfBytesWritten)
    *lpNumberOfBytesWritten = done;
  return TRUE;
}

BOOL GetFileSizeEx(HANDLE hFile, LARGE_INTEGER* lpFileSize) {
  const std::shared_ptr<FileObject> f = FileOf(hFile);
  if (!f)
    return FALSE;
  struct stat st;
  if (!lpFileSize || ::fstat(f->fd(), &st) != 0)
    return Fail(ERROR_INVALID_PARAMETER);
  // A folder reports size 0.
  lpFileSize->QuadPart = S_ISREG(st.st_mode) ? st.st_size : 0;
  return TRUE;
}

BOOL SetFilePointerEx(HANDLE hFile, LARGE_INTEGER liDistanceToMove, LARGE_INTEGER* lpNewFilePointer,
                      DWORD dwMoveMethod) {
  const std::shared_ptr<FileObject> f = FileOf(hFile);
  if (!f)
    return FALSE;
  // An unknown move method maps to -1 and is refused.
  const int whence = dwMoveMethod == FILE_BEGIN ? SEEK_SET : dwMoveMethod == FILE_CURRENT ? SEEK_CUR
                                                           : dwMoveMethod == FILE_END    ? SEEK_END
                                                                                         : -1;
  if (whence < 0)
    return Fail(ERROR_INVALID_PARAMETER);
  const off_t pos = ::lseek(f->fd(), off_t(liDistanceToMove.QuadPart), whence);
  // Every lseek failure becomes ERROR_NEGATIVE_SEEK; e.g. FILE_BEGIN with -1 gives EINVAL. The new
  // position is then left unwritten.
  if (pos < 0)
    return Fail(ERROR_NEGATIVE_SEEK);
  if (lpNewFilePointer)
    lpNewFilePointer->QuadPart = pos;
  return TRUE;
}

BOOL SetEndOfFile(HANDLE hFile) {
  const std::shared_ptr<FileObject> f = FileOf(hFile);
  if (!f)
    return FALSE;
  if (!Writes(f->access()))
    return Fail(ERROR_ACCESS_DENIED);
  // The file is cut or extended to the current position of the descriptor.
  const off_t pos = ::lseek(f->fd(), 0, SEEK_CUR);
  if (pos < 0 || ::ftruncate(f->fd(), pos) != 0)
    return Fail(ErrorFromErrno(errno, f->host()));
  return TRUE;
}

BOOL FlushFileBuffers(HANDLE hFile) {
  const std::shared_ptr<FileObject> f = FileOf(hFile);
  if (!f)
    return FALSE;
  if (!Writes(f->access()))
    return Fail(ERROR_ACCESS_DENIED);
  // Flushing needs write access, as the check above requires.
  if (::fsync(f->fd()) != 0)
    return Fail(ERROR_WRITE_FAULT);
  return TRUE;
}

BOOL GetFileTime(HANDLE hFile, FILETIME* lpCreationTime, FILETIME* lpLastAccessTime, FILETIME* lpLastWriteTime) {
  const std::shared_ptr<FileObject> f = FileOf(hFile);
  if (!f)
    return FALSE;
  struct stat st;
  if (::fstat(f->fd(), &st) != 0)
    return Fail(ERROR_INVALID_HANDLE);
  if (lpCreationTime)
    *lpCreationTime = CreationTime(f->host(), st, f->fd());
  if (lpLastAccessTime)
    *lpLastAccessTime = FromTimespec(st.st_atim);
  if (lpLastWriteTime)
    *lpLastWriteTime = FromTimespec(st.st_mtim);
  return TRUE;
}

BOOL SetFileTime(HANDLE hFile, const FILETIME*, const FILETIME* lpLastAccessTime, const FILETIME* lpLastWriteTime) {
  const std::shared_ptr<FileObject> f = FileOf(hFile);
  if (!f)
    return FALSE;
  // FILE_WRITE_ATTRIBUTES alone is enough to change times.
  if (!Writes(f->access()) && !(f->access() & FILE_WRITE_ATTRIBUTES))
    return Fail(ERROR_ACCESS_DENIED);
  // Linux keeps no settable creation time; a zero or missing time leaves that time as it is.
  auto toSpec = [](const FILETIME* ft) {
    // UTIME_OMIT makes futimens keep the time; zero, negative or high-word 0xFFFFFFFF values stay
    // omitted.
    timespec t{0, UTIME_OMIT};
    if (ft && (ft->dwLowDateTime || ft->dwHighDateTime) && win::FileTimeToInt(*ft) >= 0 &&
        ft->dwHighDateTime != 0xFFFFFFFFu) {
      const std::int64_t v = win::FileTimeToInt(*ft) - win::kUnixEpochAsFileTime;
      // Ticks are 100 ns and the division rounds toward minus infinity. E.g. v = -1 gives tv_sec
      // -1 and tv_nsec 999999900; v = 15000000 gives 1 s and 500000000 ns.
      t.tv_sec = time_t(v >= 0 ? v / 10000000 : -((-v + 9999999) / 10000000));
      t.tv_nsec = long((v - std::int64_t(t.tv_sec) * 10000000) * 100);
    }
    return t;
  };
  // futimens expects the access time first, then the modification time.
  const timespec times[2] = {toSpec(lpLastAccessTime), toSpec(lpLastWriteTime)};
  if (::futimens(f->fd(), times) != 0)
    return Fail(ErrorFromErrno(errno, f->host()));
  return TRUE;
}

QString win::HostPathOfHandle(HANDLE file) {
  // Empty for any non-file handle, without setting the last error.
  const auto f = win::ObjectAs<FileObject>(file);   // held for the call
  return f ? f->host() : QString();
}

BOOL GetFileInformationByHandleEx(HANDLE hFile, FILE_INFO_BY_HANDLE_CLASS FileInformationClass, LPVOID lpFileInformation,
                                  DWORD dwBufferSize) {
  const std::shared_ptr<FileObject> f = FileOf(hFile);
  if (!f)
    return FALSE;
  if (FileInformationClass != FileStandardInfo)
    return Fail(ERROR_INVALID_PARAMETER);
  if (!lpFileInformation || dwBufferSize < sizeof(FILE_STANDARD_INFO))
    return Fail(ERROR_BAD_LENGTH);
  struct stat st;
  if (::fstat(f->fd(), &st) != 0)
    return Fail(ERROR_INVALID_HANDLE);
  FILE_STANDARD_INFO info;
  // st_blocks counts 512-byte units.
  info.AllocationSize.QuadPart = std::int64_t(st.st_blocks) * 512;
  // Folders report 0 as their end of file, as GetFileSizeEx does.
  info.EndOfFile.QuadPart = S_ISREG(st.st_mode) ? st.st_size : 0;
  info.NumberOfLinks = DWORD(st.st_nlink);
  info.Directory = S_ISDIR(st.st_mode) ? 1 : 0;
  *static_cast<FILE_STANDARD_INFO*>(lpFileInformation) = info;
  return TRUE;
}

BOOL DeviceIoControl(HANDLE hDevice, DWORD dwIoControlCode, LPVOID lpInBuffer, DWORD nInBufferSize, LPVOID lpOutBuffer,
                     DWORD nOutBufferSize, LPDWORD lpBytesReturned, OVERLAPPED*) {
  if (lpBytesReturned)
    *lpBytesReturned = 0;
  const std::shared_ptr<FileObject> f = FileOf(hDevice);
  if (!f)
    return FALSE;
  if (dwIoControlCode != FSCTL_QUERY_ALLOCATED_RANGES)
    return Fail(ERROR_INVALID_FUNCTION);
  if (!lpInBuffer || nInBufferSize < sizeof(FILE_ALLOCATED_RANGE_BUFFER) || (!lpOutBuffer && nOutBufferSize))
    return Fail(ERROR_INVALID_PARAMETER);
  const auto* query = static_cast<const FILE_ALLOCATED_RANGE_BUFFER*>(lpInBuffer);
  struct stat st;
  if (::fstat(f->fd(), &st) != 0 || !S_ISREG(st.st_mode))
    return Fail(ERROR_INVALID_PARAMETER);
  const std::int64_t from = query->FileOffset.QuadPart, length = query->Length.QuadPart;
  if (from < 0 || length < 0)
    return Fail(ERROR_INVALID_PARAMETER);
  // The end saturates at INT64_MAX and is capped by the file size. E.g. file 10000 bytes, data at
  // 0–4096 and 8192–end, query 0 with maximal length gives {0,4096} and {8192,1808}.
  const std::int64_t end = std::min<std::int64_t>(st.st_size, length > INT64_MAX - from ? INT64_MAX : from + length);
  auto* out = static_cast<FILE_ALLOCATED_RANGE_BUFFER*>(lpOutBuffer);
  // The number of whole range records the output buffer holds.
  const DWORD room = nOutBufferSize / DWORD(sizeof(FILE_ALLOCATED_RANGE_BUFFER));
  DWORD n = 0;
  bool more = false;
  // SEEK_DATA and SEEK_HOLE move the file position, which the handle's reads and writes use.
  const off_t position = ::lseek(f->fd(), 0, SEEK_CUR);
  std::int64_t at = from;
  while (at < end) {
    // ENXIO means no data lies at or after `at`.
    off_t data = ::lseek(f->fd(), off_t(at), SEEK_DATA);
    if (data < 0 && errno == ENXIO)
      break;   // only a hole is left
    if (data < 0)
      data = off_t(at);   // a file system that cannot tell: all of it is data
    if (data >= end)
      break;
    off_t hole = ::lseek(f->fd(), data, SEEK_HOLE);
    // With no hole reported, the range runs to the end.
    if (hole < 0)
      hole = off_t(end);
    // Checked only once another range is known to exist, so a full buffer with nothing left still
    // succeeds.
    if (n == room) {
      more = true;
      break;
    }
    out[n].FileOffset.QuadPart = data;
    out[n].Length.QuadPart = std::min<std::int64_t>(hole, end) - data;
    ++n;
    at = hole;
  }
  // The position saved above is put back, because SEEK_DATA and SEEK_HOLE moved it.
  if (position >= 0)
    ::lseek(f->fd(), position, SEEK_SET);
  if (lpBytesReturned)
    *lpBytesReturned = n * DWORD(sizeof(FILE_ALLOCATED_RANGE_BUFFER));
  // The ranges that fit are still written and counted before ERROR_MORE_DATA is returned.
  if (more)
    return Fail(ERROR_MORE_DATA);
  return TRUE;
}

win::FileIdentity win::IdentityOfHandle(HANDLE file) {
  const auto f = win::ObjectAs<FileObject>(file);
  struct stat st;
  // An empty identity stands for a bad handle or a failed fstat.
  if (!f || ::fstat(f->fd(), &st) != 0)
    return {};
  return {std::uint64_t(st.st_dev), std::uint64_t(st.st_ino)};
}

int win::HostDescriptorOfHandle(HANDLE file) {
  const auto f = win::ObjectAs<FileObject>(file);
  // The descriptor still belongs to the handle: the caller must not close it, and it stays valid
  // only while the handle is open.
  return f ? f->fd() : -1;
}

HANDLE win::files::NewFileHandle(int fd, const struct stat& st, DWORD access, DWORD share, const QString& host) {
  // The object takes the descriptor even on failure: when the share table refuses it, destroying
  // the object closes fd.
  auto file = std::make_unique<FileObject>(fd, FileKey{st.st_dev, st.st_ino}, access, host);
  if (!file->registerOpen(share)) {
    SetLastError(ERROR_SHARING_VIOLATION);
    return INVALID_HANDLE_VALUE;
  }
  return win::NewHandle(std::move(file));
}
