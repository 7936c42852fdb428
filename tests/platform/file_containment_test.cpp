// The file layer never leaves the tree it works on: links, mount points, swapped folders and host
// names that Windows cannot hold never lead a listing, an open or a delete elsewhere.
#include "platform/sqlite/SQLiteTable3.h"
#include "platform/win/fileapi.h"
#include "platform/win/kernel.h"
#include "platform/win/paths.h"
#include "platform/win/shellapi.h"
#include "testkit/drive_fixture.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <map>
#include <thread>

#include <fcntl.h>
#include <grp.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// A digest of every name, type, mode and content below a host folder (links are hashed as
// links, never followed).
QByteArray TreeDigest(const QString& root) {
  QCryptographicHash h(QCryptographicHash::Sha256);
  QStringList entries;
  QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                  QDirIterator::Subdirectories);
  while (it.hasNext())
    entries.append(it.next());
  entries.sort();
  for (const QString& e : entries) {
    struct stat st;
    ::lstat(QFile::encodeName(e).constData(), &st);
    h.addData(e.mid(root.size()).toUtf8());
    h.addData(QByteArray::number(st.st_mode));
    if (S_ISREG(st.st_mode))
      h.addData(testkit::FileBytes(e));
  }
  return h.result();
}

// Makes every folder and file below `root` usable by every user (the unprivileged runs).
void OpenToAll(const QString& root) {
  ::chmod(QFile::encodeName(root).constData(), 0777);
  QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
  while (it.hasNext()) {
    const QByteArray p = QFile::encodeName(it.next());
    struct stat st;
    if (::lstat(p.constData(), &st) == 0 && !S_ISLNK(st.st_mode))
      ::chmod(p.constData(), S_ISDIR(st.st_mode) ? 0777 : 0666);
  }
}

// Copies a folder tree (files and folders only).
void CopyTree(const QString& from, const QString& to) {
  QDir().mkpath(to);
  for (const QFileInfo& e : QDir(from).entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot)) {
    if (e.isDir())
      CopyTree(e.filePath(), to + QLatin1Char('/') + e.fileName());
    else
      QFile::copy(e.filePath(), to + QLatin1Char('/') + e.fileName());
  }
}

// Removes a tree without following links (a link is removed as a link).
void RemoveTree(const QString& path) {
  struct stat st;
  const QByteArray p = QFile::encodeName(path);
  if (::lstat(p.constData(), &st) != 0)
    return;
  if (S_ISDIR(st.st_mode)) {
    for (const QString& name : QDir(path).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot))
      RemoveTree(path + QLatin1Char('/') + name);
    ::rmdir(p.constData());
  } else {
    ::unlink(p.constData());
  }
}

