/*
 * Tests the hosts-file reader and the actions that add, remove and restore the telemetry block,
 * all against a demo machine tree whose C: drive is `machine_.root()`. The fixture routes every
 * message box into lists and answers each yes-or-no question with `answer_`. Each test writes raw
 * hosts bytes, runs actions, and compares the resulting bytes, the kept copy and the collected
 * messages. `SetUp` installs the message hooks before any action runs, and `TearDown` removes
 * them.
 */
#include "tools/HostsfileChecker.h"
#include "tools/nogui_Hosts.h"

#include "frame/lib/ProjectMessages.h"
#include "frame/lib/tosk_REG.h"
#include "frame/lib/tosk_apptools2.h"
#include "platform/win/environment.h"
#include "platform/win/fileapi.h"
#include "platform/win/registry.h"
#include "testkit/hive_builder.h"
#include "testkit/registry_fixture.h"

#include <QDir>
#include <QFileInfo>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <future>

#include <fcntl.h>

namespace {

// Each test builds its own `DemoMachine`, so files written by one test never reach the next.
class Hosts : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(machine_.ok());
    Reg_Initialize();
    InitAppTools2();
    AppDir = QStringLiteral(QX_SOURCE_DIR);   // holds data/
    hosts_ = machine_.root() + QStringLiteral("/Windows/System32/drivers/etc/hosts");
    backup_ = machine_.root() + QStringLiteral("/Windows/System32/drivers/etc/hostsfile-backup");
    THostsMessageBoxes boxes;
    // Every question is recorded in order and answered with `answer_`, so a test sets `answer_` to
    // false before an action to see it declined.
    boxes.askYesOrNo = [this](const QString& q) {
      questions_ << q;
      return answer_;
    };
    boxes.showInfo = [this](const QString& t) { infos_ << t; };
    boxes.showError = [this](const QString& t) { errors_ << t; };
    // The hooks capture `this`, so `TearDown` clears them before the fixture is destroyed.
    Hosts_SetMessageBoxes(boxes);
  }
  void TearDown() override {
    Hosts_SetMessageBoxes({});
    // The 64-bit view flag is process-wide, so it is put back to false for the next test.
    Reg_Use64BitView = false;
  }
  // The bytes are written as given, with no encoding or line-ending change. An `ASSERT` failure
  // here only leaves this helper, not the calling test.
  void write(const QByteArray& bytes) {
    QFile f(hosts_);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
  }
  // Returns an empty array both for a missing file and for an empty one, so tests that need the
  // file to exist check with `QFile::exists`.
  QByteArray read(const QString& path) const {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
  }
  // These are the exact bytes Add is expected to append: a CRLF that ends the previous line, then
  // the begin marker, each entry as Latin-1 with CRLF, and the end marker.
  static QByteArray BlockAnsi() {
    QByteArray b = "\r\n# added by Brevlon (begin)\r\n";
    for (const QString& e : Hosts_TelemetryEntries())
      b += e.toLatin1() + "\r\n";
    return b + "# added by Brevlon (end)\r\n";
  }

  testkit::DemoMachine machine_;
  QString hosts_, backup_;
  bool answer_ = true;
  QStringList questions_, infos_, errors_;
};

