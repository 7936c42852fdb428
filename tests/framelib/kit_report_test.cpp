// The page kit's reports: where they go for which user, how they are written, how they are
// opened, and the one HTML escape.
#include "frame/lib/PageReport.h"

#include <QDir>
#include <QFileInfo>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A user with a home folder that the test makes (the desktop user of a program run as root).
struct OtherUser {
  unsigned uid = 0;
  unsigned gid = 0;
  QString home;
};
// Takes the first of nobody or daemon whose uid is not 0. It returns false and leaves u unchanged
// when neither exists, which makes the root-only tests skip.
bool FindUser(OtherUser* u) {
  for (const char* name : {"nobody", "daemon"}) {
    const passwd* pw = ::getpwnam(name);
    if (pw && pw->pw_uid != 0) {
      u->uid = pw->pw_uid;
      u->gid = pw->pw_gid;
      u->home = QFile::decodeName(pw->pw_dir);
      return true;
    }
  }
  return false;
}

// mkpath also makes missing parents. For the test's own uid the folder keeps the process's group;
// for any other uid the group is set to the same number as the uid, and chown for another user
// succeeds only when run as root.
void MakeDir(const QString& path, unsigned uid = ::getuid()) {
  ASSERT_TRUE(QDir().mkpath(path));
  ASSERT_EQ(::chown(QFile::encodeName(path).constData(), uid, uid == ::getuid() ? ::getgid() : uid), 0);
}

void WriteFile(const QString& path, const QByteArray& bytes) {
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write(bytes);
}

// Builds the start context from euid and environment alone. The seat file points at a path that
// does not exist, so no seat file on the test machine can name a user.
inet::StartContext Context(unsigned euid, QStringList env) {
  inet::StartContext c;
  c.euid = euid;
  c.environment = std::move(env);
  c.seatFile = QStringLiteral("/nonexistent/seat0");
  return c;
}

TEST(KitReportPlace, TheDesktopUsersDocumentsElseTheirTemporaryFolder) {
  QTemporaryDir tmp;
  ASSERT_TRUE(tmp.isValid());
  const QString home = tmp.path() + QStringLiteral("/home");
  MakeDir(home + QStringLiteral("/Documents"));
  MakeDir(home + QStringLiteral("/Dokumente"));
  const QString bare = tmp.path() + QStringLiteral("/bare");
  MakeDir(bare);
  const QString xdg = tmp.path() + QStringLiteral("/xdg");
  MakeDir(xdg);
  // user-dirs.dirs here names $HOME/Dokumente, so Documents is passed over in favour of that
  // folder.
  WriteFile(xdg + QStringLiteral("/user-dirs.dirs"), "# made by a test\nXDG_DOCUMENTS_DIR=\"$HOME/Dokumente\"\n");
  const QString xdgHome = tmp.path() + QStringLiteral("/xdghome");
  MakeDir(xdgHome);
  // This one names the home folder itself, which counts as no documents folder at all, so TMPDIR
  // is used instead.
  WriteFile(xdgHome + QStringLiteral("/user-dirs.dirs"), "XDG_DOCUMENTS_DIR=\"$HOME/\"\n");
  const QString temp = tmp.path() + QStringLiteral("/temp");
  MakeDir(temp);
  // When the test runs as root it uses uid 1000, so these cases always stand for a plain user.
  const unsigned me = ::geteuid() == 0 ? 1000 : ::geteuid();
  struct Case {
    const char* name;
    unsigned euid;
    QStringList env;
    QString folder;
    bool canOpen;
  };
  // Order of choice: the user-dirs folder if present, else Documents, else an absolute TMPDIR,
  // else /tmp. A relative TMPDIR counts as unset.
  const Case cases[] = {
      {"documents", me, {"HOME=" + home, "TMPDIR=" + temp}, home + "/Documents", true},
      {"user-dirs names another", me, {"HOME=" + home, "XDG_CONFIG_HOME=" + xdg}, home + "/Dokumente", true},
      {"user-dirs names the home: none", me, {"HOME=" + home, "XDG_CONFIG_HOME=" + xdgHome, "TMPDIR=" + temp}, temp,
       true},
      {"no documents: TMPDIR", me, {"HOME=" + bare, "TMPDIR=" + temp}, temp, true},
      {"no documents, no TMPDIR", me, {"HOME=" + bare}, QStringLiteral("/tmp"), true},
      {"relative TMPDIR ignored", me, {"HOME=" + bare, "TMPDIR=tmp"}, QStringLiteral("/tmp"), true},
      // Root without a desktop user: its own folders, and nothing is opened.
      {"root alone", 0, {"HOME=" + home}, home + "/Documents", false},
      // Without documents its own home when root owns it, never the shared temporary folder then.
      {"root alone, no documents", 0, {"HOME=" + bare, "TMPDIR=" + temp},
       ::getuid() == 0 ? QFileInfo(bare).canonicalFilePath() : temp, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const TReportPlace p = ReportPlaceFor(Context(c.euid, c.env));
    EXPECT_EQ(p.Folder, c.folder);
    EXPECT_EQ(p.CanOpen, c.canOpen);
    // No SUDO_UID is given in any case, so no place is for a desktop user.
    EXPECT_FALSE(p.ForDesktopUser);
  }
}

TEST(KitReportPlace, RootWritesForTheDesktopUserIntoTheirOwnFolderOnly) {
  OtherUser u;
  if (::geteuid() != 0 || !FindUser(&u))
    GTEST_SKIP() << "needs root and a second user";
  // Their real home may not exist: /tmp then, the file theirs.
  const TReportPlace p = ReportPlaceFor(Context(0, {"SUDO_UID=" + QString::number(u.uid), "HOME=/root"}));
  EXPECT_TRUE(p.ForDesktopUser);
  EXPECT_TRUE(p.CanOpen);
  EXPECT_EQ(p.OwnerUid, u.uid);
  // Their Documents folder is checked only when it exists on this machine; otherwise /tmp is
  // required.
  if (!QFileInfo(u.home + QStringLiteral("/Documents")).isDir()) {
    EXPECT_EQ(p.Folder, QStringLiteral("/tmp"));
  }
  EXPECT_NE(p.Folder, QStringLiteral("/root/Documents"));
}

class KitReportWrite : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(tmp_.isValid()); }
  // A place in the temporary folder with every other field at its default: not for a desktop user
  // and with no owner to hand the file to.
  TReportPlace Mine() const {
    TReportPlace p;
    p.Folder = tmp_.path();
    return p;
  }
  QTemporaryDir tmp_;
};

