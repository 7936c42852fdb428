#include "platform/win/attributes.h"
#include "platform/win/filebytes.h"
#include "platform/win/fileapi.h"
#include "platform/win/filestage.h"
#include "platform/win/kernel.h"
#include "platform/win/machine.h"
#include "platform/win/paths.h"
#include "platform/win/textfile.h"
#include "platform/win/volume.h"
#include "platform/win/wow64fs.h"
#include "testkit/drive_fixture.h"
#include "testkit/file_lock.h"
#include "testkit/hostile_files.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <optional>

#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace {

class FileLayer : public ::testing::Test {
 protected:
  QString host(const QString& rel) const { return drive_.host(rel); }
  void put(const QString& rel, const QByteArray& data = {}) { ASSERT_TRUE(testkit::PutFile(host(rel), data)); }
  QByteArray content(const QString& rel) const { return testkit::FileBytes(host(rel)); }
  QStringList find(const QString& pattern, DWORD* error = nullptr, FINDEX_SEARCH_OPS op = FindExSearchNameMatch) {
    QStringList names;
    WIN32_FIND_DATAW d;
    HANDLE h = FindFirstFileExW(W(pattern), FindExInfoBasic, &d, op, nullptr, FIND_FIRST_EX_LARGE_FETCH);
    if (error)
      *error = h == INVALID_HANDLE_VALUE ? GetLastError() : 0;
    if (h == INVALID_HANDLE_VALUE)
      return names;
    do
      names.append(QString::fromUtf16(d.cFileName));
    while (FindNextFileW(h, &d));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_NO_MORE_FILES));
    EXPECT_TRUE(FindClose(h));
    return names;
  }
  testkit::TempDrive drive_;
};

bool WaitUntil(const std::function<bool()>& condition) {
  for (int i = 0; i < 200; ++i) {
    if (condition())
      return true;
    QThread::msleep(20);
  }
  return false;
}