TEST(HostsLines, Classification) {
  struct Case {
    const char* line;
    bool comment, filter, harmless, redirect;
    const char* address;
    const char* host;
  };
  const Case cases[] = {
      {"# c", true, false, false, false, "", ""},
      {"", true, false, false, false, "", ""},
      {"127.0.0.1 localhost", false, true, true, false, "127.0.0.1", "localhost"},
      {"::1 localhost", false, true, true, false, "::1", "localhost"},
      {"0.0.0.0 localhost", false, true, false, false, "0.0.0.0", "localhost"},
      {"  127.0.0.1\tads.x.com  # c", false, false, false, true, "127.0.0.1", "ads.x.com"},
      {"10.0.0.5 intranet", false, false, false, true, "10.0.0.5", "intranet"},
      {"foo", false, false, false, true, "foo", ""},
      {"localhost 127.0.0.1", false, true, true, false, "localhost", "127.0.0.1"},
  };
  for (const auto& c : cases) {
    const THostsFileNodeData d = ClassifyHostsLine(QString::fromLatin1(c.line));
    EXPECT_EQ(d.IsComment, c.comment) << c.line;
    EXPECT_EQ(d.IsFilter, c.filter) << c.line;
    EXPECT_EQ(d.IsHarmless, c.harmless) << c.line;
    EXPECT_EQ(d.IsRedirect, c.redirect) << c.line;
    EXPECT_EQ(d.Address, QLatin1String(c.address)) << c.line;
    EXPECT_EQ(d.HostName, QLatin1String(c.host)) << c.line;
    // `FilterAddress` is filled only on filter lines and stays empty on every other kind.
    EXPECT_EQ(d.FilterAddress, c.filter ? QLatin1String(c.address) : QLatin1String("")) << c.line;
  }
  // CRLF, a lone CR and a lone LF all break lines. The empty item comes from `\n\n`, and the final
  // break adds no trailing empty item.
  EXPECT_EQ(Hosts_SplitLines(QStringLiteral("a\r\nb\rc\n\nd\r\n")), (QStringList{"a", "b", "c", "", "d"}));
}

TEST_F(Hosts, ReaderCountsTheLinesOfTheSystemsFile) {
  write("# c\r\n\r\n127.0.0.1 localhost\r\n10.0.0.5 intranet\r\nfoo\r\n");
  THostsFileChecker checker;
  EXPECT_EQ(checker.GetFullPath_HostsFile(), QStringLiteral("C:\\Windows\\System32\\drivers\\etc\\hosts"));
  ASSERT_TRUE(checker.RELOAD_HOSTFILE());
  // Five lines give five entries, and `LineIndex` counts from zero.
  ASSERT_EQ(checker.Entries.size(), 5u);
  EXPECT_EQ(checker.Entries[4].LineIndex, 4);
  // The `# c` line and the empty line are comments (2), localhost is the filter (1), and
  // `intranet` and `foo` are redirects (2).
  EXPECT_EQ(checker.count_comment, 2u);
  EXPECT_EQ(checker.count_filter, 1u);
  EXPECT_EQ(checker.count_redirect, 2u);
  ASSERT_TRUE(QFile::remove(hosts_));
  // A failed reload also clears the entries and counts, so a reused checker holds no stale data.
  EXPECT_FALSE(checker.RELOAD_HOSTFILE());
  EXPECT_TRUE(checker.Entries.empty());
  EXPECT_EQ(checker.count_comment, 0u);
  // Without a hosts file every action does nothing.
  EXPECT_EQ(Hosts_AddTelemetryBlock(), THostsResult::NothingToDo);
  EXPECT_EQ(Hosts_RemoveTelemetryBlock(), THostsResult::NothingToDo);
  EXPECT_EQ(Hosts_RestoreBackup(), THostsResult::NothingToDo);
  // None of the actions creates a hosts file where there was none.
  EXPECT_FALSE(QFile::exists(hosts_));
  EXPECT_TRUE(errors_.isEmpty());
}

TEST_F(Hosts, AddThenRemoveLeavesOneEmptyLineMore) {
  // The list size is pinned so that `BlockAnsi` and the redirect count of 26 below agree.
  ASSERT_EQ(Hosts_TelemetryEntries().size(), 26);
  const QByteArray before = read(hosts_);
  EXPECT_FALSE(Hosts_HasTelemetryBlock());
  ASSERT_EQ(Hosts_AddTelemetryBlock(), THostsResult::Done);
  EXPECT_EQ(infos_, QStringList{MESSAGE_KDWIN10_HOSTS_DONE});
  // The kept copy is the file as it was before the first add.
  EXPECT_EQ(read(backup_), before);
  EXPECT_EQ(read(hosts_), before + BlockAnsi());
  EXPECT_TRUE(Hosts_HasTelemetryBlock());
  // Every entry of the block reads as a redirect.
  THostsFileChecker checker;
  ASSERT_TRUE(checker.RELOAD_HOSTFILE());
  EXPECT_EQ(checker.count_redirect, 26u);

  // A "no" answer returns `Declined` and leaves the file as it was.
  answer_ = false;
  EXPECT_EQ(Hosts_RemoveTelemetryBlock(), THostsResult::Declined);
  EXPECT_EQ(read(hosts_), before + BlockAnsi());
  answer_ = true;
  ASSERT_EQ(Hosts_RemoveTelemetryBlock(), THostsResult::Done);
  EXPECT_EQ(questions_.last(), MESSAGE_KDWIN10_SURETO_HOSTS_REVERT);
  // Removal takes the markers and entries but keeps the CRLF that Add put before the begin marker,
  // so each add-and-remove cycle leaves one more empty line.
  EXPECT_EQ(read(hosts_), before + "\r\n");
  EXPECT_FALSE(Hosts_HasTelemetryBlock());
}