// Runs `body` as an unprivileged user when the test runs as root (in a child process), else
// as the user running the test; true when it held.
bool AsUnprivilegedUser(const std::function<bool()>& body) {
  if (::geteuid() != 0)
    return body();
  const pid_t pid = ::fork();
  if (pid == 0) {
    if (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0)
      ::_exit(2);
    ::_exit(body() ? 0 : 1);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The path from the drive root down to one cache file, and a victim's files outside that
// path: another account's documents on the same drive and a folder outside the drive.
constexpr const char* kItemPath = "Users/Sam/AppData/Local/Google/Chrome/User Data/Default/Cache/Cache_Data";
constexpr const char* kItemWin = "C:\\Users\\Sam\\AppData\\Local\\Google\\Chrome\\User Data\\Default\\Cache\\Cache_Data";

class Containment : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(outside_.isValid());
    for (const char* name : {"f_000001", "f_000002", "data_0"})
      ASSERT_TRUE(testkit::PutFile(drive_.host(QString::fromLatin1(kItemPath) + QLatin1Char('/') + name), "cache"));
    ASSERT_TRUE(testkit::PutFile(drive_.host(QStringLiteral("Users/Alex/Documents/thesis.docx")), "thesis"));
    // The victim's folder, laid out like the item's folder so that the same names reach it.
    for (const char* name : {"f_000001", "f_000002", "data_0"})
      ASSERT_TRUE(testkit::PutFile(victim() + QLatin1Char('/') + name, "victim"));
    // The victim's database: a real one, so that an open through a link would succeed.
    {
      TSQLiteDatabase db(victim() + QStringLiteral("/Cookies"), TSQLiteOpenMode::Create);
      db.ExecSQL(QStringLiteral("CREATE TABLE c(x); INSERT INTO c VALUES(1);"));
    }
    // Everyone may walk the tree (the unprivileged runs).
    OpenToAll(drive_.root());
    OpenToAll(outside_.path());
  }
  // Removes the drive's tree and what was planted, never following a link.
  void Clear() {
    for (const QString& p : {drive_.root() + QStringLiteral("/Users"), outside_.path() + QStringLiteral("/planted"), victim()})
      RemoveTree(p);
    win::InvalidatePathCache();
  }
  QString victim() const { return outside_.path() + QStringLiteral("/victim"); }
  QString item(const char* name) const { return QString::fromLatin1(kItemWin) + QLatin1Char('\\') + name; }

  // Replaces the folder `rel` (below the drive) by a link to a copy of it holding the victim's
  // files at the same names below it.
  void PlantLinkAt(const QString& rel, bool relative) {
    const QString real = drive_.host(rel);
    ASSERT_TRUE(QDir(real).removeRecursively());
    const QString rest = QString::fromLatin1(kItemPath).mid(rel.size());
    const QString target = outside_.path() + QStringLiteral("/planted");
    QDir().mkpath(target + rest);
    QDir(target).removeRecursively();
    QDir().mkpath(QFileInfo(target + rest).path());
    CopyTree(victim(), target + rest);
    const QString linkTarget = relative ? QDir(QFileInfo(real).path()).relativeFilePath(target) : target;
    ASSERT_EQ(::symlink(QFile::encodeName(linkTarget).constData(), QFile::encodeName(real).constData()), 0);
    OpenToAll(target);
    win::InvalidatePathCache();
  }

  // Every way the layer could change or read the item folder; none may reach outside.
  static bool EveryCallRefused(const QString& folder) {
    bool ok = true;
    const QString file = folder + QStringLiteral("\\f_000001");
    ok &= !DeleteFileW(W(file));
    ok &= GetFileAttributesW(W(file)) == INVALID_FILE_ATTRIBUTES;
    ok &= !SetFileAttributesW(W(file), FILE_ATTRIBUTE_HIDDEN);
    HANDLE h = CreateFileW(W(file), GENERIC_WRITE, 0, nullptr, TRUNCATE_EXISTING, 0, nullptr);
    ok &= h == INVALID_HANDLE_VALUE;
    h = CreateFileW(W(folder + QStringLiteral("\\new")), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
    ok &= h == INVALID_HANDLE_VALUE;
    ok &= !MoveFileExW(W(file), W(folder + QStringLiteral("\\moved")), 0);
    ok &= !CopyFileW(W(file), W(folder + QStringLiteral("\\f_000002")), FALSE);
    ok &= !CreateDirectoryW(W(folder + QStringLiteral("\\sub")), nullptr);
    WIN32_FIND_DATAW d;
    ok &= FindFirstFileW(W(folder + QStringLiteral("\\*.*")), &d) == INVALID_HANDLE_VALUE;
    ok &= !win::FileExists(file);
    try {
      TSQLiteDatabase db(folder + QStringLiteral("\\Cookies"), TSQLiteOpenMode::ReadWrite);
      db.ExecSQL(QStringLiteral("CREATE TABLE t(x)"));
      ok = false;
    } catch (const ESQLiteException&) {
    }
    return ok;
  }

  testkit::TempDrive drive_;
  QTemporaryDir outside_;
};

TEST_F(Containment, LinkAtAnyLevelRefusesEveryCall) {
  const QStringList parts = QString::fromLatin1(kItemPath).split(QLatin1Char('/'));
  for (bool relative : {false, true}) {
    for (qsizetype level = 1; level <= parts.size(); ++level) {
      SCOPED_TRACE((relative ? "relative link at " : "absolute link at ") + parts.mid(0, level).join('/').toStdString());
      Clear();
      SetUp();
      PlantLinkAt(parts.mid(0, level).join(QLatin1Char('/')), relative);
      const QByteArray before = TreeDigest(outside_.path());
      EXPECT_TRUE(EveryCallRefused(QString::fromLatin1(kItemWin)));
      if (!relative && (level == 1 || level == 5 || level == parts.size())) {
        EXPECT_TRUE(AsUnprivilegedUser([] { return EveryCallRefused(QString::fromLatin1(kItemWin)); }));
      }
      EXPECT_EQ(TreeDigest(outside_.path()), before);
      if (level > 1) {
        EXPECT_EQ(testkit::FileBytes(drive_.host(QStringLiteral("Users/Alex/Documents/thesis.docx"))), "thesis");
      }
    }
  }
}

TEST_F(Containment, LinkItemsAreRemovedNeverFollowed) {
  // A link standing for a cache file or a database: deleting removes the link, opening refuses it.
  const QString folder = drive_.host(QString::fromLatin1(kItemPath));
  ASSERT_EQ(::symlink(QFile::encodeName(victim() + QStringLiteral("/f_000001")).constData(),
                      QFile::encodeName(folder + QStringLiteral("/linked")).constData()), 0);
  ASSERT_EQ(::symlink(QFile::encodeName(victim() + QStringLiteral("/Cookies")).constData(),
                      QFile::encodeName(folder + QStringLiteral("/Cookies")).constData()), 0);
  const QByteArray before = TreeDigest(outside_.path());
  EXPECT_EQ(CreateFileW(W(item("linked")), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr),
            INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_CANT_RESOLVE_FILENAME));
  EXPECT_THROW(TSQLiteDatabase(item("Cookies"), TSQLiteOpenMode::ReadWrite), ESQLiteException);
  EXPECT_FALSE(CopyFileW(W(item("f_000001")), W(item("linked")), FALSE));
  EXPECT_TRUE(DeleteFileW(W(item("linked"))));
  EXPECT_EQ(TreeDigest(outside_.path()), before);
}