TEST(FileMasks, WindowsRules) {
  struct Case {
    const char* name;
    const char* mask;
    bool match;
  };
  const Case cases[] = {
      {"a.txt", "*.txt", true},     {"A.TXT", "*.txt", true},   {"a.txt.bak", "*.txt", false},
      {"noext", "*.*", true},       {"noext", "*", true},       {"noext", "*.", true},
      {"a.b", "*.", false},         {"abc", "abc.*", true},     {"abc.d", "abc.*", true},
      {"x", "?", true},             {"xy", "?", false},         {".", "*", true},
      {"ÄBC", "äbc", true},         {"report-2024.LOG", "REPORT-????.log", true},
      {"report-24.log", "report-????.log", false},              {"a", "", false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(win::MaskMatches(QString::fromUtf8(c.name), QString::fromUtf8(c.mask)), c.match)
        << c.name << " ~ " << c.mask;
}

TEST_F(FileLayer, EnumerationOrderAndEntries) {
  for (const char* n : {"dir/b.txt", "dir/A.txt", "dir/c.TXT", "dir/_x.txt", "dir/readme"})
    put(QString::fromLatin1(n));
  QDir().mkpath(host(QStringLiteral("dir/Sub")));
  ASSERT_TRUE(SetFileAttributesW(W(QStringLiteral("C:\\dir\\b.txt")), FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM));

  EXPECT_EQ(find(QStringLiteral("C:\\DIR\\*.txt")),
            (QStringList{"A.txt", "b.txt", "c.TXT", "_x.txt"}));
  EXPECT_EQ(find(QStringLiteral("c:/dir/*")),
            (QStringList{".", "..", "A.txt", "b.txt", "c.TXT", "readme", "Sub", "_x.txt"}));
  EXPECT_EQ(find(QStringLiteral("C:\\dir\\*.")), (QStringList{".", "..", "readme", "Sub"}));
  EXPECT_EQ(find(QStringLiteral("C:\\dir\\README")), QStringList{"readme"});
  EXPECT_FALSE(find(QStringLiteral("C:\\*")).contains(QStringLiteral(".")));   // a drive root has no dot entries
  // The program's own folders are host paths, "\\" read as "/".
  EXPECT_EQ(find(host(QStringLiteral("DIR\\*.TXT"))), (QStringList{"A.txt", "b.txt", "c.TXT", "_x.txt"}));

  DWORD error = 0;
  EXPECT_TRUE(find(QStringLiteral("C:\\dir\\*.none"), &error).isEmpty());
  EXPECT_EQ(error, DWORD(ERROR_FILE_NOT_FOUND));
  EXPECT_TRUE(find(QStringLiteral("C:\\nowhere\\*"), &error).isEmpty());
  EXPECT_EQ(error, DWORD(ERROR_PATH_NOT_FOUND));

  WIN32_FIND_DATAW d;
  HANDLE h = FindFirstFileW(W(QStringLiteral("C:\\dir\\b.TXT")), &d);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  EXPECT_EQ(d.dwFileAttributes, FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM);
  FindClose(h);
  h = FindFirstFileW(W(QStringLiteral("C:\\dir\\sub")), &d);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  EXPECT_EQ(d.dwFileAttributes, FILE_ATTRIBUTE_DIRECTORY);
  FindClose(h);
  ASSERT_EQ(QFile::link(host(QStringLiteral("dir/Sub")), host(QStringLiteral("dir/link"))), true);
  h = FindFirstFileW(W(QStringLiteral("C:\\dir\\link")), &d);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  EXPECT_EQ(d.dwFileAttributes, FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT);
  EXPECT_EQ(d.dwReserved0, IO_REPARSE_TAG_SYMLINK);
  FindClose(h);
  // Folders only: the files are left out, the link (which may name a folder) is not.
  EXPECT_EQ(find(QStringLiteral("C:\\dir\\*"), nullptr, FindExSearchLimitToDirectories),
            (QStringList{".", "..", "link", "Sub"}));
}

TEST_F(FileLayer, DeepMaskedWalkReadsEachFolderOnce) {
  for (const char* n : {"dir/a.log", "dir/b.txt", "dir/Sub/inner.log", "dir/Sub/Deeper/z.LOG", "dir/Sub/Deeper/z.txt",
                        "dir/.cache/skipped.log", "elsewhere/outside.log"})
    put(QString::fromLatin1(n));
  QDir().mkpath(host(QStringLiteral("dir/x.LOG")));
  ASSERT_TRUE(QFile::link(host(QStringLiteral("elsewhere")), host(QStringLiteral("dir/link"))));
  ASSERT_TRUE(QFile::link(host(QStringLiteral("elsewhere/outside.log")), host(QStringLiteral("dir/file.log"))));
  auto walk = [] {
    QStringList found;
    win::WalkFound(
        QStringLiteral("C:\\DIR\\"), QStringLiteral("*.log"),
        [&](const QString& folder, const WIN32_FIND_DATAW& d, const win::FileIdentity& id) {
          EXPECT_NE(id.inode, 0u);
          found.append(folder + QLatin1Char('\\') + QString::fromUtf16(d.cFileName) +
                       ((d.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) ? " (link)" : ""));
        },
        [](const WIN32_FIND_DATAW& d) { return d.cFileName[0] != u'.'; });
    return found;
  };
  walk();   // resolves the folder's path once
  const std::uint64_t before = win::PathCacheStatistics().folderReads;
  // A folder's files before its subfolders'; folders entered whatever their names (x.LOG is no
  // file); a link to a file is listed as a link, a link to a folder is never entered.
  EXPECT_EQ(walk(), (QStringList{"C:\\DIR\\a.log", "C:\\DIR\\file.log (link)", "C:\\DIR\\Sub\\inner.log",
                                 "C:\\DIR\\Sub\\Deeper\\z.LOG"}));
  EXPECT_EQ(win::PathCacheStatistics().folderReads - before, 4u);   // DIR, Sub, Deeper, x.LOG
}

// A site folder as Firefox keeps one: "*.*" takes names without a dot and names that begin
// with one; a "+" in a folder name is an ordinary character.
TEST_F(FileLayer, DeepWalkOfEverythingTakesNamesWithoutAndWithLeadingDots) {
  for (const char* n : {"site/https+++cdn.example.net/.metadata-v2", "site/https+++cdn.example.net/ls/usage",
                        "site/https+++cdn.example.net/ls/data.sqlite", "site/https+++cdn.example.net/.hidden/x"})
    put(QString::fromLatin1(n));
  QStringList found;
  win::WalkFound(
      QStringLiteral("C:\\site\\HTTPS+++CDN.EXAMPLE.NET\\"), QStringLiteral("*.*"),
      [&](const QString& folder, const WIN32_FIND_DATAW& d, const win::FileIdentity&) {
        found.append(folder + QLatin1Char('\\') + QString::fromUtf16(d.cFileName));
      },
      [](const WIN32_FIND_DATAW& d) { return d.cFileName[0] != u'.'; });
  EXPECT_EQ(found, (QStringList{"C:\\site\\HTTPS+++CDN.EXAMPLE.NET\\.metadata-v2",
                                "C:\\site\\HTTPS+++CDN.EXAMPLE.NET\\ls\\data.sqlite",
                                "C:\\site\\HTTPS+++CDN.EXAMPLE.NET\\ls\\usage"}));
}

TEST_F(FileLayer, PathsResolveWithoutCase) {
  put(QStringLiteral("Users/Alex/AppData/file.db"));
  put(QStringLiteral("twin/x"));
  put(QStringLiteral("twin/X"));
  EXPECT_EQ(win::HostPathOf(QStringLiteral("C:\\USERS\\alex\\appdata\\FILE.DB")), host(QStringLiteral("Users/Alex/AppData/file.db")));
  EXPECT_EQ(win::HostPathOf(QStringLiteral("\\\\?\\c:\\users\\ALEX\\new\\..\\AppData\\.\\file.db")),
            host(QStringLiteral("Users/Alex/AppData/file.db")));
  EXPECT_EQ(win::HostPathOf(QStringLiteral("C:\\twin\\x")), host(QStringLiteral("twin/x")));   // an exact match wins
  EXPECT_EQ(win::HostPathOf(QStringLiteral("C:\\twin\\X")), host(QStringLiteral("twin/X")));
  EXPECT_EQ(win::HostPathOf(QStringLiteral("C:\\users\\Nobody\\New.txt")), host(QStringLiteral("Users/Nobody/New.txt")));
  EXPECT_EQ(win::HostPathOf(QStringLiteral("C:\\..\\..\\etc")), host(QStringLiteral("etc")));
  EXPECT_EQ(win::HostPathOf(QStringLiteral("Q:\\x")), QString());
  // A host path ("\" read as "/") resolves the same way.
  EXPECT_EQ(win::HostPathOf(host(QStringLiteral("USERS\\alex\\AppData\\File.db"))), host(QStringLiteral("Users/Alex/AppData/file.db")));

  // A file made behind the cache's back is found once its folder changed.
  put(QStringLiteral("Users/Alex/AppData/Later.txt"));
  EXPECT_EQ(win::HostPathOf(QStringLiteral("C:\\users\\alex\\appdata\\LATER.TXT")),
            host(QStringLiteral("Users/Alex/AppData/Later.txt")));
  // Our own renames are seen at once, also a change of letter case only.
  ASSERT_TRUE(MoveFileExW(W(QStringLiteral("C:\\Users\\Alex\\AppData\\later.txt")),
                          W(QStringLiteral("C:\\Users\\Alex\\AppData\\LATER.txt")), 0));
  EXPECT_TRUE(QFile::exists(host(QStringLiteral("Users/Alex/AppData/LATER.txt"))));
  EXPECT_EQ(win::HostPathOf(QStringLiteral("C:\\users\\alex\\appdata\\later.TXT")),
            host(QStringLiteral("Users/Alex/AppData/LATER.txt")));
}

TEST_F(FileLayer, Wow64RedirectsSystem32) {
  QDir().mkpath(host(QStringLiteral("Windows/System32/drivers/etc")));
  QDir().mkpath(host(QStringLiteral("Windows/SysWOW64")));
  win::InvalidatePathCache();
  ASSERT_TRUE(win::ProcessIsWow64());
  struct Case {
    const char* path;
    const char* redirected;
  };
  const Case cases[] = {
      {"C:\\Windows\\System32\\cmd.exe", "Windows/SysWOW64/cmd.exe"},
      {"C:\\WINDOWS\\system32\\drivers\\etc\\hosts", "Windows/System32/drivers/etc/hosts"},
      {"C:\\Windows\\System32\\spool\\x", "Windows/System32/spool/x"},
      {"C:\\Windows\\notepad.exe", "Windows/notepad.exe"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(win::HostPathOf(QString::fromLatin1(c.path)), host(QString::fromLatin1(c.redirected))) << c.path;
  PVOID old = nullptr;
  ASSERT_TRUE(Wow64DisableWow64FsRedirection(&old));
  EXPECT_EQ(win::HostPathOf(QStringLiteral("C:\\Windows\\System32\\cmd.exe")), host(QStringLiteral("Windows/System32/cmd.exe")));
  ASSERT_TRUE(Wow64RevertWow64FsRedirection(old));
}

TEST_F(FileLayer, ShareModesAmongOurHandles) {
  put(QStringLiteral("data.bin"), "12345");
  const QString file = QStringLiteral("C:\\data.bin");
  constexpr DWORD R = GENERIC_READ, RW = GENERIC_READ | GENERIC_WRITE, SR = FILE_SHARE_READ,
                  SRW = FILE_SHARE_READ | FILE_SHARE_WRITE;
  struct Case {
    DWORD access1, share1, access2, share2;
    bool second;
  };
  const Case cases[] = {
      {R, SR, R, SR, true},     {R, SR, RW, SRW, false}, {RW, 0, R, SRW, false},
      {R, SRW, RW, SR, true},   {RW, SRW, R, SR, false}, {RW, SRW, RW, SRW, true},
  };
  for (const Case& c : cases) {
    HANDLE a = CreateFileW(W(file), c.access1, c.share1, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(a, INVALID_HANDLE_VALUE);
    HANDLE b = CreateFileW(W(file), c.access2, c.share2, nullptr, OPEN_EXISTING, 0, nullptr);
    EXPECT_EQ(b != INVALID_HANDLE_VALUE, c.second) << c.access1 << "/" << c.share1 << " then " << c.access2 << "/" << c.share2;
    if (b == INVALID_HANDLE_VALUE)
      EXPECT_EQ(GetLastError(), DWORD(ERROR_SHARING_VIOLATION));
    else
      CloseHandle(b);
    CloseHandle(a);
  }
  // A refused CREATE_ALWAYS truncates nothing; deleting needs delete sharing.
  HANDLE a = CreateFileW(W(file), R, SR, nullptr, OPEN_EXISTING, 0, nullptr);
  EXPECT_EQ(CreateFileW(W(file), GENERIC_WRITE, SRW, nullptr, CREATE_ALWAYS, 0, nullptr), INVALID_HANDLE_VALUE);
  EXPECT_EQ(content(QStringLiteral("data.bin")), QByteArray("12345"));
  EXPECT_FALSE(DeleteFileW(W(file)));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_SHARING_VIOLATION));
  CloseHandle(a);
  a = CreateFileW(W(file), R, SR | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING, 0, nullptr);
  EXPECT_TRUE(DeleteFileW(W(file)));
  CloseHandle(a);
}

TEST_F(FileLayer, LocksOfOtherProcesses) {
  put(QStringLiteral("held.lock"), "x");
  put(QStringLiteral("held.db"));
  // Each holder returns whether it holds the file; the lock lasts as long as the holder.
  struct Holder {
    const char* file;
    std::function<bool(std::shared_ptr<void>*)> hold;
  };
  const Holder holders[] = {
      {"held.lock",
       [&](std::shared_ptr<void>* out) {
         auto h = std::make_shared<testkit::FileLockHolder>(host(QStringLiteral("held.lock")),
                                                            testkit::LockStyle::WholeFile);
         *out = h;
         return h->ok();
       }},
      {"held.db",
       [&](std::shared_ptr<void>* out) {
         auto h = std::make_shared<testkit::DatabaseHolder>(host(QStringLiteral("held.db")));
         *out = h;
         return h->ok();
       }},
  };
  for (const Holder& h : holders) {
    const QString file = QStringLiteral("C:\\") + QString::fromLatin1(h.file);
    auto openRw = [&] {
      HANDLE f = CreateFileW(W(file), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
      if (f != INVALID_HANDLE_VALUE)
        CloseHandle(f);
      return f != INVALID_HANDLE_VALUE;
    };
    ASSERT_TRUE(openRw()) << h.file;
    {
      std::shared_ptr<void> holder;
      ASSERT_TRUE(h.hold(&holder)) << h.file;
      ASSERT_TRUE(WaitUntil([&] { return !openRw(); })) << h.file;
      EXPECT_EQ(GetLastError(), DWORD(ERROR_SHARING_VIOLATION));
      EXPECT_FALSE(DeleteFileW(W(file)));
      EXPECT_EQ(GetLastError(), DWORD(ERROR_SHARING_VIOLATION));
      // Reading while sharing writes is what Windows allows beside a writer, too.
      HANDLE r = CreateFileW(W(file), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
      EXPECT_NE(r, INVALID_HANDLE_VALUE);
      CloseHandle(r);
    }
    EXPECT_TRUE(WaitUntil(openRw)) << h.file;
  }
}

TEST_F(FileLayer, AttributesAndReadOnly) {
  put(QStringLiteral("f.txt"), "abc");
  QDir().mkpath(host(QStringLiteral("folder")));
  const QString f = QStringLiteral("C:\\F.TXT"), d = QStringLiteral("C:\\Folder");
  EXPECT_EQ(GetFileAttributesW(W(f)), FILE_ATTRIBUTE_ARCHIVE);
  EXPECT_EQ(GetFileAttributesW(W(d)), FILE_ATTRIBUTE_DIRECTORY);
  EXPECT_EQ(GetFileAttributesW(W(QStringLiteral("C:\\none"))), INVALID_FILE_ATTRIBUTES);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_FILE_NOT_FOUND));
  EXPECT_EQ(GetFileAttributesW(W(QStringLiteral("C:\\none\\x"))), INVALID_FILE_ATTRIBUTES);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_PATH_NOT_FOUND));
  EXPECT_TRUE(win::FileExists(f) && !win::DirectoryExists(f));
  EXPECT_TRUE(win::DirectoryExists(d) && !win::FileExists(d));
  EXPECT_FALSE(win::FileExists(QStringLiteral("C:\\none")) || win::DirectoryExists(QStringLiteral("C:\\none")));

  const DWORD sets[] = {FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM, FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_ARCHIVE,
                        FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN};
  for (const DWORD a : sets) {
    ASSERT_TRUE(SetFileAttributesW(W(f), a));
    EXPECT_EQ(GetFileAttributesW(W(f)), a);
    ASSERT_TRUE(SetFileAttributesW(W(d), a));
    EXPECT_EQ(GetFileAttributesW(W(d)), a | FILE_ATTRIBUTE_DIRECTORY);
  }
  struct stat st;
  ASSERT_EQ(::stat(QFile::encodeName(host(QStringLiteral("f.txt"))).constData(), &st), 0);
  EXPECT_FALSE(st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH));
  ASSERT_EQ(::stat(QFile::encodeName(host(QStringLiteral("folder"))).constData(), &st), 0);
  EXPECT_TRUE(st.st_mode & S_IWUSR);   // a read-only folder keeps what is inside it changeable

  // The read-only attribute refuses writes and deletion, also to an administrator.
  EXPECT_EQ(CreateFileW(W(f), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_ACCESS_DENIED));
  EXPECT_FALSE(DeleteFileW(W(f)));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_ACCESS_DENIED));
  EXPECT_FALSE(RemoveDirectoryW(W(d)));
  ASSERT_TRUE(SetFileAttributesW(W(f), FILE_ATTRIBUTE_NORMAL));
  ASSERT_TRUE(SetFileAttributesW(W(d), FILE_ATTRIBUTE_NORMAL));
  EXPECT_EQ(GetFileAttributesW(W(f)), FILE_ATTRIBUTE_NORMAL);
  EXPECT_TRUE(DeleteFileW(W(f)));
  EXPECT_TRUE(RemoveDirectoryW(W(d)));
}