TEST_F(Hosts, RemoveTakesTheLastWholeLineMarkers) {
  // The file holds a begin/end pair in other letter case, an exact-case pair, and an indented
  // begin with no end.
  write("a\r\n# ADDED BY BREVLON (BEGIN)\r\nx\r\n# added by brevlon (end)\r\n"
        "b\r\n# added by Brevlon (begin)\r\ny\r\n# added by Brevlon (end)\r\n"
        " # added by Brevlon (begin)\r\nz\r\n");
  // The first removal takes the last pair, which is the exact-case one, and leaves the indented
  // begin alone because it is not a whole-line marker.
  ASSERT_EQ(Hosts_RemoveTelemetryBlock(), THostsResult::Done);
  EXPECT_EQ(read(hosts_), "a\r\n# ADDED BY BREVLON (BEGIN)\r\nx\r\n# added by brevlon (end)\r\nb\r\n"
                          " # added by Brevlon (begin)\r\nz\r\n");
  ASSERT_EQ(Hosts_RemoveTelemetryBlock(), THostsResult::Done);
  // The second removal takes the differently cased pair, so marker matching ignores case.
  EXPECT_EQ(read(hosts_), "a\r\nb\r\n # added by Brevlon (begin)\r\nz\r\n");
  // An end before the begin is no block.
  write("# added by Brevlon (end)\r\n# added by Brevlon (begin)\r\n");
  // An end marker followed by a begin marker leaves no block to remove.
  EXPECT_EQ(Hosts_RemoveTelemetryBlock(), THostsResult::NothingToDo);
}

TEST_F(Hosts, EmptyFileGetsTheBlockAndEncodingsRoundTrip) {
  write("");
  ASSERT_EQ(Hosts_AddTelemetryBlock(), THostsResult::Done);
  // With no text before it, the block starts with its leading CRLF.
  EXPECT_EQ(read(hosts_), BlockAnsi());
  // The kept copy of an empty file is itself empty.
  EXPECT_EQ(read(backup_), QByteArray());

  // UTF-16LE with its byte-order mark, and ANSI bytes above 127, come back as they were.
  const QString text = QStringLiteral("# caf\u00e9 \u20ac\r\n10.0.0.5 intranet\r\n");
  QByteArray utf16("\xFF\xFE", 2);
  utf16 += QByteArray(reinterpret_cast<const char*>(text.utf16()), text.size() * 2);
  // These ANSI bytes above 127 must come back unchanged, so the file has to be written back in the
  // encoding it was read in.
  const QByteArray ansi = "# caf\xE9 \x80\r\n10.0.0.5 intranet\r\n";
  for (const QByteArray& original : {utf16, ansi}) {
    write(original);
    // Remove on a file without a block returns `NothingToDo` before the cycle starts.
    ASSERT_EQ(Hosts_RemoveTelemetryBlock(), THostsResult::NothingToDo);
    ASSERT_EQ(Hosts_AddTelemetryBlock(), THostsResult::Done);
    ASSERT_EQ(Hosts_RemoveTelemetryBlock(), THostsResult::Done);
    // The extra empty line from the cycle is written in the file's own encoding: in UTF-16LE, CR
    // and LF take two bytes each.
    const QByteArray extra = original.startsWith("\xFF\xFE") ? QByteArray("\r\0\n\0", 4) : QByteArray("\r\n");
    EXPECT_EQ(read(hosts_), original + extra);
  }
}