TEST_F(Containment, BindMountOnTheWayIsRefused) {
  const QString at = drive_.host(QStringLiteral("Users/Sam/AppData/Local/Google/Chrome/User Data/Default/Cache"));
  const QString target = outside_.path() + QStringLiteral("/mounted");
  QDir().mkpath(target + QStringLiteral("/Cache_Data"));
  QProcess::execute(QStringLiteral("cp"), {victim() + QStringLiteral("/f_000001"), target + QStringLiteral("/Cache_Data/")});
  if (::mount(QFile::encodeName(target).constData(), QFile::encodeName(at).constData(), nullptr, MS_BIND, nullptr) != 0)
    GTEST_SKIP() << "bind mounts need privileges this run does not have";
  const QByteArray before = TreeDigest(target);
  const bool refused = EveryCallRefused(QString::fromLatin1(kItemWin));
  // The mount point itself is no folder to remove either.
  const bool kept = !RemoveDirectoryW(W(QStringLiteral("C:\\Users\\Sam\\AppData\\Local\\Google\\Chrome\\User Data\\Default\\Cache")));
  ::umount2(QFile::encodeName(at).constData(), MNT_DETACH);
  EXPECT_TRUE(refused);
  EXPECT_TRUE(kept);
  EXPECT_EQ(TreeDigest(target), before);
}

TEST_F(Containment, ItemSwappedBetweenSearchAndDeleteIsRefused) {
  struct Found {
    QString path;
    win::FileIdentity id;
  };
  auto search = [&] {
    std::vector<Found> found;
    win::ForEachFound(QString::fromLatin1(kItemWin) + QStringLiteral("\\*.*"), true,
                      [&](const WIN32_FIND_DATAW& d, const win::FileIdentity& id) {
                        if (!(d.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
                          found.push_back({item(QString::fromUtf16(d.cFileName).toLatin1().constData()), id});
                      });
    return found;
  };
  auto named = [](const std::vector<Found>& found, const char* name) {
    for (const Found& f : found)
      if (f.path.endsWith(QLatin1String(name)))
        return f;
    return Found{};
  };
  // The folder swapped for a link to the victim's folder.
  std::vector<Found> found = search();
  ASSERT_EQ(found.size(), 3u);
  for (const Found& f : found)
    EXPECT_EQ(f.id, win::IdentityOf(f.path));
  PlantLinkAt(QString::fromLatin1(kItemPath), false);
  const QByteArray before = TreeDigest(outside_.path());
  for (const Found& f : found)
    EXPECT_FALSE(win::DeleteFileIfSame(f.path, f.id));
  EXPECT_EQ(TreeDigest(outside_.path()), before);

  // The file replaced by another one of the same name (a hard link to the victim's file).
  Clear();
  SetUp();
  found = search();
  const QString host = drive_.host(QString::fromLatin1(kItemPath) + QStringLiteral("/f_000002"));
  ASSERT_EQ(::unlink(QFile::encodeName(host).constData()), 0);
  ASSERT_EQ(::link(QFile::encodeName(victim() + QStringLiteral("/f_000002")).constData(), QFile::encodeName(host).constData()), 0);
  EXPECT_FALSE(win::DeleteFileIfSame(item("f_000002"), named(found, "f_000002").id));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_FILE_INVALID));
  EXPECT_TRUE(win::DeleteFileIfSame(item("f_000001"), named(found, "f_000001").id));
  EXPECT_FALSE(win::FileExists(item("f_000001")));
  EXPECT_EQ(testkit::FileBytes(victim() + QStringLiteral("/f_000002")), "victim");
}