TEST_F(KitReportWrite, TextIsUtf8WithAMarkAndCrLfAndReplacesTheOldFileWhole) {
  // The old file is longer than the new report, so any leftover tail would show up in the byte
  // comparison below.
  WriteFile(tmp_.path() + QStringLiteral("/R.txt"), "an old and much longer report than the new one\r\n");
  const TReportResult r = WriteTextReport(QStringLiteral("R.txt"), {QStringLiteral("Zeile 1 äöü"), QString(), "#3"}, Mine());
  ASSERT_TRUE(r) << r.Error.toStdString();
  EXPECT_EQ(r.File, tmp_.path() + QStringLiteral("/R.txt"));
  QFile f(r.File);
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  // A UTF-8 mark, and CRLF after every line including the last; the empty QString becomes an empty
  // line.
  EXPECT_EQ(f.readAll(), QByteArray("\xEF\xBB\xBF") + QStringLiteral("Zeile 1 äöü\r\n\r\n#3\r\n").toUtf8());
  // Nothing but the report is left in the folder.
  EXPECT_EQ(QDir(tmp_.path()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("R.txt")});
  const TReportResult h = WriteHtmlReport(QStringLiteral("R.html"), QStringLiteral("<p>x</p>"), Mine());
  ASSERT_TRUE(h);
  // A report names what was found or wiped: its owner alone reads it.
  for (const QString& written : {r.File, h.File}) {
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(written).constData(), &st), 0);
    // Both the text and the HTML report are made mode 0600 whatever the process's umask.
    EXPECT_EQ(st.st_mode & 0777, 0600u) << written.toStdString();
  }
  QFile hf(h.File);
  ASSERT_TRUE(hf.open(QIODevice::ReadOnly));
  // The HTML is written as given after the UTF-8 mark, with no line ends added.
  EXPECT_EQ(hf.readAll(), QByteArray("\xEF\xBB\xBF<p>x</p>"));
}

TEST_F(KitReportWrite, RefusalsNameWhyAndLeaveNothing) {
  const QString link = tmp_.path() + QStringLiteral("/link");
  const QString target = tmp_.path() + QStringLiteral("/target");
  MakeDir(target);
  ASSERT_EQ(::symlink(QFile::encodeName(target).constData(), QFile::encodeName(link).constData()), 0);
  struct Case {
    const char* name;
    QString file;
    QString folder;
  };
  // Names with a path part, dot dot, an empty name, no folder, a missing folder and a folder
  // reached through a symlink are each refused.
  const Case cases[] = {
      {"a path as name", QStringLiteral("../R.txt"), tmp_.path()},
      {"dot dot", QStringLiteral(".."), tmp_.path()},
      {"empty name", QString(), tmp_.path()},
      {"no folder", QStringLiteral("R.txt"), QString()},
      {"missing folder", QStringLiteral("R.txt"), tmp_.path() + QStringLiteral("/gone")},
      {"folder is a link", QStringLiteral("R.txt"), link},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TReportPlace p;
    p.Folder = c.folder;
    const TReportResult r = WriteTextReport(c.file, {QStringLiteral("x")}, p);
    EXPECT_FALSE(r);
    EXPECT_TRUE(r.File.isEmpty());
    EXPECT_FALSE(r.Error.isEmpty());
  }
  // The link's target is still empty, so nothing was written through the link before the refusal.
  EXPECT_TRUE(QDir(target).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot));
}