TEST_F(Hosts, BackupIsMadeOnceAndPutBackWithItsDate) {
  const QByteArray first = read(hosts_);
  ASSERT_EQ(Hosts_AddTelemetryBlock(), THostsResult::Done);
  ASSERT_EQ(Hosts_RemoveTelemetryBlock(), THostsResult::Done);
  write("1.2.3.4 later\r\n");
  ASSERT_EQ(Hosts_AddTelemetryBlock(), THostsResult::Done);
  // A later add never overwrites an existing kept copy.
  EXPECT_EQ(read(backup_), first);   // the first copy stays

  ASSERT_EQ(Hosts_RestoreBackup(), THostsResult::Done);
  EXPECT_TRUE(questions_.last().startsWith(MESSAGE_KDWIN10_SURETO_HOSTS_REVERTBACKUP));
  // The question carries more than the fixed message: at least five more characters, where the
  // test name places the backup's date.
  EXPECT_GT(questions_.last().size(), MESSAGE_KDWIN10_SURETO_HOSTS_REVERTBACKUP.size() + 4);
  EXPECT_EQ(read(hosts_), first);
  // Restore consumes the kept copy, so the next add makes a new first copy from the file as it is
  // then.
  EXPECT_FALSE(QFile::exists(backup_));
  write("5.6.7.8 next\r\n");
  ASSERT_EQ(Hosts_AddTelemetryBlock(), THostsResult::Done);
  EXPECT_EQ(read(backup_), "5.6.7.8 next\r\n");   // a new first copy
}

TEST_F(Hosts, FailuresAreReportedAndChangeNothing) {
  // No copy can be made: nothing is written.
  ASSERT_TRUE(QDir().mkpath(backup_ + QStringLiteral("/x")));
  const QByteArray before = read(hosts_);
  EXPECT_EQ(Hosts_AddTelemetryBlock(), THostsResult::Failed);
  ASSERT_EQ(errors_.size(), 1);
  EXPECT_TRUE(errors_[0].startsWith(QStringLiteral("Error creating copy of current hosts-file!\r\n")));
  EXPECT_TRUE(errors_[0].contains(QStringLiteral("C:\\Windows\\System32\\drivers\\etc\\hostsfile-backup")));
  EXPECT_EQ(read(hosts_), before);
  // The blocking folder is removed so that the next part can make a copy.
  ASSERT_TRUE(QDir(backup_).removeRecursively());

  // A read-only hosts file: add, remove and restore report the failure.
  ASSERT_EQ(chmod(QFile::encodeName(hosts_).constData(), 0444), 0);
  // Errors are counted from here: the failed add, the failed remove and the failed restore make
  // three.
  errors_.clear();
  EXPECT_EQ(Hosts_AddTelemetryBlock(), THostsResult::Failed);
  EXPECT_EQ(read(hosts_), before);
  // A failed add shows no success message.
  EXPECT_TRUE(infos_.isEmpty());
  ASSERT_EQ(chmod(QFile::encodeName(hosts_).constData(), 0644), 0);
  // With the file writable again, this add succeeds and leaves the kept copy that Restore needs
  // below.
  ASSERT_EQ(Hosts_AddTelemetryBlock(), THostsResult::Done);
  ASSERT_EQ(chmod(QFile::encodeName(hosts_).constData(), 0444), 0);
  EXPECT_EQ(Hosts_RemoveTelemetryBlock(), THostsResult::Failed);
  EXPECT_EQ(Hosts_RestoreBackup(), THostsResult::Failed);
  EXPECT_TRUE(errors_.last().startsWith(QStringLiteral("Error copying backup!\r\n")));
  EXPECT_EQ(errors_.size(), 3);
  // A failed restore keeps the kept copy.
  EXPECT_TRUE(QFile::exists(backup_));
  EXPECT_EQ(read(hosts_), before + BlockAnsi());
}

