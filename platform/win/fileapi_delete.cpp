// Deletes of found files with their folder held open for a run of files (FileDeleteRun).
#include "platform/volume/streams.h"
#include "platform/win/attributes.h"
#include "platform/win/fileapi.h"
#include "platform/win/fileapi_internal.h"
#include "platform/win/hostfs.h"
#include "platform/win/kernel.h"
#include "platform/win/machine.h"
#include "platform/win/paths.h"
#include "platform/win/wow64fs.h"

#include <QFile>

#include <algorithm>
#include <ctime>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace win {
namespace {

using files::kProveEveryNs;
using files::MonotonicNs;

bool UnderSystem32(QStringView windowsFolder) {
  const QLatin1String system32("C:\\Windows\\System32");
  return windowsFolder.startsWith(system32, Qt::CaseInsensitive) &&
         (windowsFolder.size() == system32.size() || windowsFolder.at(system32.size()) == QLatin1Char('\\'));
}

}  // namespace

std::unique_ptr<HostEntry> files::OpenRunFolder(QStringView windowsFolder, QString* windows, QString* host) {
  *windows = windowsFolder.toString();
  *host = HostPathOf(*windows);
  if (host->isEmpty())
    return nullptr;
  auto entry = std::make_unique<HostEntry>();
  struct stat st;
  if (!entry->openFolder(*host) || ::fstat(entry->folderFd(), &st) != 0 || !S_ISDIR(st.st_mode))
    return nullptr;
  return entry;
}

bool IsSafeDiskName(const QString& name) {
  if (name.isEmpty() || name == QLatin1String(".") || name.contains(QLatin1String("..")))
    return false;
  for (const QChar c : name)
    if (c.unicode() == 0 || c == QLatin1Char('\\') || c == QLatin1Char('/') || c == QLatin1Char(':'))
      return false;
  return true;
}

namespace {
bool DeleteStreamOf(const QString& file, const QString& name, const FileIdentity& expected, const QByteArray& raw);
}  // namespace

bool DeleteNamedStream(const QString& file, const QString& name, const FileIdentity& expected) {
  return DeleteStreamOf(file, name, expected, {});
}

bool DeleteNamedStreamRaw(const QString& file, const QString& name, const QByteArray& raw, const FileIdentity& expected) {
  return DeleteStreamOf(file, name, expected, raw);
}

namespace {
bool DeleteStreamOf(const QString& file, const QString& name, const FileIdentity& expected, const QByteArray& raw) {
  // "X:\" and then only components the disk could have given.
  if (file.size() < 4 || file.at(1) != QLatin1Char(':') || file.at(2) != QLatin1Char('\\') || !IsSafeDiskName(name) ||
      name.size() > 255 || raw.size() > 255 || raw.contains('\0')) {
    SetLastError(ERROR_INVALID_NAME);
    return false;
  }
  for (const QString& part : file.mid(3).split(QLatin1Char('\\')))
    if (!IsSafeDiskName(part)) {
      SetLastError(ERROR_INVALID_NAME);
      return false;
    }
  const DriveMapping* drive = Machine().drive(file.at(0).toUpper());
  if (drive && !drive->rawImage.isEmpty()) {
    SetLastError(ERROR_WRITE_PROTECT);
    return false;
  }
  // Not normalised (as "\\?\" paths on Windows): "a " is not "a".
  const QString host = HostPathFromWindows(file);
  HostEntry entry;
  if (host.isEmpty() || !entry.open(host)) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return false;
  }
  UniqueFd opened(entry.openLeaf(O_RDONLY | O_NONBLOCK));
  if (!opened) {
    SetLastError(errno == EACCES ? ERROR_ACCESS_DENIED : ERROR_FILE_NOT_FOUND);
    return false;
  }
  const int fd = opened.get();
  struct stat st;
  DWORD code = ERROR_SUCCESS;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))
    code = ERROR_FILE_NOT_FOUND;
  else if (!expected.known() || std::uint64_t(st.st_dev) != expected.device || std::uint64_t(st.st_ino) != expected.inode)
    code = ERROR_FILE_INVALID;
  else if ((code = files::InUseCodeOfFileClosedNext(fd, st)) == ERROR_SUCCESS &&
           ::fremovexattr(fd, (QByteArrayLiteral("user.") + (raw.isEmpty() ? name.toUtf8() : raw)).constData()) != 0)
    code = errno == ENODATA ? DWORD(ERROR_FILE_NOT_FOUND)
           : errno == EACCES || errno == EPERM ? DWORD(ERROR_ACCESS_DENIED) : DWORD(ERROR_WRITE_FAULT);
  opened.reset();
  SetLastError(code);
  return code == ERROR_SUCCESS;
}
}  // namespace

FileDeleteRun::FileDeleteRun() = default;
FileDeleteRun::~FileDeleteRun() = default;