// A file system without the NTFS attribute says so once: later files on it ask only the side store.
TEST_F(FileLayer, FileSystemWithoutNtfsAttributeIsAskedOnce) {
  put(QStringLiteral("a.txt"), "a");
  put(QStringLiteral("b.txt"), "b");
  if (win::HasNtfsAttribute(host(QStringLiteral("a.txt"))))
    GTEST_SKIP() << "the temporary drive is an NTFS volume";
  ASSERT_TRUE(SetFileAttributesW(W(QStringLiteral("C:\\b.txt")), FILE_ATTRIBUTE_HIDDEN));
  EXPECT_EQ(GetFileAttributesW(W(QStringLiteral("C:\\a.txt"))), FILE_ATTRIBUTE_ARCHIVE);
  const win::AttributeStats before = win::AttributeStatistics();
  EXPECT_EQ(GetFileAttributesW(W(QStringLiteral("C:\\b.txt"))), FILE_ATTRIBUTE_HIDDEN);
  EXPECT_TRUE(DeleteFileW(W(QStringLiteral("C:\\a.txt"))));
  const win::AttributeStats after = win::AttributeStatistics();
  EXPECT_EQ(after.ntfsReads, before.ntfsReads);
  EXPECT_EQ(after.sideReads, before.sideReads + 2);
}