// The hosts file's folder comes from the examined system's SYSTEM hive: only a folder on that
// system's drives is taken, whatever the value says. Each row sets DataBasePath and adds the
// block; a refusal names the value and nothing outside the tree is read or written.
TEST_F(Hosts, DataBasePathIsAFolderOfTheExaminedSystem) {
  // This host folder lies outside the tree and holds a hosts file that no row may read or change.
  QTemporaryDir outside;
  const QByteArray outsideHosts = "127.0.0.1 localhost\n10.1.1.1 outside\n";
  {
    QFile f(outside.filePath(QStringLiteral("hosts")));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(outsideHosts);
  }
  ASSERT_TRUE(QDir().mkpath(machine_.root() + QStringLiteral("/ProgramData")));
  // A link inside the tree at `C:\ProgramData\linked` leads to the outside folder.
  ASSERT_EQ(symlink(QFile::encodeName(outside.path()).constData(),
                    QFile::encodeName(machine_.root() + QStringLiteral("/ProgramData/linked")).constData()),
            0);
  const QByteArray treeHosts = read(hosts_);
  // `Done` means the block was added. `Refused` means the value itself was rejected and the error
  // quotes it. `Unreadable` means the path was taken but opening through the link failed. `None`
  // gives the same result as a missing hosts file.
  enum Outcome { Done, Refused, Unreadable, None };
  struct Case {
    const char* what;
    QString value;
    Outcome outcome;
  };
  const QString out = outside.path();
  const Case cases[] = {
      {"host folder", out, Refused},
      {"host folder with backslashes", QString(out).replace(u'/', u'\\'), Refused},
      {"environment string naming a host folder", QStringLiteral("%HostsHere%"), Refused},
      {"share", QStringLiteral("\\\\server\\share\\etc"), Refused},
      {"relative", QStringLiteral("drivers\\etc"), Refused},
      {"drive-relative", QStringLiteral("C:etc"), Refused},
      {"drive that is not mapped", QStringLiteral("Q:\\etc"), Refused},
      {"folder behind a link", QStringLiteral("C:\\ProgramData\\linked"), Unreadable},
      {"climbing above the drive", QStringLiteral("C:\\..\\..\\..\\..\\..\\..\\..\\..\\") + out.mid(1).replace(u'/', u'\\'), None},
      {"the system's own expansion", QStringLiteral("%SystemRoot%\\System32\\drivers\\etc"), Done},
      {"long form of the drive", QStringLiteral("\\\\?\\C:\\Windows\\System32\\drivers\\etc"), Done},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Open hives are closed before HiveBuilder rewrites SYSTEM, so the next action reads the new
    // value.
    win::RegCloseAll();
    {
      testkit::HiveBuilder sys(machine_.system());
      ASSERT_TRUE(sys.setExpandSz(QStringLiteral("ControlSet001\\Services\\Tcpip\\Parameters"), QStringLiteral("DataBasePath"), c.value) &&
                  sys.setSz(QStringLiteral("ControlSet001\\Control\\Session Manager\\Environment"), QStringLiteral("HostsHere"), out) &&
                  sys.commit());
    }
    // Drops the environment read earlier, so the new `HostsHere` is what expansion sees.
    win::ResetEnvironment();
    // Each row starts from the same hosts bytes, with no kept copy and no earlier errors.
    write(treeHosts);
    QFile::remove(backup_);
    errors_.clear();
    const THostsResult r = Hosts_AddTelemetryBlock();
    switch (c.outcome) {
      case Done:
        EXPECT_EQ(r, THostsResult::Done);
        EXPECT_EQ(read(hosts_), treeHosts + BlockAnsi());
        break;
      case Refused:
        EXPECT_EQ(r, THostsResult::Failed);
        EXPECT_EQ(errors_.size(), 1);
        EXPECT_TRUE(errors_.value(0).contains(QStringLiteral("\"") + c.value + QStringLiteral("\""))) << errors_.value(0).toStdString();
        // After a refusal no hosts path is known.
        EXPECT_TRUE(Hosts_FullPath().isEmpty());
        EXPECT_FALSE(Hosts_HasTelemetryBlock());
        break;
      case Unreadable:
        EXPECT_EQ(r, THostsResult::Failed);
        EXPECT_EQ(errors_.size(), 1);
        EXPECT_TRUE(errors_.value(0).contains(QStringLiteral("C:\\ProgramData\\linked\\hosts"))) << errors_.value(0).toStdString();
        break;
      case None:
        EXPECT_EQ(r, THostsResult::NothingToDo);
        EXPECT_TRUE(errors_.isEmpty());
        break;
    }
    // Every outcome except `Done` leaves the tree's hosts file unchanged.
    if (c.outcome != Done) {
      EXPECT_EQ(read(hosts_), treeHosts);
    }
    EXPECT_EQ(read(outside.filePath(QStringLiteral("hosts"))), outsideHosts);
    // The outside folder must still hold only its own hosts file: no kept copy or other file may
    // appear there.
    EXPECT_EQ(QDir(outside.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
              QStringList{QStringLiteral("hosts")});
  }
}

// The hosts file and its kept copy are read and written without following a link, and never a
// FIFO or a device: each action refuses, names the file, and changes nothing.
TEST_F(Hosts, LinksAndFifosAreRefusedByName) {
  QTemporaryDir outside;
  // This file outside the tree stands in for any file a link might point at. It must never change.
  const QString secret = outside.filePath(QStringLiteral("secret"));
  const QByteArray secretBytes = "root:x:0:0\n";
  {
    QFile f(secret);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(secretBytes);
  }
  const QString etc = machine_.root() + QStringLiteral("/Windows/System32/drivers/etc");
  const QByteArray original = read(hosts_);
  const auto link = [](const QString& target, const QString& at) {
    return symlink(QFile::encodeName(target).constData(), QFile::encodeName(at).constData()) == 0;
  };
  const auto fifo = [](const QString& at) { return mkfifo(QFile::encodeName(at).constData(), 0644) == 0; };
  struct Case {
    const char* what;
    std::function<bool()> make;
    QString named;   // the file the message names
  };
  const QString hostsName = QStringLiteral("C:\\Windows\\System32\\drivers\\etc\\hosts");
  const QString backupName = QStringLiteral("C:\\Windows\\System32\\drivers\\etc\\hostsfile-backup");
  // The folder-link row first copies the hosts file and the kept copy outside, so the linked
  // folder holds both.
  const Case cases[] = {
      {"hosts is a link out of the tree", [&] { return QFile::remove(hosts_) && link(secret, hosts_); }, hostsName},
      {"hosts is a link inside the tree",
       [&] { return QFile::rename(hosts_, etc + QStringLiteral("/real")) && link(QStringLiteral("real"), hosts_); }, hostsName},
      {"the kept copy is a link out of the tree", [&] { return link(secret, backup_); }, backupName},
      {"the kept copy is a FIFO", [&] { return fifo(backup_); }, backupName},
      {"the folder is a link out of the tree",
       [&] {
         return QFile::copy(hosts_, outside.filePath(QStringLiteral("hosts"))) &&
                QFile::copy(hosts_, outside.filePath(QStringLiteral("hostsfile-backup"))) && QDir(etc).removeRecursively() &&
                link(outside.path(), etc);
       },
       hostsName},
      // Last: where a FIFO is opened for reading, the action never returns.
      {"hosts is a FIFO", [&] { return QFile::remove(hosts_) && fifo(hosts_); }, hostsName},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Removes a link left at the folder's place by the previous row. On a real folder the call
    // fails and changes nothing.
    QFile::remove(etc);   // a link left by the last row
    ASSERT_TRUE(QDir().mkpath(etc));
    for (const QString& name : QDir(etc).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot))
      ASSERT_TRUE(QFile::remove(etc + u'/' + name));
    write(original);
    QFile::remove(outside.filePath(QStringLiteral("hosts")));
    // A kept copy beside the hosts file, where the row does not make one itself.
    if (c.named == hostsName) {
      ASSERT_TRUE(QFile::copy(hosts_, backup_));
    }
    ASSERT_TRUE(c.make());
    // Names, kinds and contents: a link replaced by a file shows here.
    const auto listing = [&] {
      QStringList l;
      for (const QFileInfo& i : QDir(etc).entryInfoList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot, QDir::Name))
        l << i.fileName() + (i.isSymLink() ? QStringLiteral(" link ") + i.symLinkTarget()
                             : i.isFile()  ? QStringLiteral(" file ") + QString::fromLatin1(read(i.filePath()).toHex())
                                           : QStringLiteral(" other"));
      return l;
    };
    const QStringList before = listing();

    // Reading never waits on a FIFO.
    auto query = std::async(std::launch::async, [] { return Hosts_HasTelemetryBlock(); });
    if (query.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
      ADD_FAILURE() << "the hosts query blocks";
      const int fd = ::open(QFile::encodeName(hosts_).constData(), O_WRONLY | O_NONBLOCK);
      ::close(fd);
    }
    // No row shows a telemetry block.
    EXPECT_FALSE(query.get());

    for (int action = 0; action < 3; ++action) {
      errors_.clear();
      // Add, Remove and Restore in turn must each fail with exactly one error naming the file.
      const THostsResult r = action == 0 ? Hosts_AddTelemetryBlock()
                             : action == 1 ? Hosts_RemoveTelemetryBlock()
                                           : Hosts_RestoreBackup();
      // Remove touches only the hosts file.
      if (c.named == backupName && action == 1)
        continue;
      EXPECT_EQ(r, THostsResult::Failed) << action;
      EXPECT_EQ(errors_.size(), 1) << action;
      EXPECT_TRUE(errors_.value(0).contains(c.named)) << action << " " << errors_.value(0).toStdString();
    }
    // No entry in the folder changed its kind, link target or contents.
    EXPECT_EQ(listing(), before);
    EXPECT_EQ(read(secret), secretBytes);
    // The outside hosts file exists only in the folder-link row, where it must keep its copied
    // bytes.
    if (QFile::exists(outside.filePath(QStringLiteral("hosts")))) {
      EXPECT_EQ(read(outside.filePath(QStringLiteral("hosts"))), original);
    }
    QDir().rmdir(etc);
  }
}