TEST_F(KitReportWrite, ForTheDesktopUserTheFileIsTheirsAndOnlyInTheirFolder) {
  OtherUser u;
  if (::geteuid() != 0 || !FindUser(&u))
    GTEST_SKIP() << "needs root and a second user";
  const QString theirs = tmp_.path() + QStringLiteral("/theirs");
  // The desktop user owns this folder; the second folder stays root's.
  MakeDir(theirs, u.uid);
  const QString rootOwned = tmp_.path() + QStringLiteral("/root");
  MakeDir(rootOwned);
  TReportPlace p;
  p.ForDesktopUser = true;
  p.OwnerUid = u.uid;
  p.OwnerGid = u.gid;
  p.Folder = theirs;
  const TReportResult r = WriteTextReport(QStringLiteral("R.txt"), {QStringLiteral("x")}, p);
  ASSERT_TRUE(r) << r.Error.toStdString();
  struct stat st {};
  ASSERT_EQ(::stat(QFile::encodeName(r.File).constData(), &st), 0);
  // The file is handed to the desktop user's uid and gid.
  EXPECT_EQ(st.st_uid, u.uid);
  EXPECT_EQ(st.st_gid, u.gid);
  p.Folder = rootOwned;
  const TReportResult refused = WriteTextReport(QStringLiteral("R.txt"), {QStringLiteral("x")}, p);
  EXPECT_FALSE(refused);
  // A root-owned folder is refused for a desktop user's report, and nothing is left in it.
  EXPECT_TRUE(refused.Error.contains(QStringLiteral("not the desktop user's")));
  EXPECT_TRUE(QDir(rootOwned).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot));
}

TEST(KitReportOpen, OpenedAsTheDesktopUserNeverAsRoot) {
  QTemporaryDir tmp;
  const QString tool = tmp.path() + QStringLiteral("/tool");
  // A do-nothing executable stands in for both the opener and the user switcher, so the plans can
  // be checked without opening anything.
  WriteFile(tool, "#!/bin/sh\n");
  ASSERT_EQ(::chmod(QFile::encodeName(tool).constData(), 0755), 0);
  OtherUser u;
  const bool other = FindUser(&u);
  struct Case {
    const char* name;
    unsigned euid;
    QStringList env;
    QString file;
    QStringList argvStart;   // empty: refused
  };
  // Root with no desktop user, a relative path and a control character in the file name are each
  // refused with a reason and no argv.
  std::vector<Case> cases = {
      {"own user", 1000, {"HOME=/home/x"}, QStringLiteral("/home/x/Documents/R.txt"), {tool}},
      {"root alone", 0, {}, QStringLiteral("/tmp/R.txt"), {}},
      {"relative", 1000, {}, QStringLiteral("R.txt"), {}},
      {"a control in the name", 1000, {}, QStringLiteral("/tmp/R\n.txt"), {}},
  };
  if (other)
    cases.push_back({"root for the sudo user", 0, {"SUDO_UID=" + QString::number(u.uid)}, QStringLiteral("/tmp/R.txt"),
                     {tool, QStringLiteral("-u")}});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    inet::StartContext ctx = Context(c.euid, c.env);
    ctx.xdgOpen = tool;
    ctx.runuser = tool;
    const inet::BrowserStart plan = inet::PlanFileOpen(c.file, ctx);
    if (c.argvStart.isEmpty()) {
      EXPECT_TRUE(plan.argv.isEmpty());
      EXPECT_FALSE(plan.refusal.isEmpty());
      continue;
    }
    EXPECT_TRUE(plan.refusal.isEmpty());
    EXPECT_EQ(plan.argv.mid(0, c.argvStart.size()), c.argvStart);
    EXPECT_EQ(plan.argv.last(), c.file);
  }
  // The opener is replaceable and its refusal comes back.
  inet::SetFileOpener([](const QString& file, QString* why) {
    *why = QStringLiteral("no desktop for ") + file;
    return false;
  });
  QString why;
  EXPECT_FALSE(OpenReport(QStringLiteral("/tmp/R.txt"), &why));
  EXPECT_EQ(why, QStringLiteral("no desktop for /tmp/R.txt"));
  inet::SetFileOpener(nullptr);
}

TEST(KitHtmlEscape, OutsideTextsCannotMakeMarkup) {
  const std::pair<QString, QString> cases[] = {
      {QStringLiteral("plain"), QStringLiteral("plain")},
      {QStringLiteral("<script>alert(1)</script>"), QStringLiteral("&lt;script&gt;alert(1)&lt;/script&gt;")},
      {QStringLiteral("a&b \"c\" 'd'"), QStringLiteral("a&amp;b &quot;c&quot; &#39;d&#39;")},
      {QStringLiteral("&amp;"), QStringLiteral("&amp;amp;")},
      {QStringLiteral("C:\\Users\\Ärger\tx"), QStringLiteral("C:\\Users\\Ärger\tx")},
      {QString(QChar(0x01)) + QStringLiteral("x\r\n") + QChar(0x7F), QString(QChar(0xFFFD)) + QStringLiteral("x\r\n") + QChar(0xFFFD)},
  };
  for (const auto& [in, out] : cases)
    EXPECT_EQ(HtmlEscape(in), out) << in.toStdString();
}

}  // namespace