// A run of deletes that keeps its folder open answers every case as the single delete does.
TEST_F(FileLayer, DeleteRunAnswersAsTheSingleDelete) {
  struct Case {
    const char* what;
    const char* hostName;   // the file as the host spells it
    const char* asked;      // the name asked for
    std::function<void(const QString& folder, const QString& file)> change;   // after the search
    bool deleted;
    bool remains = !deleted;   // a file still answers at the name
  };
  std::vector<std::shared_ptr<void>> held;   // lives until the case is judged
  const auto keep = [&](std::shared_ptr<void> p) { held.push_back(std::move(p)); };
  const Case cases[] = {
      {"plain file", "f_000001", "f_000001", nullptr, true},
      {"another spelling on the host", "Data.BIN", "data.bin", nullptr, true},
      {"hidden", "hidden", "hidden",
       [](const QString&, const QString& f) { ASSERT_TRUE(SetFileAttributesW(W(f), FILE_ATTRIBUTE_HIDDEN)); }, true},
      {"read-only", "ro", "ro", [](const QString&, const QString& f) { ASSERT_TRUE(SetFileAttributesW(W(f), FILE_ATTRIBUTE_READONLY)); },
       false},
      {"record lock of another process", "locked", "locked",
       [&](const QString& folder, const QString&) {
         auto h = std::make_shared<testkit::FileLockHolder>(folder + QStringLiteral("/locked"), testkit::LockStyle::Record);
         ASSERT_TRUE(h->ok());
         keep(h);
       },
       false},
      {"flock of another process", "flocked", "flocked",
       [&](const QString& folder, const QString&) {
         auto h = std::make_shared<testkit::FileLockHolder>(folder + QStringLiteral("/flocked"), testkit::LockStyle::WholeFile);
         ASSERT_TRUE(h->ok());
         keep(h);
       },
       false},
      {"our handle without delete sharing", "open", "open",
       [&](const QString&, const QString& f) {
         HANDLE h = CreateFileW(W(f), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
         ASSERT_NE(h, INVALID_HANDLE_VALUE);
         keep(std::shared_ptr<void>(h, [](void* x) { CloseHandle(x); }));
       },
       false},
      {"swapped for another file", "swapped", "swapped",
       [](const QString& folder, const QString&) {
         // The old file kept elsewhere, so that the new one cannot take its inode.
         ASSERT_TRUE(QFile::rename(folder + QStringLiteral("/swapped"), folder + QStringLiteral("/kept")));
         ASSERT_TRUE(testkit::PutFile(folder + QStringLiteral("/swapped"), "other"));
       },
       false},
      {"gone", "gone", "gone", [](const QString& folder, const QString&) { QFile::remove(folder + QStringLiteral("/gone")); },
       false, false},
      {"a folder where the file was", "dir", "dir",
       [](const QString& folder, const QString&) {
         ASSERT_TRUE(QFile::rename(folder + QStringLiteral("/dir"), folder + QStringLiteral("/kept")));
         QDir().mkpath(folder + QStringLiteral("/dir"));
       },
       false, false},
      {"a link", "link", "link", nullptr, true},
  };
  put(QStringLiteral("target"), "target");
  win::FileDeleteRun run;
  std::map<std::string, DWORD> codes;   // of the single delete
  for (const char* variant : {"single", "run", "batch"}) {
    const std::string kind = variant;
    int index = 0;
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.what) + ", " + variant);
      // Each case in a folder of its own, after a plain file deleted first: the run holds the
      // folder when the case comes.
      const QString rel = QStringLiteral("%1/%2").arg(QLatin1String(variant)).arg(index++);
      const QString folder = host(rel);
      put(rel + QStringLiteral("/first"), "x");
      if (QLatin1String(c.hostName) == QLatin1String("link")) {
        QDir().mkpath(folder);
        ASSERT_EQ(::symlink(QFile::encodeName(host(QStringLiteral("target"))).constData(),
                            QFile::encodeName(folder + QStringLiteral("/link")).constData()), 0);
      } else {
        put(rel + QLatin1Char('/') + QLatin1String(c.hostName), "x");
      }
      const QString windows = QStringLiteral("C:\\") + QString(rel).replace(QLatin1Char('/'), QLatin1Char('\\'));
      const QString first = windows + QStringLiteral("\\first");
      const QString file = windows + QLatin1Char('\\') + QLatin1String(c.asked);
      const win::FileIdentity firstId = win::IdentityOf(first);
      const win::FileIdentity id = win::IdentityOf(file);
      ASSERT_TRUE(id.known());
      if (c.change)
        c.change(folder, file);
      BOOL ok = FALSE;
      DWORD error = 0;
      if (kind == "batch") {
        std::vector<win::FileDeleteRun::Answer> answers;
        run.DeleteFilesIfSame({{first, firstId}, {file, id}}, &answers);
        ASSERT_EQ(answers.size(), 2u);
        EXPECT_TRUE(answers[0].attempted && answers[0].deleted && answers[1].attempted);
        ok = answers[1].deleted;
        error = answers[1].error;
      } else {
        ASSERT_TRUE(kind == "single" ? win::DeleteFileIfSame(first, firstId) : run.DeleteFileIfSame(first, firstId));
        SetLastError(0);
        ok = kind == "single" ? win::DeleteFileIfSame(file, id) : run.DeleteFileIfSame(file, id);
        error = GetLastError();
      }
      held.clear();
      EXPECT_EQ(ok != FALSE, c.deleted);
      EXPECT_EQ(win::FileExists(file), c.remains);
      if (kind == "single") {
        codes[c.what] = error;
      } else if (!ok) {
        EXPECT_EQ(error, codes[c.what]);
      }
    }
  }
  EXPECT_EQ(content(QStringLiteral("target")), "target");
}

// Batches of a run resolve their folder once per run of files, not per file, answer each file
// in its place, and leave the path cache true.
TEST_F(FileLayer, DeleteRunResolvesItsFolderOncePerRun) {
  constexpr int kFiles = 2000;
  for (int i = 0; i < kFiles; ++i)
    put(QStringLiteral("Big/f_%1").arg(i), "x");
  put(QStringLiteral("Other/a"), "x");
  put(QStringLiteral("Other/b"), "x");
  std::vector<win::FileDeleteRun::Request> requests;
  for (int i = 0; i < kFiles; ++i) {
    const QString path = QStringLiteral("C:\\Big\\f_%1").arg(i);
    requests.push_back({path, win::IdentityOf(path)});
  }
  // Two refusals among them: a file another program locks, and one swapped since the search.
  testkit::FileLockHolder lock(host(QStringLiteral("Big/f_700")), testkit::LockStyle::WholeFile);
  ASSERT_TRUE(lock.ok());
  ASSERT_TRUE(QFile::rename(host(QStringLiteral("Big/f_1500")), host(QStringLiteral("kept"))));
  put(QStringLiteral("Big/f_1500"), "other");
  ASSERT_TRUE(win::FileExists(QStringLiteral("C:\\Big\\F_0")));   // the folder is cached

  win::FileDeleteRun run;
  QElapsedTimer timer;
  timer.start();
  const win::PathCacheStats before = win::PathCacheStatistics();
  const std::vector<win::FileDeleteRun::Request> firstHalf(requests.begin(), requests.begin() + kFiles / 2);
  const std::vector<win::FileDeleteRun::Request> secondHalf(requests.begin() + kFiles / 2, requests.end());
  std::vector<win::FileDeleteRun::Answer> answers, more;
  run.DeleteFilesIfSame(firstHalf, &answers);
  // Another program adds a file meanwhile; a look-up in between reads the listing again once.
  put(QStringLiteral("Big/New.txt"), "n");
  EXPECT_TRUE(win::FileExists(QStringLiteral("C:\\Big\\new.TXT")));
  EXPECT_FALSE(win::FileExists(QStringLiteral("C:\\Big\\f_0")));
  run.DeleteFilesIfSame(secondHalf, &more);
  answers.insert(answers.end(), more.begin(), more.end());
  const win::PathCacheStats after = win::PathCacheStatistics();

  ASSERT_EQ(answers.size(), std::size_t(kFiles));
  for (int i = 0; i < kFiles; ++i) {
    const bool refused = i == 700 || i == 1500;
    EXPECT_TRUE(answers[std::size_t(i)].attempted) << i;
    EXPECT_EQ(answers[std::size_t(i)].deleted, !refused) << i;
    EXPECT_EQ(win::FileExists(requests[std::size_t(i)].path), refused) << i;
  }
  EXPECT_EQ(answers[700].error, DWORD(ERROR_SHARING_VIOLATION));
  EXPECT_EQ(answers[1500].error, DWORD(ERROR_FILE_INVALID));
  EXPECT_EQ(testkit::FileBytes(host(QStringLiteral("Big/f_1500"))), "other");
  // Resolved afresh at least every 50 ms (by each of two threads), so the count follows the
  // time, never the files.
  EXPECT_LE(run.FolderResolutions(), std::uint64_t(2 * (2 + timer.elapsed() / 50)));
  // No read per deleted file: only the three look-ups in between (the two refusals and the
  // test's own) read the changed folder, each at most twice.
  EXPECT_LE(after.folderReads - before.folderReads, 6u);
  EXPECT_TRUE(win::FileExists(QStringLiteral("C:\\Big\\New.txt")));

  // A file of another folder ends the run of the first; a set stop leaves what is not begun.
  const std::uint64_t resolutions = run.FolderResolutions();
  EXPECT_TRUE(run.DeleteFileIfSame(QStringLiteral("C:\\Other\\a"), win::IdentityOf(QStringLiteral("C:\\Other\\a"))));
  EXPECT_EQ(run.FolderResolutions(), resolutions + 1);
  const std::atomic<bool> stop{true};
  run.DeleteFilesIfSame({{QStringLiteral("C:\\Other\\b"), win::IdentityOf(QStringLiteral("C:\\Other\\b"))}}, &more, &stop);
  ASSERT_EQ(more.size(), 1u);
  EXPECT_FALSE(more[0].attempted);
  EXPECT_TRUE(win::FileExists(QStringLiteral("C:\\Other\\b")));
  EXPECT_FALSE(win::FileExists(QStringLiteral("C:\\Other\\a")));
}