// A run of deletes holds its folder open; the folder swapped for a link, or moved out of the
// drive, never takes the run's deletes with it.
TEST_F(Containment, ADeleteRunNeverFollowsItsFolderAway) {
  auto identities = [&] {
    std::map<QString, win::FileIdentity> ids;
    for (const char* name : {"f_000001", "f_000002", "data_0"})
      ids[QLatin1String(name)] = win::IdentityOf(item(name));
    return ids;
  };
  // Swapped for a link to a copy holding the victim's files, right after the run began.
  std::map<QString, win::FileIdentity> ids = identities();
  win::FileDeleteRun run;
  ASSERT_TRUE(run.DeleteFileIfSame(item("data_0"), ids[QStringLiteral("data_0")]));
  PlantLinkAt(QString::fromLatin1(kItemPath), false);
  QByteArray before = TreeDigest(outside_.path());
  for (const char* name : {"f_000001", "f_000002"})
    EXPECT_FALSE(run.DeleteFileIfSame(item(name), ids[QLatin1String(name)])) << name;
  EXPECT_EQ(TreeDigest(outside_.path()), before);

  // Moved out of the drive whole: once the run proves its folder again, the files that went
  // with it stay where they are.
  Clear();
  SetUp();
  ids = identities();
  win::FileDeleteRun moved;
  ASSERT_TRUE(moved.DeleteFileIfSame(item("data_0"), ids[QStringLiteral("data_0")]));
  const QString away = outside_.path() + QStringLiteral("/moved");
  ASSERT_TRUE(QDir().rename(drive_.host(QString::fromLatin1(kItemPath)), away));
  QThread::msleep(60);
  before = TreeDigest(outside_.path());
  for (const char* name : {"f_000001", "f_000002"})
    EXPECT_FALSE(moved.DeleteFileIfSame(item(name), ids[QLatin1String(name)])) << name;
  EXPECT_EQ(TreeDigest(outside_.path()), before);
  EXPECT_EQ(testkit::FileBytes(away + QStringLiteral("/f_000001")), "cache");
  QDir(away).removeRecursively();
}

TEST_F(Containment, NamesWindowsCannotHoldAreNeverListedOrResolved) {
  const QString folder = drive_.host(QString::fromLatin1(kItemPath));
  // A planted name that would climb into another account once joined into a Windows path.
  const QStringList planted = {QStringLiteral("..\\..\\..\\..\\..\\..\\..\\..\\..\\Alex\\Documents\\thesis.docx"),
                               QStringLiteral("a:b"), QStringLiteral("a*b"), QStringLiteral("a?b"),
                               QStringLiteral("a\"b"), QStringLiteral("a<b"), QStringLiteral("a>b"),
                               QStringLiteral("a|b"), QStringLiteral("tab\tname")};
  for (const QString& name : planted)
    ASSERT_TRUE(testkit::PutFile(folder + QLatin1Char('/') + name, "planted"));
  // Bytes that are no UTF-8: the name they decode to encodes to other bytes.
  const int raw = ::open(QByteArray(QFile::encodeName(folder) + "/bad\xff" "bytes").constData(), O_CREAT | O_WRONLY, 0644);
  ASSERT_GE(raw, 0);
  ::close(raw);
  QStringList listed;
  win::ForEachFound(QString::fromLatin1(kItemWin) + QStringLiteral("\\*"), true,
                    [&](const WIN32_FIND_DATAW& d) { listed.append(QString::fromUtf16(d.cFileName)); });
  EXPECT_EQ(listed, (QStringList{QStringLiteral("."), QStringLiteral(".."), QStringLiteral("data_0"),
                                 QStringLiteral("f_000001"), QStringLiteral("f_000002")}));
  EXPECT_EQ(win::HostPathOf(item("a?b")), folder + QStringLiteral("/a?b"));   // kept as given, never matched
  EXPECT_EQ(testkit::FileBytes(drive_.host(QStringLiteral("Users/Alex/Documents/thesis.docx"))), "thesis");
}