// A hosts file past the bound (sparse: no data, as large as it claims) is read by none of the
// routines: the reader says why, the actions fail naming it, and the file stays as it is.
TEST_F(Hosts, AFilePastTheBoundIsRefusedByName) {
  const QString hostsName = QStringLiteral("C:\\Windows\\System32\\drivers\\etc\\hosts");
  // The two sizes are one byte past the bound and 4 GiB (4294967296), a size beyond the 32-bit
  // range.
  for (const qint64 size : {qint64(kHostsMaxBytes + 1), qint64(4) << 30}) {
    SCOPED_TRACE(size);
    QFile::remove(backup_);
    write("127.0.0.1 localhost\r\n");
    // Resize extends the file sparsely, so neither size takes real disk space.
    ASSERT_TRUE(QFile::resize(hosts_, size));
    THostsFileChecker reader;
    EXPECT_FALSE(reader.RELOAD_HOSTFILE());
    EXPECT_TRUE(reader.Entries.empty());
    EXPECT_TRUE(reader.Refusal.contains(QStringLiteral("32 MB"))) << reader.Refusal.toStdString();
    EXPECT_FALSE(Hosts_HasTelemetryBlock());
    for (int action = 0; action < 2; ++action) {
      errors_.clear();
      // Only Add and Remove are run here, and each must fail without making a kept copy.
      const THostsResult r = action == 0 ? Hosts_AddTelemetryBlock() : Hosts_RemoveTelemetryBlock();
      EXPECT_EQ(r, THostsResult::Failed) << action;
      ASSERT_EQ(errors_.size(), 1) << action;
      EXPECT_TRUE(errors_[0].contains(hostsName) && errors_[0].contains(QStringLiteral("32 MB"))) << errors_[0].toStdString();
    }
    EXPECT_EQ(QFileInfo(hosts_).size(), size);
    EXPECT_FALSE(QFile::exists(backup_));
  }
  // At the bound it is read.
  write("127.0.0.1 localhost\r\n");
  // At exactly `kHostsMaxBytes` the file is read, so the bound is inclusive. The localhost line
  // before the zero bytes still counts as the one filter.
  ASSERT_TRUE(QFile::resize(hosts_, kHostsMaxBytes));
  THostsFileChecker reader;
  EXPECT_TRUE(reader.RELOAD_HOSTFILE());
  EXPECT_EQ(reader.count_filter, 1u);
}

}  // namespace