BOOL FileDeleteRun::DeleteFileIfSame(const QString& path, const FileIdentity& expected) {
  const qsizetype cut = path.lastIndexOf(QLatin1Char('\\'));
  if (expected.known() && cut > 2 && cut + 1 < path.size() && files::IsFullWindowsPath(path) &&
      Deleted(path, cut, expected))
    return TRUE;
  // Whatever the held folder could not settle gets the whole check, with its own error code.
  return win::DeleteFileIfSame(path, expected);
}

void FileDeleteRun::DeleteFilesIfSame(const std::vector<Request>& requests, std::vector<Answer>* answers,
                                      const std::atomic<bool>* stop) {
  answers->assign(requests.size(), Answer{});
  // Taken in small chunks, so that each thread deletes runs of neighbours (one folder mostly).
  constexpr std::size_t kChunk = 16;
  std::atomic<std::size_t> next{0};
  const auto work = [&](FileDeleteRun& run) {
    for (;;) {
      if (stop && stop->load())
        return;
      const std::size_t from = next.fetch_add(kChunk);
      if (from >= requests.size())
        return;
      for (std::size_t i = from; i < std::min(requests.size(), from + kChunk); ++i) {
        Answer& a = (*answers)[i];
        SetLastError(ERROR_SUCCESS);
        a.attempted = true;
        a.deleted = run.DeleteFileIfSame(requests[i].path, requests[i].expected) != FALSE;
        a.error = a.deleted ? DWORD(ERROR_SUCCESS) : GetLastError();
      }
    }
  };
  // Most of a delete is the kernel's work, and two threads overlap it well. The helper resolves
  // paths as this thread does only while their WOW64 redirection agrees (a new thread has it on).
  const bool together = requests.size() > kChunk && std::thread::hardware_concurrency() > 1 &&
                        (!ProcessIsWow64() || FsRedirectionActive());
  if (!together) {
    work(*this);
    return;
  }
  if (!partner_)
    partner_ = std::make_unique<FileDeleteRun>();
  std::jthread helper([&] { work(*partner_); });
  work(*this);
}

bool FileDeleteRun::Hold(QStringView windowsFolder, std::int64_t nowNs) {
  folder_.reset();
  ++resolutions_;
  QString windows, host;
  std::unique_ptr<HostEntry> entry = files::OpenRunFolder(windowsFolder, &windows, &host);
  if (!entry)
    return false;
  // Our deletes leave the cached listing of the folder alone (keeping it current would cost
  // two change-time reads per file); it is dropped instead, and read again when next asked.
  InvalidatePathCache(host);
  const PathCacheStats cache = PathCacheStatistics();
  cacheResets_ = cache.resets;
  cacheReads_ = cache.folderReads;
  windowsFolder_ = windows;
  hostFolder_ = host;
  underSystem32_ = UnderSystem32(windowsFolder);
  redirection_ = underSystem32_ && FsRedirectionActive();
  provedAtNs_ = nowNs;
  folder_ = std::move(entry);
  return true;
}

bool FileDeleteRun::Deleted(const QString& path, qsizetype cut, const FileIdentity& expected) {
  const QStringView folder = QStringView(path).left(cut);
  const std::int64_t now = MonotonicNs();
  if (!folder_ || folder != windowsFolder_ || now - provedAtNs_ > kProveEveryNs ||
      PathCacheStatistics().resets != cacheResets_ || (underSystem32_ && FsRedirectionActive() != redirection_))
    if (!Hold(folder, now))
      return false;
  // The exact spelling only: another one on the host is the resolver's to find.
  const QByteArray name = QFile::encodeName(path.mid(cut + 1));
  if (!IsWindowsName(name.constData()))
    return false;
  folder_->selectEntry(name);
  struct stat st;
  if (!folder_->stat(&st) || !S_ISREG(st.st_mode) || std::uint64_t(st.st_dev) != expected.device ||
      std::uint64_t(st.st_ino) != expected.inode || !(st.st_mode & S_IWUSR))
    return false;
  UniqueFd opened(folder_->openLeaf(O_RDONLY | O_NONBLOCK));
  if (!opened)
    return false;
  const int fd = opened.get();
  const std::int64_t ctime = std::int64_t(st.st_ctim.tv_sec) * 1'000'000'000 + st.st_ctim.tv_nsec;
  const bool free = !(StoredAttributesOfOpen(fd, std::uint64_t(st.st_dev), std::uint64_t(st.st_ino), ctime, 0) &
                      FILE_ATTRIBUTE_READONLY) &&
                    files::InUseCodeOfFileClosedNext(fd, st) == ERROR_SUCCESS;
  opened.reset();
  if (!free || ::unlinkat(folder_->folderFd(), name.constData(), 0) != 0)
    return false;
  // A listing of the folder read since it was dropped may still name the file, under a change
  // time that the unlink need not have moved (the clock is coarse): drop it again.
  const std::uint64_t reads = PathCacheStatistics().folderReads;
  if (reads != cacheReads_) {
    InvalidatePathCache(hostFolder_);
    cacheReads_ = reads;
  }
  return true;
}

}  // namespace win