TEST_F(Containment, TreeDeletesStayInsideTheirTree) {
  const QString folder = drive_.host(QString::fromLatin1(kItemPath));
  ASSERT_TRUE(testkit::PutFile(folder + QStringLiteral("/..\\..\\..\\..\\..\\..\\..\\..\\..\\Alex\\Documents\\thesis.docx"), "x"));
  ASSERT_EQ(::symlink(QFile::encodeName(victim()).constData(), QFile::encodeName(folder + QStringLiteral("/docs")).constData()), 0);
  const QByteArray before = TreeDigest(outside_.path());
  const QString from = QString::fromLatin1(kItemWin) + QChar(0);
  SHFILEOPSTRUCTW op;
  op.wFunc = FO_DELETE;
  op.pFrom = W(from);
  op.fFlags = FOF_NO_UI;
  // The planted name stays, so its folder does too: the delete says it did not finish.
  EXPECT_NE(SHFileOperationW(&op), 0);
  EXPECT_FALSE(win::FileExists(item("f_000001")));
  EXPECT_EQ(GetFileAttributesW(W(item("docs"))), INVALID_FILE_ATTRIBUTES);
  EXPECT_EQ(TreeDigest(outside_.path()), before);
  EXPECT_EQ(testkit::FileBytes(drive_.host(QStringLiteral("Users/Alex/Documents/thesis.docx"))), "thesis");
}

TEST_F(Containment, PipesAndSocketsNamedLikeDatabasesNeverBlock) {
  ASSERT_EQ(::mkfifo(QFile::encodeName(drive_.host(QStringLiteral("History"))).constData(), 0666), 0);
  const int s = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  const QByteArray sockPath = QFile::encodeName(drive_.host(QStringLiteral("Cookies")));
  ASSERT_LT(sockPath.size(), qsizetype(sizeof addr.sun_path));
  std::memcpy(addr.sun_path, sockPath.constData(), std::size_t(sockPath.size()));
  ASSERT_EQ(::bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  for (const char* name : {"C:\\History", "C:\\Cookies"}) {
    SCOPED_TRACE(name);
    const QString path = QString::fromLatin1(name);
    EXPECT_THROW(TSQLiteDatabase(path, TSQLiteOpenMode::ReadOnly), ESQLiteException);
    EXPECT_EQ(CreateFileW(W(path), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr),
              INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_ACCESS_DENIED));
  }
  ::close(s);
}

TEST_F(Containment, FoldersDeeperThanTheHostPathLimitAreReached) {
  // Built by descriptor: the host path is longer than PATH_MAX.
  int dir = ::open(QFile::encodeName(drive_.root()).constData(), O_DIRECTORY);
  QString win = QStringLiteral("C:");
  const QString name = QString(200, QLatin1Char('d'));
  for (int i = 0; i < 25; ++i) {
    ASSERT_EQ(::mkdirat(dir, QFile::encodeName(name).constData(), 0755), 0);
    const int next = ::openat(dir, QFile::encodeName(name).constData(), O_DIRECTORY);
    ::close(dir);
    dir = next;
    win += QLatin1Char('\\') + name;
  }
  const int f = ::openat(dir, "deep.txt", O_CREAT | O_WRONLY, 0644);
  ASSERT_GE(f, 0);
  ::close(f);
  ::close(dir);
  ASSERT_GT(win.size(), 4096);
  EXPECT_TRUE(win::FileExists(win + QStringLiteral("\\deep.txt")));
  QStringList listed;
  win::ForEachFound(win + QStringLiteral("\\*.txt"), true,
                    [&](const WIN32_FIND_DATAW& d) { listed.append(QString::fromUtf16(d.cFileName)); });
  EXPECT_EQ(listed, QStringList{QStringLiteral("deep.txt")});
  EXPECT_TRUE(DeleteFileW(W(win + QStringLiteral("\\deep.txt"))));
  EXPECT_FALSE(win::FileExists(win + QStringLiteral("\\deep.txt")));
  // QTemporaryDir cannot remove a tree this deep.
  QProcess::execute(QStringLiteral("rm"), {QStringLiteral("-rf"), drive_.host(name)});
}

