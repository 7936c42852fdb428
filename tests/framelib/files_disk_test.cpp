#include "frame/lib/tosk_disk.h"
#include "platform/win/debugout.h"
#include "platform/win/fileapi.h"
#include "platform/win/kernel.h"
#include "platform/win/machine.h"
#include "platform/win/shellapi.h"
#include "platform/win/wow64fs.h"
#include "testkit/drive_fixture.h"
#include "testkit/file_lock.h"
#include "testkit/registry_fixture.h"

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QThread>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

namespace {

class DiskRoutines : public ::testing::Test {
 protected:
  QString host(const QString& rel) const { return demo_.root() + QLatin1Char('/') + rel; }
  void put(const QString& rel, const QByteArray& data = {}) { ASSERT_TRUE(testkit::PutFile(host(rel), data)); }
  void addDrive(QChar letter, const QString& type, const QString& serial = {}) {
    win::MachineSettings m = win::Machine();
    QDir().mkpath(host(QStringLiteral("drive-") + letter));
    m.drives.append({letter, host(QStringLiteral("drive-") + letter), {}, type, serial, {}});
    win::SetMachine(m);
  }
  QStringList binEntries() const {
    return QDir(host(QStringLiteral("$Recycle.Bin/") + testkit::DemoMachine::sid()))
        .entryList(QDir::Files | QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
  }
  testkit::DemoMachine demo_;
};

bool WaitLocked(const QString& file) {
  for (int i = 0; i < 200 && !IsFileLocked(file); ++i)
    QThread::msleep(20);
  return IsFileLocked(file);
}

TEST_F(DiskRoutines, DrivesAndFileFacts) {
  ASSERT_TRUE(demo_.ok());
  addDrive(QLatin1Char('A'), QStringLiteral("fixed"));
  addDrive(QLatin1Char('D'), QStringLiteral("removable"));
  addDrive(QLatin1Char('E'), QStringLiteral("ram"));
  addDrive(QLatin1Char('F'), QStringLiteral("cdrom"));
  addDrive(QLatin1Char('G'), QStringLiteral("fixed"));
  EXPECT_EQ(GetFixedDriveLetters(), QStringLiteral("CEG"));

  std::int64_t freeBytes = 0, total = 0;
  EXPECT_TRUE(GetDriveFreeSpace(QLatin1Char('C'), freeBytes, total));
  EXPECT_GT(total, 0);
  EXPECT_LE(freeBytes, total);
  EXPECT_FALSE(GetDriveFreeSpace(QLatin1Char('Q'), freeBytes, total));
  EXPECT_EQ(std::pair(freeBytes, total), std::pair(std::int64_t(-1), std::int64_t(-1)));

  put(QStringLiteral("Users/Alex/empty.txt"));
  put(QStringLiteral("Users/Alex/five.txt"), "12345");
  const std::pair<const char*, std::int64_t> sizes[] = {
      {"C:\\Users\\Alex\\empty.txt", 0}, {"C:\\users\\alex\\FIVE.txt", 5}, {"C:\\Users\\Alex", -1}, {"C:\\none", -1}};
  for (const auto& [path, size] : sizes)
    EXPECT_EQ(GetFileSize64(QString::fromLatin1(path)), size) << path;

  // Local time, two-second precision; outside the DOS years there is no time.
  const QString f = QStringLiteral("C:\\Users\\Alex\\five.txt");
  const QDateTime local(QDate(2024, 2, 29), QTime(12, 34, 57));
  const timespec times[2] = {{local.toSecsSinceEpoch(), 0}, {local.toSecsSinceEpoch() + 2, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(host(QStringLiteral("Users/Alex/five.txt"))).constData(), times, 0), 0);
  EXPECT_EQ(GetFileAccessTime(f), QDateTime(QDate(2024, 2, 29), QTime(12, 34, 56)));
  EXPECT_EQ(GetFileModifiedTime(f), QDateTime(QDate(2024, 2, 29), QTime(12, 34, 58)));
  const timespec old[2] = {{315000000, 0}, {315000000, 0}};   // 1979
  ::utimensat(AT_FDCWD, QFile::encodeName(host(QStringLiteral("Users/Alex/five.txt"))).constData(), old, 0);
  EXPECT_FALSE(GetFileModifiedTime(f).isValid());
  EXPECT_FALSE(GetFileModifiedTime(QStringLiteral("C:\\none")).isValid());
}

TEST_F(DiskRoutines, LockedFiles) {
  put(QStringLiteral("Users/Alex/plain.db"));
  put(QStringLiteral("Users/Alex/readonly.db"));
  put(QStringLiteral("Users/Alex/held.db"));
  put(QStringLiteral("Users/Alex/child.db"));
  ASSERT_TRUE(SetFileAttributesW(W(QStringLiteral("C:\\Users\\Alex\\readonly.db")), FILE_ATTRIBUTE_READONLY));
  HANDLE held = CreateFileW(W(QStringLiteral("C:\\Users\\Alex\\held.db")), GENERIC_READ, FILE_SHARE_READ, nullptr,
                            OPEN_EXISTING, 0, nullptr);
  testkit::FileLockHolder child(host(QStringLiteral("Users/Alex/child.db")), testkit::LockStyle::WholeFile);
  ASSERT_TRUE(WaitLocked(QStringLiteral("C:\\Users\\Alex\\child.db")));
  const std::tuple<const char*, bool, bool> cases[] = {
      {"C:\\Users\\Alex\\missing.db", false, true}, {"C:\\Users\\Alex\\plain.db", false, false},
      {"C:\\Users\\Alex\\readonly.db", true, true}, {"C:\\Users\\Alex\\held.db", true, true},
      {"C:\\Users\\Alex\\child.db", true, true},
  };
  for (const auto& [file, locked, lockedNoCheck] : cases) {
    EXPECT_EQ(IsFileLocked(QString::fromLatin1(file)), locked) << file;
    EXPECT_EQ(IsFileLocked_NoExistsCheck(QString::fromLatin1(file)), lockedNoCheck) << file;
  }
  CloseHandle(held);
}

TEST_F(DiskRoutines, DeleteFileRetryTellsInUseApart) {
  put(QStringLiteral("Users/Alex/busy.dat"));
  const QString busy = QStringLiteral("C:\\Users\\Alex\\busy.dat");
  testkit::FileLockHolder child(host(QStringLiteral("Users/Alex/busy.dat")), testkit::LockStyle::WholeFile);
  ASSERT_TRUE(WaitLocked(busy));
  {
    win::DebugCapture capture;
    QElapsedTimer t;
    t.start();
    EXPECT_EQ(DeleteFileRetry(busy, false, true, true, 1, 300), TDeleteResult::InUse);
    EXPECT_LT(t.elapsed(), 300);   // the first attempt decides
    EXPECT_EQ(capture.lines(), QStringList{QStringLiteral("file is in use now? cant delete file=") + busy});
  }
  {
    win::DebugCapture capture;
    QElapsedTimer t;
    t.start();
    EXPECT_EQ(DeleteFileRetry(busy, false, true, false, 1, 150), TDeleteResult::Failed);
    EXPECT_GE(t.elapsed(), 300);   // two attempts, each followed by the pause
    EXPECT_EQ(capture.lines(), QStringList{QStringLiteral("***[Error 32] unable to delete file=") + busy});
  }
  EXPECT_TRUE(QFile::exists(host(QStringLiteral("Users/Alex/busy.dat"))));

  struct Case {
    const char* name;
    bool readOnly, clearReadOnly;
    TDeleteResult result;
  };
  const Case cases[] = {{"a.dat", false, false, TDeleteResult::Deleted},
                        {"b.dat", true, true, TDeleteResult::Deleted},
                        {"c.dat", true, false, TDeleteResult::Failed},
                        {"d.dat", true, false, TDeleteResult::Failed}};
  for (const Case& c : cases) {
    const QString file = QStringLiteral("C:\\Users\\Alex\\") + QLatin1String(c.name);
    if (std::strcmp(c.name, "d.dat") != 0)
      put(QStringLiteral("Users/Alex/") + QLatin1String(c.name));
    if (c.readOnly)
      SetFileAttributesW(W(file), FILE_ATTRIBUTE_READONLY);
    EXPECT_EQ(DeleteFileRetry(file, false, c.clearReadOnly, true, 0, 0), c.result) << c.name;
  }
}

TEST_F(DiskRoutines, DeleteFileRetryUnderWow64) {
  put(QStringLiteral("Windows/System32/trace.log"), "64");
  put(QStringLiteral("Windows/SysWOW64/trace.log"), "32");
  ASSERT_TRUE(win::FsRedirectionActive());
  EXPECT_EQ(DeleteFileRetry(QStringLiteral("C:\\Windows\\System32\\trace.log"), false, true, false, 0, 0),
            TDeleteResult::Deleted);
  EXPECT_FALSE(QFile::exists(host(QStringLiteral("Windows/System32/trace.log"))));
  EXPECT_TRUE(QFile::exists(host(QStringLiteral("Windows/SysWOW64/trace.log"))));
  EXPECT_TRUE(win::FsRedirectionActive());

  put(QStringLiteral("Windows/System32/trace.log"), "64");
  PVOID old = nullptr;
  ASSERT_TRUE(Wow64DisableWow64FsRedirection(&old));
  EXPECT_EQ(DeleteFileRetry(QStringLiteral("C:\\Windows\\System32\\trace.log"), false, true, false, 0, 0),
            TDeleteResult::Deleted);
  EXPECT_FALSE(win::FsRedirectionActive());
  Wow64RevertWow64FsRedirection(old);
  EXPECT_TRUE(win::FsRedirectionActive());
}

TEST_F(DiskRoutines, PrefetchVolumePaths) {
  // The serial table is built once per run, so this is the one test that builds it.
  addDrive(QLatin1Char('D'), QStringLiteral("fixed"), QStringLiteral("00000000"));
  addDrive(QLatin1Char('E'), QStringLiteral("fixed"), QStringLiteral("A1B2-C3D4"));
  win::DebugCapture capture;
  EXPECT_EQ(VolumePrefetchID_per_DriveLetter(QStringLiteral("\\VOLUME{01d8a1b2c3d4e5f6-a1b2c3d4}\\Windows\\x.exe")),
            QStringLiteral("E:\\WINDOWS\\X.EXE"));
  EXPECT_TRUE(capture.contains(QStringLiteral("toskdisk_VolumePrefetchID_per_DriveLetter for E = A1B2C3D4")));
  EXPECT_FALSE(capture.contains(QStringLiteral("for D =")));
  EXPECT_EQ(VolumePrefetchID_per_DriveLetter(QStringLiteral("\\VOLUME{01d8-deadbeef}\\Windows\\x.exe")),
            QStringLiteral("\\VOLUME{01d8-deadbeef}\\Windows\\x.exe"));
  EXPECT_EQ(GetVolumeSerialText(QStringLiteral("E:\\")), QStringLiteral("A1B2C3D4"));
  EXPECT_EQ(GetVolumeSerialText(QStringLiteral("Q:\\")), QString());
}

TEST_F(DiskRoutines, Listings) {
  for (const char* f : {"L/b.txt", "L/A.log", "L/hidden.txt", "L/sub/c.txt", "L/sub/deep/d.txt", "L/.git/e.txt", "outside/o.txt"})
    put(QString::fromLatin1(f));
  QDir().mkpath(host(QStringLiteral("L/Folder")));
  SetFileAttributesW(W(QStringLiteral("C:\\L\\hidden.txt")), FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM);
  ASSERT_TRUE(QFile::link(host(QStringLiteral("outside")), host(QStringLiteral("L/sub/link"))));
  ASSERT_TRUE(QFile::link(host(QStringLiteral("L")), host(QStringLiteral("L/sub/loop"))));
  const QString folder = QStringLiteral("C:\\l\\");

  QStringList list{QStringLiteral("kept")};
  ListFiles(folder, QStringLiteral("*.*"), list);
  EXPECT_EQ(list, (QStringList{"kept", "C:\\l\\A.log", "C:\\l\\b.txt", "C:\\l\\hidden.txt"}));
  list.clear();
  ListFolders(folder, list);
  EXPECT_EQ(list, (QStringList{"Folder", "sub"}));
  list.clear();
  ListFilesRecursive(folder, QStringLiteral("*.txt"), list);
  EXPECT_EQ(list, (QStringList{"C:\\l\\b.txt", "C:\\l\\hidden.txt", "C:\\l\\sub\\c.txt", "C:\\l\\sub\\deep\\d.txt"}));
  list.clear();
  ListFilesFastUpper(folder, QStringLiteral("*.LOG"), list);
  EXPECT_EQ(list, QStringList{"C:\\L\\A.LOG"});
  list.clear();
  ListFilesFast(QStringLiteral("C:\\nowhere\\"), QStringLiteral("*"), list);
  EXPECT_TRUE(list.isEmpty());
}

TEST_F(DiskRoutines, RemovingEmptyFolders) {
  QDir().mkpath(host(QStringLiteral("Start/sub/empty")));
  QDir().mkpath(host(QStringLiteral("Start/keep")));
  put(QStringLiteral("Start/keep/file.txt"));
  QDir().mkpath(host(QStringLiteral("outside/empty")));
  ASSERT_TRUE(QFile::link(host(QStringLiteral("outside")), host(QStringLiteral("Start/link"))));
  const DWORD custom = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN;
  ASSERT_TRUE(SetFileAttributesW(W(QStringLiteral("C:\\Start\\keep")), custom));
  ASSERT_TRUE(SetFileAttributesW(W(QStringLiteral("C:\\Start\\sub\\empty")), custom));

  RemoveEmptyFolders(QStringLiteral("C:\\Start\\"), 0);
  EXPECT_TRUE(QFileInfo(host(QStringLiteral("Start"))).isDir());
  EXPECT_FALSE(QFileInfo::exists(host(QStringLiteral("Start/sub"))));
  EXPECT_EQ(GetFileAttributesW(W(QStringLiteral("C:\\Start\\keep"))), custom | FILE_ATTRIBUTE_DIRECTORY);
  EXPECT_TRUE(QFileInfo(host(QStringLiteral("outside/empty"))).isDir());   // behind a link: untouched

  QDir().mkpath(host(QStringLiteral("Tree/a/b")));
  RemoveEmptyFolderTree(QStringLiteral("C:\\Tree"));
  EXPECT_FALSE(QFileInfo::exists(host(QStringLiteral("Tree"))));
  RemoveEmptyFolderTree(QStringLiteral("C:\\Start\\link"));
  EXPECT_TRUE(QFileInfo(host(QStringLiteral("outside/empty"))).isDir());

  // Drive roots and system folders stay, even when empty.
  addDrive(QLatin1Char('D'), QStringLiteral("fixed"));
  QDir().mkpath(host(QStringLiteral("Windows/SysWOW64")));
  for (const char* f : {"D:\\", "D:", "C:\\Windows\\SysWOW64", "c:\\users\\public\\..\\..\\windows\\syswow64\\"})
    RemoveEmptyFolderTree(QString::fromLatin1(f));
  RemoveEmptyFolders(QStringLiteral("C:\\"), 0);
  EXPECT_TRUE(QFileInfo(host(QStringLiteral("drive-D"))).isDir());
  EXPECT_TRUE(QFileInfo(host(QStringLiteral("Windows/SysWOW64"))).isDir());
  EXPECT_TRUE(QFileInfo(host(QStringLiteral("Windows/Temp"))).isDir());
}

std::uint64_t LE(const QByteArray& b, int at, int bytes) {
  std::uint64_t v = 0;
  for (int i = bytes - 1; i >= 0; --i)
    v = v << 8 | static_cast<unsigned char>(b[at + i]);
  return v;
}

TEST_F(DiskRoutines, RecycleBin) {
  const QString path = QStringLiteral("C:\\Users\\Alex\\Documents\\Bericht März.txt");
  put(QStringLiteral("Users/Alex/Documents/Bericht März.txt"), "0123456789");
  const std::int64_t before = QDateTime::currentSecsSinceEpoch();
  ASSERT_TRUE(RecycleFile(QStringLiteral("c:\\users\\alex\\documents\\bericht märz.txt")));
  EXPECT_FALSE(QFile::exists(host(QStringLiteral("Users/Alex/Documents/Bericht März.txt"))));

  const QStringList entries = binEntries();
  ASSERT_EQ(entries.size(), 2);
  const QString id = entries.at(0).mid(2);
  EXPECT_EQ(entries, (QStringList{QStringLiteral("$I") + id, QStringLiteral("$R") + id}));
  EXPECT_TRUE(id.endsWith(QStringLiteral(".txt")));
  EXPECT_EQ(id.size(), 10);
  const QString bin = host(QStringLiteral("$Recycle.Bin/") + testkit::DemoMachine::sid() + QLatin1Char('/'));
  QFile data(bin + QStringLiteral("$R") + id), info(bin + QStringLiteral("$I") + id);
  ASSERT_TRUE(data.open(QIODevice::ReadOnly) && info.open(QIODevice::ReadOnly));
  EXPECT_EQ(data.readAll(), QByteArray("0123456789"));
  // The record, byte by byte, with the path as the disk spells it.
  const QString expectedPath = path;
  const QByteArray rec = info.readAll();
  ASSERT_EQ(rec.size(), 28 + 2 * (expectedPath.size() + 1));
  EXPECT_EQ(LE(rec, 0, 8), 2u);
  EXPECT_EQ(LE(rec, 8, 8), 10u);
  const std::int64_t deleted =
      (std::int64_t(LE(rec, 16, 8)) - win::kUnixEpochAsFileTime) / win::kFileTimeTicksPerSecond;
  EXPECT_GE(deleted, before);
  EXPECT_LE(deleted, QDateTime::currentSecsSinceEpoch());
  EXPECT_EQ(LE(rec, 24, 4), std::uint64_t(expectedPath.size() + 1));
  QString stored;
  for (qsizetype i = 0; i < expectedPath.size(); ++i)
    stored.append(QChar(char16_t(LE(rec, 28 + 2 * int(i), 2))));
  EXPECT_EQ(stored, expectedPath);
  EXPECT_EQ(LE(rec, rec.size() - 2, 2), 0u);

  // Refusals leave the file where it is.
  const QString longName = QString(240, QLatin1Char('n')) + QStringLiteral(".txt");
  put(QStringLiteral("Users/Alex/") + longName);
  put(QStringLiteral("Users/Alex/what.txt"));
  addDrive(QLatin1Char('D'), QStringLiteral("removable"));
  put(QStringLiteral("drive-D/stick.txt"));
  EXPECT_FALSE(RecycleFile(QStringLiteral("C:\\Users\\Alex\\") + longName));
  EXPECT_FALSE(RecycleFile_NoErrorUI(QStringLiteral("C:\\Users\\Alex\\wha?.txt")));
  EXPECT_FALSE(RecycleFile_Silent(QStringLiteral("C:\\Users\\Alex\\*.txt")));
  EXPECT_FALSE(RecycleFile(QStringLiteral("C:\\Users\\Alex\\missing.txt")));
  EXPECT_FALSE(RecycleFile_Silent(QStringLiteral("D:\\stick.txt")));
  EXPECT_EQ(DeleteFileRetry(QStringLiteral("D:\\stick.txt"), true, true, false, 0, 0), TDeleteResult::Failed);
  EXPECT_TRUE(QFile::exists(host(QStringLiteral("drive-D/stick.txt"))));
  EXPECT_TRUE(QFile::exists(host(QStringLiteral("Users/Alex/") + longName)));
  EXPECT_TRUE(QFile::exists(host(QStringLiteral("Users/Alex/what.txt"))));
  EXPECT_EQ(binEntries().size(), 2);

  // A folder goes whole, its record holding the size of its files.
  put(QStringLiteral("Users/Alex/Old/a.bin"), "abc");
  put(QStringLiteral("Users/Alex/Old/sub/b.bin"), "de");
  std::u16string from = u"C:\\Users\\Alex\\Old";
  from.push_back(0);
  SHFILEOPSTRUCTW op;
  op.wFunc = FO_DELETE;
  op.pFrom = from.c_str();
  op.fFlags = FOF_ALLOWUNDO | FOF_NO_UI;
  EXPECT_EQ(SHFileOperationW(&op), 0);
  EXPECT_FALSE(QFile::exists(host(QStringLiteral("Users/Alex/Old"))));
  EXPECT_EQ(binEntries().size(), 4);
  EXPECT_EQ(DeleteFileRetry(QStringLiteral("C:\\Users\\Alex\\what.txt"), true, false, false, 0, 0), TDeleteResult::Deleted);
  EXPECT_EQ(binEntries().size(), 6);
}

}  // namespace
