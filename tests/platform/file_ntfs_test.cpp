/*
 * Checks the Windows file calls over an ntfs-3g mount, where file attributes and short names live
 * in the volume's own extended attributes rather than in host modes. Each test skips when no mount
 * is available. Otherwise it points the emulated machine's C: drive at the mount root with
 * SetMachine and puts the previous settings back at its end. Files are created through host paths,
 * and then reached through Windows paths spelt in another case or through their short names.
 */
#include "platform/win/fileapi.h"
#include "platform/win/finalpath.h"
#include "platform/win/kernel.h"
#include "platform/win/machine.h"
#include "testkit/drive_fixture.h"
#include "testkit/ntfs_mount.h"

#include <QFile>

#include <gtest/gtest.h>

#include <sys/xattr.h>

#include <cstring>

namespace {

// Reads the raw NTFS attribute word that ntfs-3g exposes for a host path, so the checks can see
// what was really stored on the volume.
DWORD NtfsAttribute(const QString& host) {
  unsigned char b[4] = {};
  // Anything other than exactly four bytes gives all ones. Masked with 0x27, that is 0x27 and not
  // 0x07, so a missing attribute fails the comparison below.
  if (::getxattr(QFile::encodeName(host).constData(), "system.ntfs_attrib", b, 4) != 4)
    return 0xFFFFFFFFu;
  // The four bytes are little-endian. For example, {0x01, 0x02, 0x00, 0x00} gives 0x0201.
  return DWORD(b[0]) | DWORD(b[1]) << 8 | DWORD(b[2]) << 16 | DWORD(b[3]) << 24;
}

// On an ntfs-3g mount the attributes are NTFS's own, read-only included (its modes say nothing).
TEST(FileNtfs, AttributesAreTheVolumesOwn) {
  testkit::NtfsMount volume;
  if (!volume.ok())
    GTEST_SKIP() << "no ntfs-3g mount on this machine";
  // Saved here and restored at the end, so later tests see the machine they started with.
  const win::MachineSettings saved = win::Machine();
  win::SetMachine(win::MachineForFolder(volume.root()));
  ASSERT_TRUE(testkit::PutFile(volume.root() + QStringLiteral("/Docs/a.txt"), "abc"));
  // The host entries are "Docs/a.txt". These spellings differ in case, so the lookups below must
  // ignore case.
  const QString file = QStringLiteral("C:\\docs\\A.TXT"), folder = QStringLiteral("C:\\DOCS");
  // A freshly written file reports archive and nothing else.
  EXPECT_EQ(GetFileAttributesW(W(file)), FILE_ATTRIBUTE_ARCHIVE);

  ASSERT_TRUE(SetFileAttributesW(W(file), FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM));
  EXPECT_EQ(NtfsAttribute(volume.root() + QStringLiteral("/Docs/a.txt")) & 0x27u, 0x07u);
  EXPECT_EQ(GetFileAttributesW(W(file)), FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM);
  // With read-only set, an open for writing fails with ERROR_ACCESS_DENIED, and deleting the file
  // fails as well.
  EXPECT_EQ(CreateFileW(W(file), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_ACCESS_DENIED));
  EXPECT_FALSE(DeleteFileW(W(file)));

  ASSERT_TRUE(SetFileAttributesW(W(folder), FILE_ATTRIBUTE_HIDDEN));
  EXPECT_EQ(NtfsAttribute(volume.root() + QStringLiteral("/Docs")) & 0x37u, 0x12u);   // the folder bit stays
  WIN32_FIND_DATAW d;
  // Lists the drive root. `seen` turns true only if "Docs" comes back with exactly the directory
  // and hidden bits.
  HANDLE h = FindFirstFileW(W(QStringLiteral("C:\\*")), &d);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  bool seen = false;
  do
    seen = seen || (QString::fromUtf16(d.cFileName) == QStringLiteral("Docs") &&
                    d.dwFileAttributes == (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_HIDDEN));
  while (FindNextFileW(h, &d));
  FindClose(h);
  EXPECT_TRUE(seen);

  // Clearing back to normal removes read-only, so the delete that follows must succeed.
  ASSERT_TRUE(SetFileAttributesW(W(file), FILE_ATTRIBUTE_NORMAL));
  EXPECT_EQ(GetFileAttributesW(W(file)), FILE_ATTRIBUTE_NORMAL);
  EXPECT_TRUE(DeleteFileW(W(file)));
  win::SetMachine(saved);
}

// Short names live on NTFS volumes only; ntfs-3g gives them as an attribute of the entry.
TEST(FileNtfs, ShortNamesLeadToTheirLongNames) {
  testkit::NtfsMount volume;
  if (!volume.ok())
    GTEST_SKIP() << "no ntfs-3g mount on this machine";
  const win::MachineSettings saved = win::Machine();
  win::SetMachine(win::MachineForFolder(volume.root()));
  // Two long names share the "PROGRA" prefix, so their short names are told apart only by ~1 and
  // ~2.
  ASSERT_TRUE(testkit::PutFile(volume.root() + QStringLiteral("/Program Files/Big Tool/tool.exe"), "MZ"));
  ASSERT_TRUE(testkit::PutFile(volume.root() + QStringLiteral("/Program Data.txt"), "x"));
  // Short names are assigned through ntfs-3g's DOS-name attribute. A failure reports the host path
  // that was being set.
  for (const auto& [path, dos] : {std::pair{"/Program Files", "PROGRA~1"}, {"/Program Files/Big Tool", "BIGTOO~1"},
                                  {"/Program Data.txt", "PROGRA~2.TXT"}})
    ASSERT_EQ(::setxattr(QFile::encodeName(volume.root() + QLatin1String(path)).constData(), "system.ntfs_dos_name",
                         dos, std::strlen(dos), 0),
              0)
        << path;
  // A null expected value means GetLongPathNameW must return 0. The check below maps that 0 to a
  // null QString.
  const std::pair<const char*, const char*> cases[] = {
      {"C:\\PROGRA~1\\BIGTOO~1\\tool.exe", "C:\\Program Files\\Big Tool\\tool.exe"},
      {"c:\\progra~1\\Big Tool", "C:\\Program Files\\Big Tool"},
      {"C:\\PROGRA~2.TXT", "C:\\Program Data.txt"},
      {"\\\\?\\C:\\PROGRA~1", "\\\\?\\C:\\Program Files"},
      {"C:\\PROGRA~3\\tool.exe", nullptr},   // no entry has that short name
      {"C:\\~$note.docx", nullptr},
  };
  for (const auto& [asked, spelt] : cases) {
    WCHAR buf[MAX_PATH];
    // On success the count excludes the terminator, so it is used directly as the string length.
    const DWORD n = GetLongPathNameW(W(QString::fromUtf8(asked)), buf, MAX_PATH);
    EXPECT_EQ(n == 0 ? QString() : QString::fromUtf16(buf, n), spelt ? QString::fromUtf8(spelt) : QString()) << asked;
  }
  win::SetMachine(saved);
}

}  // namespace