// ---- the path cache

class PathCache : public ::testing::Test {
 protected:
  testkit::TempDrive drive_;
  QString host(const QString& rel) const { return drive_.host(rel); }
  static bool Shell(const QString& script) {
    return QProcess::execute(QStringLiteral("sh"), {QStringLiteral("-c"), script}) == 0;
  }
};

TEST_F(PathCache, AnswersRightAfterAnotherProcessChangesAListedFolder) {
  struct Case {
    const char* what;
    const char* script;   // run in the folder by another process
    const char* ask;
    bool exists;
    const char* spelled;  // the host name it resolves to
  };
  const Case cases[] = {
      {"rename to another case", "mv Data.bin data.BIN", "Data.bin", true, "data.BIN"},
      {"create", "echo x > New.txt", "new.TXT", true, "New.txt"},
      {"delete", "rm Data.bin", "Data.bin", false, "Data.bin"},
      {"replace file by folder", "rm Data.bin && mkdir Data.bin", "Data.bin", false, "Data.bin"},
  };
  for (bool wait : {false, true}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.what) + (wait ? " after a while" : " at once"));
      const QString folder = host(QStringLiteral("Cache"));
      QDir(folder).removeRecursively();
      ASSERT_TRUE(testkit::PutFile(folder + QStringLiteral("/Data.bin"), "x"));
      ASSERT_TRUE(testkit::PutFile(folder + QStringLiteral("/other"), "x"));
      if (wait)
        QThread::msleep(30);
      // Listed and cached by the layer.
      ASSERT_TRUE(win::FileExists(QStringLiteral("C:\\Cache\\Data.bin")));
      ASSERT_FALSE(win::FileExists(QStringLiteral("C:\\Cache\\New.txt")));
      ASSERT_TRUE(Shell(QStringLiteral("cd '%1' && %2").arg(folder, QLatin1String(c.script))));
      const QString ask = QStringLiteral("C:\\Cache\\") + QLatin1String(c.ask);
      EXPECT_EQ(win::FileExists(ask), c.exists);
      EXPECT_EQ(win::HostPathOf(ask), folder + QLatin1Char('/') + QLatin1String(c.spelled));
    }
  }
  // A renamed parent folder shows only when the path is walked again.
  ASSERT_TRUE(win::FileExists(QStringLiteral("C:\\Cache\\other")));
  ASSERT_TRUE(Shell(QStringLiteral("cd '%1' && mv Cache cache2 && mkdir CACHE && echo y > CACHE/other").arg(drive_.root())));
  EXPECT_EQ(win::HostPathOf(QStringLiteral("C:\\Cache\\other")), host(QStringLiteral("CACHE/other")));
}

TEST_F(PathCache, DeletingAWholeLargeFolderReadsItOnlyAFewTimes) {
  const QString folder = host(QStringLiteral("Big"));
  QDir().mkpath(folder);
  const int dir = ::open(QFile::encodeName(folder).constData(), O_DIRECTORY);
  constexpr int kFiles = 20000;
  for (int i = 0; i < kFiles; ++i) {
    const int f = ::openat(dir, QByteArray("f_" + QByteArray::number(i)).constData(), O_CREAT | O_WRONLY, 0644);
    ASSERT_GE(f, 0);
    ::close(f);
  }
  ::close(dir);
  const win::PathCacheStats before = win::PathCacheStatistics();
  // What the engine does per item: an existence test, then the delete.
  for (int i = 0; i < kFiles; ++i) {
    const QString path = QStringLiteral("C:\\Big\\F_") + QString::number(i);
    ASSERT_TRUE(win::FileExists(path)) << i;
    ASSERT_TRUE(DeleteFileW(W(path))) << i;
  }
  const win::PathCacheStats after = win::PathCacheStatistics();
  EXPECT_LE(after.folderReads - before.folderReads, 5u);
  EXPECT_FALSE(win::FileExists(QStringLiteral("C:\\Big\\F_0")));
  EXPECT_TRUE(QDir(folder).isEmpty());
}

