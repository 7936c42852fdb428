#include "platform/win/volume.h"

#include "platform/win/fileapi.h"
#include "platform/win/kernel.h"
#include "platform/win/machine.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>

#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/statvfs.h>
#include <sys/xattr.h>

namespace {

BOOL Fail(DWORD code) {
  SetLastError(code);
  return FALSE;
}

// The drive of a root path ("C:\", "C:", "\\?\C:\"); null when it names no mapped drive.
const win::DriveMapping* DriveOf(LPCWSTR root) {
  QString r = root ? QString::fromUtf16(root) : QStringLiteral("C:\\");
  if (r.startsWith(QLatin1String("\\\\?\\")))
    r = r.mid(4);
  if (r.size() < 2 || r.at(1) != QLatin1Char(':') || r.at(0).unicode() >= 128)
    return nullptr;
  return win::Machine().drive(r.at(0).toUpper());
}

UINT TypeOf(const win::DriveMapping& d) {
  const QString t = d.type.toLower();
  if (t == QLatin1String("removable"))
    return DRIVE_REMOVABLE;
  if (t == QLatin1String("cdrom"))
    return DRIVE_CDROM;
  if (t == QLatin1String("ram"))
    return DRIVE_RAMDISK;
  if (t == QLatin1String("remote"))
    return DRIVE_REMOTE;
  return DRIVE_FIXED;
}

// Hex digits of the UUID of the file system that holds `host`, empty when none is known.
QString UuidDigits(const QString& host) {
  struct stat st;
  if (::stat(QFile::encodeName(host).constData(), &st) != 0)
    return {};
  const QDir byUuid(QStringLiteral("/dev/disk/by-uuid"));
  for (const QString& name : byUuid.entryList(QDir::System | QDir::Files | QDir::NoDotAndDotDot)) {
    struct stat dev;
    if (::stat(QFile::encodeName(byUuid.filePath(name)).constData(), &dev) == 0 && S_ISBLK(dev.st_mode) &&
        dev.st_rdev == st.st_dev) {
      QString hex;
      for (const QChar c : name)
        if (c.isDigit() || (c.toLower() >= QLatin1Char('a') && c.toLower() <= QLatin1Char('f')))
          hex.append(c.toUpper());
      return hex;
    }
  }
  return {};
}

DWORD SerialOf(const win::DriveMapping& d) {
  QString s = d.serial;
  s.remove(QLatin1Char('-'));
  bool ok = false;
  const DWORD configured = s.toUInt(&ok, 16);
  if (ok && s.size() <= 8)
    return configured;
  const QString uuid = d.hostRoot.isEmpty() ? QString() : UuidDigits(d.hostRoot);
  // NTFS keeps a 64-bit serial whose low half Windows shows; others: the first 32 bits.
  if (uuid.size() == 16)
    return uuid.right(8).toUInt(nullptr, 16);
  if (uuid.size() >= 8)
    return uuid.left(8).toUInt(nullptr, 16);
  // FNV-1a of the letter and the folder: stable from run to run.
  std::uint32_t h = 2166136261u;
  for (const QChar c : QString(d.letter) + (d.hostRoot.isEmpty() ? d.rawImage : d.hostRoot)) {
    h ^= c.unicode();
    h *= 16777619u;
  }
  return h;
}

// What the drive's file system is. A drive read from an NTFS image, and a folder on an NTFS
// driver (ntfs-3g or the kernel's; both answer for "system.ntfs_attrib"), is NTFS; any other
// folder is named by its own file system, so that it is never taken for an NTFS volume.
QString FileSystemName(const win::DriveMapping& d) {
  if (d.hostRoot.isEmpty())
    return d.rawImage.isEmpty() ? QString() : QStringLiteral("NTFS");
  struct statfs fs;
  if (::statfs(QFile::encodeName(d.hostRoot).constData(), &fs) != 0)
    return d.rawImage.isEmpty() ? QStringLiteral("unknown") : QStringLiteral("NTFS");
  char attrib[4];
  if (::getxattr(QFile::encodeName(d.hostRoot).constData(), "system.ntfs_attrib", attrib, sizeof attrib) >= 0)
    return QStringLiteral("NTFS");
  if (!d.rawImage.isEmpty())
    return QStringLiteral("NTFS");
  switch (static_cast<unsigned long>(fs.f_type)) {
    case 0x4d44: return QStringLiteral("FAT32");
    case 0x2011BAB0: return QStringLiteral("exFAT");
    case 0xEF53: return QStringLiteral("ext4");
    case 0x01021994: return QStringLiteral("tmpfs");
    case 0x9123683E: return QStringLiteral("btrfs");
    case 0x58465342: return QStringLiteral("XFS");
    case 0x794C7630: return QStringLiteral("overlay");
    case 0x65735546: return QStringLiteral("FUSE");
    default: return QStringLiteral("unknown");
  }
}

bool Put(const QString& text, LPWSTR buffer, DWORD size) {
  if (!buffer)
    return true;
  if (DWORD(text.size()) + 1 > size)
    return false;
  std::copy_n(reinterpret_cast<const WCHAR*>(text.utf16()), text.size(), buffer);
  buffer[text.size()] = 0;
  return true;
}

}  // namespace