TEST_F(FileLayer, HandlesReadWriteAndDispositions) {
  const QString f = QStringLiteral("C:\\new\\..\\io.bin");
  HANDLE h = CreateFileW(W(f), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                         FILE_FLAG_WRITE_THROUGH | FILE_FLAG_NO_BUFFERING, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  DWORD n = 0;
  EXPECT_TRUE(WriteFile(h, "hello world", 11, &n, nullptr));
  EXPECT_EQ(n, 11u);
  EXPECT_TRUE(FlushFileBuffers(h));
  LARGE_INTEGER pos, size;
  pos.QuadPart = 6;
  EXPECT_TRUE(SetFilePointerEx(h, pos, nullptr, FILE_BEGIN));
  char buf[16] = {};
  EXPECT_TRUE(ReadFile(h, buf, sizeof buf, &n, nullptr));
  EXPECT_EQ(QByteArray(buf, int(n)), QByteArray("world"));
  EXPECT_TRUE(ReadFile(h, buf, sizeof buf, &n, nullptr));   // at the end: success, no bytes
  EXPECT_EQ(n, 0u);
  EXPECT_TRUE(GetFileSizeEx(h, &size));
  EXPECT_EQ(size.QuadPart, 11);
  pos.QuadPart = -1;
  EXPECT_FALSE(SetFilePointerEx(h, pos, nullptr, FILE_BEGIN));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_NEGATIVE_SEEK));
  EXPECT_TRUE(CloseHandle(h));
  EXPECT_FALSE(CloseHandle(h));

  EXPECT_EQ(CreateFileW(W(f), GENERIC_READ, 0, nullptr, CREATE_NEW, 0, nullptr), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_FILE_EXISTS));
  h = CreateFileW(W(f), GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS, 0, nullptr);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_ALREADY_EXISTS));
  EXPECT_FALSE(ReadFile(h, buf, 1, &n, nullptr));   // opened for writing only
  CloseHandle(h);
  EXPECT_EQ(content(QStringLiteral("io.bin")), QByteArray("hello world"));
  h = CreateFileW(W(f), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  CloseHandle(h);
  EXPECT_EQ(content(QStringLiteral("io.bin")), QByteArray());
  EXPECT_EQ(CreateFileW(W(QStringLiteral("C:\\none.bin")), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr),
            INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_FILE_NOT_FOUND));
  EXPECT_EQ(CreateFileW(W(QStringLiteral("C:\\")), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr),
            INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_ACCESS_DENIED));
}

TEST_F(FileLayer, CopyMoveDeleteFolders) {
  put(QStringLiteral("a.txt"), "A");
  put(QStringLiteral("b.txt"), "B");
  EXPECT_FALSE(CopyFileW(W(QStringLiteral("C:\\a.txt")), W(QStringLiteral("C:\\B.TXT")), TRUE));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_FILE_EXISTS));
  ASSERT_TRUE(SetFileAttributesW(W(QStringLiteral("C:\\a.txt")), FILE_ATTRIBUTE_HIDDEN));
  EXPECT_TRUE(CopyFileW(W(QStringLiteral("C:\\a.txt")), W(QStringLiteral("C:\\c.txt")), TRUE));
  EXPECT_EQ(content(QStringLiteral("c.txt")), QByteArray("A"));
  EXPECT_EQ(GetFileAttributesW(W(QStringLiteral("C:\\c.txt"))), FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_ARCHIVE);
  EXPECT_EQ(QFileInfo(host(QStringLiteral("c.txt"))).lastModified(), QFileInfo(host(QStringLiteral("a.txt"))).lastModified());
  // A sparse file (3 GB on paper, two small pieces of data) is copied with its holes: the copy
  // holds the same bytes and takes no more room than the data.
  {
    put(QStringLiteral("sparse.db"), "head");
    QFile f(host(QStringLiteral("sparse.db")));
    ASSERT_TRUE(f.open(QIODevice::ReadWrite) && f.resize(qint64(3) << 30) && f.seek((qint64(3) << 30) - 4) && f.write("tail") == 4);
    f.close();
    ASSERT_TRUE(CopyFileW(W(QStringLiteral("C:\\sparse.db")), W(QStringLiteral("C:\\sparse.db-QX")), TRUE));
    struct stat st;
    ASSERT_EQ(::stat(QFile::encodeName(host(QStringLiteral("sparse.db-QX"))).constData(), &st), 0);
    EXPECT_EQ(st.st_size, qint64(3) << 30);
    EXPECT_LT(qint64(st.st_blocks) * 512, qint64(1) << 20);
    QFile copy(host(QStringLiteral("sparse.db-QX")));
    ASSERT_TRUE(copy.open(QIODevice::ReadOnly));
    EXPECT_EQ(copy.read(4), QByteArray("head"));
    ASSERT_TRUE(copy.seek((qint64(3) << 30) - 4));
    EXPECT_EQ(copy.read(4), QByteArray("tail"));
  }

  HANDLE excl = CreateFileW(W(QStringLiteral("C:\\a.txt")), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  EXPECT_FALSE(CopyFileW(W(QStringLiteral("C:\\a.txt")), W(QStringLiteral("C:\\d.txt")), TRUE));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_SHARING_VIOLATION));
  CloseHandle(excl);
  EXPECT_FALSE(MoveFileExW(W(QStringLiteral("C:\\a.txt")), W(QStringLiteral("C:\\b.txt")), 0));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_ALREADY_EXISTS));
  EXPECT_TRUE(MoveFileExW(W(QStringLiteral("C:\\a.txt")), W(QStringLiteral("C:\\b.txt")), MOVEFILE_REPLACE_EXISTING));
  EXPECT_EQ(content(QStringLiteral("b.txt")), QByteArray("A"));
  EXPECT_FALSE(DeleteFileW(W(QStringLiteral("C:\\a.txt"))));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_FILE_NOT_FOUND));

  EXPECT_TRUE(CreateDirectoryW(W(QStringLiteral("C:\\D1")), nullptr));
  EXPECT_FALSE(CreateDirectoryW(W(QStringLiteral("c:\\d1")), nullptr));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_ALREADY_EXISTS));
  EXPECT_FALSE(CreateDirectoryW(W(QStringLiteral("C:\\none\\D2")), nullptr));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_PATH_NOT_FOUND));
  put(QStringLiteral("D1/x"));
  EXPECT_FALSE(RemoveDirectoryW(W(QStringLiteral("C:\\d1"))));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_DIR_NOT_EMPTY));
  EXPECT_FALSE(DeleteFileW(W(QStringLiteral("C:\\d1"))));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_ACCESS_DENIED));
  EXPECT_FALSE(RemoveDirectoryW(W(QStringLiteral("C:\\b.txt"))));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_DIRECTORY));
  // Removing a link to a folder removes the link, not what it points to.
  ASSERT_TRUE(QFile::link(host(QStringLiteral("D1")), host(QStringLiteral("junction"))));
  EXPECT_TRUE(RemoveDirectoryW(W(QStringLiteral("C:\\junction"))));
  EXPECT_TRUE(QFile::exists(host(QStringLiteral("D1/x"))));
}