// A folder changed just now is read again until its listing is proven; the layer's own edit of
// it proves the time it gave, so deleting its files one by one, each followed by a look-up of
// a name that is not there, reads it a few times (until the clock has passed the creations'
// tick; the drive root once), not once per file.
TEST_F(PathCache, ItsOwnEditsOfAFolderJustChangedAreTrusted) {
  const QString folder = host(QStringLiteral("Fresh"));
  constexpr int kFiles = 300;
  for (int i = 0; i < kFiles; ++i)
    ASSERT_TRUE(testkit::PutFile(folder + QStringLiteral("/f_%1").arg(i), "x"));
  const win::PathCacheStats before = win::PathCacheStatistics();
  for (int i = 0; i < kFiles; ++i) {
    const QString path = QStringLiteral("C:\\Fresh\\F_") + QString::number(i);
    ASSERT_TRUE(win::FileExists(path)) << i;
    ASSERT_TRUE(DeleteFileW(W(path))) << i;
    ASSERT_FALSE(win::FileExists(QStringLiteral("C:\\Fresh\\missing"))) << i;
  }
  // Once per file would be 300 reads; how many the creations' clock tick costs depends on the
  // machine's speed (3 to 31 seen), so the bound only tells the two apart.
  EXPECT_LE(win::PathCacheStatistics().folderReads - before.folderReads, unsigned(kFiles / 3));
  // Another program's change after ours is still seen once the clock moved on.
  QThread::msleep(30);
  ASSERT_TRUE(testkit::PutFile(folder + QStringLiteral("/Late.txt"), "x"));
  EXPECT_TRUE(win::FileExists(QStringLiteral("C:\\Fresh\\late.TXT")));
  EXPECT_TRUE(QDir(folder).entryList(QDir::Files) == QStringList{QStringLiteral("Late.txt")});
}

// ---- handles

TEST(KernelHandles, DoubleCloseAndStaleHandlesFailAndIdsAreNeverReused) {
  testkit::TempDrive drive;
  ASSERT_TRUE(testkit::PutFile(drive.host(QStringLiteral("a.txt")), "abc"));
  WIN32_FIND_DATAW d;
  HANDLE find = FindFirstFileW(W(QStringLiteral("C:\\*.txt")), &d);
  ASSERT_NE(find, INVALID_HANDLE_VALUE);
  EXPECT_TRUE(FindClose(find));
  EXPECT_FALSE(FindClose(find));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_HANDLE));
  EXPECT_FALSE(CloseHandle(find));
  EXPECT_FALSE(FindNextFileW(find, &d));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_HANDLE));
  // A closed handle names nothing later opened, of any kind.
  for (int i = 0; i < 50; ++i) {
    HANDLE f = CreateFileW(W(QStringLiteral("C:\\a.txt")), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0,
                           nullptr);
    ASSERT_NE(f, find);
    DWORD n = 0;
    char buf[4];
    EXPECT_FALSE(ReadFile(find, buf, sizeof buf, &n, nullptr));
    CloseHandle(f);
  }
}

TEST(KernelHandles, CloseOnAnotherThreadNeverFreesAnObjectInUse) {
  testkit::TempDrive drive;
  ASSERT_TRUE(testkit::PutFile(drive.host(QStringLiteral("big.bin")), QByteArray(1 << 20, 'x')));
  for (int round = 0; round < 20; ++round) {
    HANDLE f = CreateFileW(W(QStringLiteral("C:\\big.bin")), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                           0, nullptr);
    ASSERT_NE(f, INVALID_HANDLE_VALUE);
    std::atomic<bool> go{false};
    std::thread reader([&] {
      go = true;
      std::vector<char> buf(1 << 20);
      DWORD n = 0;
      while (ReadFile(f, buf.data(), DWORD(buf.size()), &n, nullptr) && n > 0) {
        LARGE_INTEGER zero{};
        SetFilePointerEx(f, zero, nullptr, FILE_BEGIN);
      }
    });
    while (!go)
      std::this_thread::yield();
    EXPECT_TRUE(CloseHandle(f));
    reader.join();   // the read in progress ended on its own object; the next one failed
  }
}

}  // namespace