BOOL GetDiskFreeSpaceExW(LPCWSTR lpDirectoryName, ULARGE_INTEGER* lpFreeBytesAvailableToCaller,
                         ULARGE_INTEGER* lpTotalNumberOfBytes, ULARGE_INTEGER* lpTotalNumberOfFreeBytes) {
  const QString dir = lpDirectoryName ? QString::fromUtf16(lpDirectoryName) : QStringLiteral("C:\\");
  const QString host = win::HostPathOf(dir);
  struct statvfs vfs;
  if (host.isEmpty() || ::statvfs(QFile::encodeName(host).constData(), &vfs) != 0)
    return Fail(ERROR_PATH_NOT_FOUND);
  if (lpFreeBytesAvailableToCaller)
    lpFreeBytesAvailableToCaller->QuadPart = ULONGLONG(vfs.f_bavail) * vfs.f_frsize;
  if (lpTotalNumberOfBytes)
    lpTotalNumberOfBytes->QuadPart = ULONGLONG(vfs.f_blocks) * vfs.f_frsize;
  if (lpTotalNumberOfFreeBytes)
    lpTotalNumberOfFreeBytes->QuadPart = ULONGLONG(vfs.f_bfree) * vfs.f_frsize;
  return TRUE;
}

UINT GetDriveTypeW(LPCWSTR lpRootPathName) {
  const win::DriveMapping* d = DriveOf(lpRootPathName);
  return d ? TypeOf(*d) : DRIVE_NO_ROOT_DIR;
}

DWORD GetLogicalDrives() {
  DWORD mask = 0;
  for (const win::DriveMapping& d : win::Machine().drives)
    if (d.letter >= QLatin1Char('A') && d.letter <= QLatin1Char('Z'))
      mask |= 1u << (d.letter.unicode() - 'A');
  return mask;
}

BOOL GetVolumeInformationW(LPCWSTR lpRootPathName, LPWSTR lpVolumeNameBuffer, DWORD nVolumeNameSize,
                           LPDWORD lpVolumeSerialNumber, LPDWORD lpMaximumComponentLength,
                           LPDWORD lpFileSystemFlags, LPWSTR lpFileSystemNameBuffer, DWORD nFileSystemNameSize) {
  const win::DriveMapping* d = DriveOf(lpRootPathName);
  if (!d)
    return Fail(ERROR_PATH_NOT_FOUND);
  // A drive read from an image alone is there while its image is.
  if (d->hostRoot.isEmpty() ? !QFileInfo(d->rawImage).isFile() && !QFileInfo(d->rawImage).exists()
                            : !QDir(d->hostRoot).exists())
    return Fail(ERROR_NOT_READY);
  if (!Put(d->label, lpVolumeNameBuffer, nVolumeNameSize) ||
      !Put(FileSystemName(*d), lpFileSystemNameBuffer, nFileSystemNameSize))
    return Fail(ERROR_INSUFFICIENT_BUFFER);
  if (lpVolumeSerialNumber)
    *lpVolumeSerialNumber = SerialOf(*d);
  if (lpMaximumComponentLength)
    *lpMaximumComponentLength = 255;
  if (lpFileSystemFlags)
    *lpFileSystemFlags = FILE_CASE_PRESERVED_NAMES | FILE_UNICODE_ON_DISK | FILE_PERSISTENT_ACLS;
  return TRUE;
}