TEST(FileTimes, Conversions) {
  struct Case {
    std::int64_t filetime;
    SYSTEMTIME st;
  };
  // Year, month, day of week, day, hour, minute, second, milliseconds.
  const Case cases[] = {
      {0, {1601, 1, 1, 1, 0, 0, 0, 0}},
      {116444736000000000LL, {1970, 1, 4, 1, 0, 0, 0, 0}},
      {133536836967890000LL, {2024, 2, 4, 29, 12, 34, 56, 789}},
      {126227808000000000LL, {2001, 1, 1, 1, 0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    const FILETIME ft = win::FileTimeFromInt(c.filetime);
    SYSTEMTIME st;
    ASSERT_TRUE(FileTimeToSystemTime(&ft, &st)) << c.filetime;
    EXPECT_EQ(std::tuple(st.wYear, st.wMonth, st.wDayOfWeek, st.wDay, st.wHour, st.wMinute, st.wSecond, st.wMilliseconds),
              std::tuple(c.st.wYear, c.st.wMonth, c.st.wDayOfWeek, c.st.wDay, c.st.wHour, c.st.wMinute, c.st.wSecond,
                         c.st.wMilliseconds))
        << c.filetime;
  }
  struct Dos {
    std::int64_t filetime;
    bool ok;
    WORD date, time;
  };
  const Dos dos[] = {
      {119600064000000000LL, true, 0x21, 0},                                    // 1980-01-01 00:00:00
      {119600063990000000LL, false, 0, 0},                                      // one second earlier
      {133536836967890000LL, true, WORD(44 << 9 | 2 << 5 | 29), WORD(12 << 11 | 34 << 5 | 28)},
      {159992927990000000LL, true, WORD(127 << 9 | 12 << 5 | 31), WORD(23 << 11 | 59 << 5 | 29)},   // 2107-12-31 23:59:59
      {159992928000000000LL, false, 0, 0},                                      // 2108-01-01
  };
  for (const Dos& c : dos) {
    const FILETIME ft = win::FileTimeFromInt(c.filetime);
    WORD date = 0, time = 0;
    EXPECT_EQ(bool(FileTimeToDosDateTime(&ft, &date, &time)), c.ok) << c.filetime;
    if (c.ok) {
      EXPECT_EQ(std::pair(date, time), std::pair(c.date, c.time)) << c.filetime;
    }
  }
}

TEST_F(FileLayer, HandleTimesAndFullPaths) {
  put(QStringLiteral("t.txt"), "x");
  HANDLE h = CreateFileW(W(QStringLiteral("C:\\t.txt")), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  const FILETIME written = win::FileTimeFromInt(133536836967890000LL);
  ASSERT_TRUE(SetFileTime(h, nullptr, nullptr, &written));
  FILETIME c, a, w;
  ASSERT_TRUE(GetFileTime(h, &c, &a, &w));
  EXPECT_EQ(win::FileTimeToInt(w), 133536836967890000LL);
  CloseHandle(h);

  struct Case {
    const char* in;
    const char* full;
    int filePart;   // index of the name in the result, -1 for none
  };
  const Case cases[] = {
      {"c:/a/./b/../c", "C:\\a\\c", 5},   {"\\\\?\\C:\\x", "C:\\x", 3},   {"C:\\a\\b. ", "C:\\a\\b", 5},
      {"C:\\a\\", "C:\\a\\", -1},         {"C:", "C:\\", -1},             {"\\Windows", "C:\\Windows", 3},
  };
  for (const Case& t : cases) {
    WCHAR buf[64];
    LPWSTR part = nullptr;
    const DWORD n = GetFullPathNameW(W(QString::fromLatin1(t.in)), 64, buf, &part);
    EXPECT_EQ(QString::fromUtf16(buf, n), QString::fromLatin1(t.full)) << t.in;
    EXPECT_EQ(part ? int(part - buf) : -1, t.filePart) << t.in;
  }
  WCHAR small[3];
  EXPECT_EQ(GetFullPathNameW(W(QStringLiteral("C:\\abc")), 3, small, nullptr), 7u);
}

TEST(TextFiles, DecodeAndEncode) {
  struct Case {
    QByteArray bytes;
    win::TextEncoding encoding;
    QString text;
  };
  const Case cases[] = {
      {QByteArray("\xFF\xFE" "A\0\xAC\x20", 6), win::TextEncoding::Utf16LE, QStringLiteral("A€")},
      {QByteArray("\xFE\xFF\0A\x20\xAC", 6), win::TextEncoding::Utf16BE, QStringLiteral("A€")},
      {QByteArray("\xEF\xBB\xBF" "A\xE2\x82\xAC"), win::TextEncoding::Utf8Bom, QStringLiteral("A€")},
      {QByteArray("A\x80\x81\xFF\x9F"), win::TextEncoding::Ansi, QStringLiteral("A€\u0081ÿŸ")},
      {QByteArray("A\xE2\x82\xAC"), win::TextEncoding::Ansi, QStringLiteral("Aâ‚¬")},   // UTF-8 without a mark is ANSI
  };
  for (const Case& c : cases) {
    win::TextEncoding e;
    EXPECT_EQ(win::DecodeText(c.bytes, &e), c.text);
    EXPECT_EQ(e, c.encoding);
    EXPECT_EQ(win::EncodeText(c.text, &e), c.bytes);
  }
}

// Every small file of the tree is read whole through one routine: a regular file within its
// bound, reached without a link, and never an entry that would block, read without end or
// lead out of the tree.
TEST_F(FileLayer, WholeFileReadsTakeOnlySmallRegularFilesOfTheTree) {
  QTemporaryDir outside;
  const testkit::HostBait bait(outside.path(), "{\"host\":\"secret\"}");
  constexpr std::int64_t kBound = 4096;
  put(QStringLiteral("f/at-bound"), QByteArray(kBound, 'a'));
  put(QStringLiteral("f/past-bound"), QByteArray(kBound + 1, 'a'));
  ASSERT_TRUE(QFile::link(outside.path(), host(QStringLiteral("linked-folder"))));
  struct Case {
    const char* name;
    std::optional<testkit::Hostile> kind;   // none: the file put above
    const char* failure;                    // null: read; else how the reason starts
  };
  const Case cases[] = {
      {"f/at-bound", {}, nullptr},
      {"f/past-bound", {}, "holds more than 4096 bytes"},
      {"f/fifo", testkit::Hostile::Fifo, "is a FIFO"},
      {"f/zero", testkit::Hostile::LinkToDevZero, "is a link"},
      {"f/host", testkit::Hostile::LinkToHostFile, "is a link"},
      {"f/sparse", testkit::Hostile::Sparse6G, "holds more than 4096 bytes"},
      {"linked-folder/host-bait", {}, ""},   // refused on the way, for whatever reason the walk gives
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const QString rel = QString::fromLatin1(c.name);
    if (c.kind) {
      ASSERT_TRUE(testkit::PutHostile(host(rel), *c.kind, bait.path()));
    }
    const QString path = QStringLiteral("C:\\") + QString(rel).replace(QLatin1Char('/'), QLatin1Char('\\'));
    QByteArray bytes = "untouched";
    QString why;
    const bool read = win::ReadFileBytes(path, &bytes, &why, kBound);
    EXPECT_EQ(read, !c.failure) << why.toStdString();
    EXPECT_EQ(bool(win::ReadWholeFile(path, kBound)), !c.failure);
    if (c.failure) {
      EXPECT_TRUE(why.startsWith(QLatin1String(c.failure))) << why.toStdString();
      EXPECT_EQ(bytes, "untouched");
    } else {
      EXPECT_EQ(bytes.size(), kBound);
    }
  }
  // With no bound named, a file of the tree may hold 64 MB.
  QString why;
  QByteArray bytes;
  EXPECT_FALSE(win::ReadFileBytes(QStringLiteral("C:\\f\\sparse"), &bytes, &why));
  EXPECT_EQ(why.toStdString(), "holds more than 64 MB, more than a file of its kind");
  EXPECT_TRUE(bait.intact());
}

TEST(FileNames, APlainWindowsNameIsOneEntryOfItsFolder) {
  const struct {
    const char16_t* name;
    bool plain;
  } cases[] = {
      {u"Default", true},
      {u"Profile 1", true},
      {u"abcd.default-release", true},
      {u"J\u00fcrgen", true},
      {u"", false},
      {u".", false},
      {u"..", false},
      {u"..\\..\\Sam\\AppData", false},
      {u"../Sam", false},
      {u"C:\\Users\\Sam", false},
      {u"C:Default", false},
      {u"Default.", false},
      {u"Default ", false},
      {u"De\u0001fault", false},
      {u"a*b", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(win::IsPlainWindowsName(QString::fromUtf16(c.name)), c.plain) << QString::fromUtf16(c.name).toStdString();
  EXPECT_TRUE(win::IsPlainWindowsName(QString(255, QLatin1Char('a'))));
  EXPECT_FALSE(win::IsPlainWindowsName(QString(256, QLatin1Char('a'))));
}

TEST_F(FileLayer, Volumes) {
  win::MachineSettings m = win::MachineForFolder(drive_.root());
  QDir().mkpath(host(QStringLiteral("d")));
  win::DriveMapping d{QLatin1Char('D'), host(QStringLiteral("d")), {}, QStringLiteral("removable"), QStringLiteral("1234-ABCD"),
                      QStringLiteral("STICK")};
  m.drives.append(d);
  win::SetMachine(m);
  EXPECT_EQ(GetLogicalDrives(), (1u << 2) | (1u << 3));
  EXPECT_EQ(GetDriveTypeW(W(QStringLiteral("C:\\"))), DRIVE_FIXED);
  EXPECT_EQ(GetDriveTypeW(W(QStringLiteral("d:\\"))), DRIVE_REMOVABLE);
  EXPECT_EQ(GetDriveTypeW(W(QStringLiteral("E:\\"))), DRIVE_NO_ROOT_DIR);

  DWORD serial = 0, serialAgain = 0;
  WCHAR label[16], fs[16];
  ASSERT_TRUE(GetVolumeInformationW(W(QStringLiteral("D:\\")), label, 16, &serial, nullptr, nullptr, fs, 16));
  EXPECT_EQ(serial, 0x1234ABCDu);
  EXPECT_EQ(QString::fromUtf16(label), QStringLiteral("STICK"));
  // A plain folder is named by its own file system, never taken for NTFS.
  EXPECT_NE(QString::fromUtf16(fs), QStringLiteral("NTFS"));
  EXPECT_FALSE(QString::fromUtf16(fs).isEmpty());
  ASSERT_TRUE(GetVolumeInformationW(W(QStringLiteral("C:\\")), nullptr, 0, &serial, nullptr, nullptr, nullptr, 0));
  ASSERT_TRUE(GetVolumeInformationW(W(QStringLiteral("C:\\")), nullptr, 0, &serialAgain, nullptr, nullptr, nullptr, 0));
  EXPECT_NE(serial, 0u);
  EXPECT_EQ(serial, serialAgain);
  EXPECT_FALSE(GetVolumeInformationW(W(QStringLiteral("E:\\")), nullptr, 0, &serial, nullptr, nullptr, nullptr, 0));

  ULARGE_INTEGER avail, total, freeAll;
  ASSERT_TRUE(GetDiskFreeSpaceExW(W(QStringLiteral("C:\\")), &avail, &total, &freeAll));
  struct statvfs v;
  ASSERT_EQ(::statvfs(QFile::encodeName(drive_.root()).constData(), &v), 0);
  EXPECT_EQ(total.QuadPart, ULONGLONG(v.f_blocks) * v.f_frsize);
  EXPECT_LE(avail.QuadPart, freeAll.QuadPart);
  EXPECT_FALSE(GetDiskFreeSpaceExW(W(QStringLiteral("E:\\")), &avail, &total, &freeAll));
}

}  // namespace

namespace {

TEST(FileVolumes, MachineSettingsNameTypesSerialsAndLabels) {
  QTemporaryDir dir;
  QDir(dir.path()).mkpath(QStringLiteral("c"));
  QDir(dir.path()).mkpath(QStringLiteral("d"));
  const QString ini = dir.path() + QStringLiteral("/machine.ini");
  ASSERT_TRUE(testkit::PutFile(ini, "[Drives]\nC=c\nD=d\n[DriveTypes]\nd=cdrom\nQ=ram\n[Serials]\nC=1A2B-3C4D\n"
                                    "[Labels]\nC=Windows\n"));
  const QByteArray old = qgetenv(win::kEnvMachineIni);
  qputenv(win::kEnvMachineIni, QFile::encodeName(ini));
  win::MachineSettings s;
  QString error;
  const bool ok = win::LoadMachineSettings(&s, &error);
  if (old.isNull())
    qunsetenv(win::kEnvMachineIni);
  else
    qputenv(win::kEnvMachineIni, old);
  ASSERT_TRUE(ok) << error.toStdString();
  ASSERT_TRUE(s.drive(QLatin1Char('C')) && s.drive(QLatin1Char('D')));
  EXPECT_EQ(s.drive(QLatin1Char('C'))->serial, QStringLiteral("1A2B-3C4D"));
  EXPECT_EQ(s.drive(QLatin1Char('C'))->label, QStringLiteral("Windows"));
  EXPECT_EQ(s.drive(QLatin1Char('C'))->type, QString());
  EXPECT_EQ(s.drive(QLatin1Char('D'))->type, QStringLiteral("cdrom"));
  EXPECT_EQ(s.drive(QLatin1Char('Q')), nullptr);   // a type alone names no drive
}

}  // namespace

namespace {

// What a create run makes: new files under a temporary name (or none at all), placed under
// their name only when complete and never over an entry that was not known to be there; names
// looked up without regard to case; and a folder reached through a link refused as the plain
// calls refuse it.
TEST_F(FileLayer, CreateRunPlacesCompleteFilesOnly) {
  for (const bool nameless : {false, true}) {
    SCOPED_TRACE(nameless ? "nameless temporaries" : "named temporaries");
    const QString folder = nameless ? QStringLiteral("N") : QStringLiteral("R");
    const QString real = QStringLiteral("real") + folder;
    auto at = [&](const char* name) { return QStringLiteral("C:\\") + folder + QLatin1Char('\\') + QLatin1String(name); };
    put(folder + QStringLiteral("/Report.TXT"), "the user's report");
    QDir().mkpath(host(real));
    ASSERT_EQ(::symlink(QFile::encodeName(host(real)).constData(),
                        QFile::encodeName(host(folder + QStringLiteral("/viaLink"))).constData()),
              0);
    const struct {
      const char* what;
      QString target;
      bool exists;                      // as Exists answers before
      std::function<void()> meanwhile;  // another program, between create and commit
      bool replace, committed;
      QByteArray after;  // the target's bytes after the run
    } cases[] = {
        {"a new name", at("new.txt"), false, {}, false, true, "restored"},
        {"a name present in another spelling", at("report.txt"), true, {}, false, false, "<missing>"},
        {"replacing, as the user agreed", at("Report.TXT"), true, {}, true, true, "restored"},
        {"a name another program made meanwhile", at("late.txt"), false,
         [&] { put(folder + QStringLiteral("/late.txt"), "theirs"); }, false, false, "theirs"},
    };
    win::FileCreateRun run;
    for (const auto& c : cases) {
      SCOPED_TRACE(c.what);
      EXPECT_EQ(run.Exists(c.target), c.exists);
      QString temporary;
      HANDLE h = run.CreateTemporary(c.target, &temporary, nameless);
      ASSERT_NE(h, INVALID_HANDLE_VALUE);
      EXPECT_TRUE(temporary.startsWith(at("~qx")));
      // A nameless temporary is in no listing while it is written.
      EXPECT_EQ(QDir(host(folder)).entryList({QStringLiteral("~qx*")}, QDir::Files).size(), nameless ? 0 : 1);
      DWORD written = 0;
      EXPECT_TRUE(WriteFile(h, "restored", 8, &written, nullptr));
      EXPECT_TRUE(FlushFileBuffers(h));
      EXPECT_TRUE(CloseHandle(h));
      if (c.meanwhile)
        c.meanwhile();
      SetLastError(0);
      const BOOL ok = run.Commit(temporary, c.target, c.replace);
      EXPECT_EQ(ok != FALSE, c.committed);
      if (!ok) {
        EXPECT_EQ(GetLastError(), DWORD(ERROR_ALREADY_EXISTS));
        EXPECT_TRUE(run.Discard(temporary));
      }
      EXPECT_FALSE(win::FileExists(temporary));
      const QString exact = c.target.mid(5);
      EXPECT_EQ(content(folder + QLatin1Char('/') + exact), c.after);
    }
    EXPECT_EQ(content(folder + QStringLiteral("/Report.TXT")), "restored");
    EXPECT_EQ(QDir(host(folder)).entryList(QDir::Files).size(), 3);  // no temporary left
    QString temporary;
    EXPECT_EQ(run.CreateTemporary(at("viaLink\\x.txt"), &temporary, nameless), INVALID_HANDLE_VALUE);
    EXPECT_TRUE(QDir(host(real)).isEmpty());
  }
}

// A staged run: files written into one staging folder, synced once, named, and the folder gone
// at the end with what was not named. What a killed run left is removed at the next start only
// as far as it is the run's own: temporaries that are plain files, in folders of the run's name.
TEST_F(FileLayer, StagingFoldersHoldOnlyTheRunsTemporariesAndGoAtTheEnd) {
  QDir().mkpath(host(QStringLiteral("Out/sub")));
  {
    win::FileCreateRun names;
    win::FileStagingRun run(names);
    ASSERT_TRUE(run.Begin(QStringLiteral("C:\\Out")));
    QStringList temporaries;
    for (int i = 0; i < 3; ++i) {
      QString temporary;
      HANDLE h = run.Create(&temporary);
      ASSERT_NE(h, INVALID_HANDLE_VALUE);
      EXPECT_TRUE(temporary.startsWith(QStringLiteral("C:\\Out\\~qx-restore-")));
      DWORD written = 0;
      EXPECT_TRUE(WriteFile(h, "staged", 6, &written, nullptr));
      EXPECT_TRUE(CloseHandle(h));
      temporaries << temporary;
    }
    EXPECT_TRUE(run.SyncData());
    EXPECT_TRUE(run.Commit(temporaries[0], QStringLiteral("C:\\Out\\sub\\a.txt"), false));
    put(QStringLiteral("Out/b.txt"), "theirs");
    EXPECT_FALSE(run.Commit(temporaries[1], QStringLiteral("C:\\Out\\b.txt"), false));
    EXPECT_TRUE(run.SyncNames());
    run.Remove();
  }
  EXPECT_EQ(content(QStringLiteral("Out/sub/a.txt")), "staged");
  EXPECT_EQ(content(QStringLiteral("Out/b.txt")), "theirs");
  EXPECT_EQ(QDir(host(QStringLiteral("Out"))).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
            (QStringList{QStringLiteral("b.txt"), QStringLiteral("sub")}));

  // Left by killed runs, and look-alikes.
  put(QStringLiteral("outside/0.part"), "outside");
  put(QStringLiteral("Left/~qx-restore-1-1.tmp/0.part"), "ours");
  put(QStringLiteral("Left/~qx-restore-1-1.tmp/17.part"), "ours");
  put(QStringLiteral("Left/~qx-restore-2-2.tmp/0.part"), "ours");
  put(QStringLiteral("Left/~qx-restore-2-2.tmp/notes.txt"), "the user's");
  QDir().mkpath(host(QStringLiteral("Left/~qx-restore-3-3.tmp")));
  ASSERT_EQ(::symlink(QFile::encodeName(host(QStringLiteral("outside/0.part"))).constData(),
                      QFile::encodeName(host(QStringLiteral("Left/~qx-restore-3-3.tmp/1.part"))).constData()),
            0);
  ASSERT_EQ(::symlink(QFile::encodeName(host(QStringLiteral("outside"))).constData(),
                      QFile::encodeName(host(QStringLiteral("Left/~qx-restore-4-4.tmp"))).constData()),
            0);
  put(QStringLiteral("Left/~qx-restore-5-5.tmp"), "a file of that name");
  EXPECT_EQ(win::FileStagingRun::RemoveLeft(QStringLiteral("C:\\Left")), 1);
  EXPECT_FALSE(QFileInfo::exists(host(QStringLiteral("Left/~qx-restore-1-1.tmp"))));
  EXPECT_FALSE(QFileInfo::exists(host(QStringLiteral("Left/~qx-restore-2-2.tmp/0.part"))));
  EXPECT_EQ(content(QStringLiteral("Left/~qx-restore-2-2.tmp/notes.txt")), "the user's");
  EXPECT_TRUE(QFileInfo(host(QStringLiteral("Left/~qx-restore-3-3.tmp/1.part"))).isSymLink());
  EXPECT_TRUE(QFileInfo(host(QStringLiteral("Left/~qx-restore-4-4.tmp"))).isSymLink());
  EXPECT_EQ(content(QStringLiteral("outside/0.part")), "outside");
  EXPECT_EQ(content(QStringLiteral("Left/~qx-restore-5-5.tmp")), "a file of that name");
}

// A run of new files in one folder reads that folder about once per 50 ms, not once per file,
// and leaves the path cache true for the next look-up.
TEST_F(FileLayer, CreateRunReadsItsFolderOncePerRun) {
  constexpr int kFiles = 2000;
  QDir().mkpath(host(QStringLiteral("Big")));
  win::FileCreateRun run;
  QElapsedTimer timer;
  timer.start();
  const win::PathCacheStats before = win::PathCacheStatistics();
  for (int i = 0; i < kFiles; ++i) {
    const QString target = QStringLiteral("C:\\Big\\f_%1.txt").arg(i);
    ASSERT_FALSE(run.Exists(target));
    QString temporary;
    HANDLE h = run.CreateTemporary(target, &temporary);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    CloseHandle(h);
    ASSERT_TRUE(run.Commit(temporary, target, false));
  }
  const std::uint64_t bound = std::uint64_t(timer.elapsed() / 50 + 2);
  EXPECT_LE(run.FolderResolutions(), bound);
  EXPECT_LE(win::PathCacheStatistics().folderReads - before.folderReads, bound);
  EXPECT_TRUE(win::FileExists(QStringLiteral("C:\\Big\\F_1999.TXT")));
  EXPECT_EQ(QDir(host(QStringLiteral("Big"))).entryList(QDir::Files).size(), kFiles);
}

}  // namespace
