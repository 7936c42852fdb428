// The program's start in-process: mode of the first argument, the refusals in their order,
// the rights probe, the console user and the start counter.
#include "frame/ProgramStart.h"
#include "frame/Unit1.h"
#include "frame/lib/global.h"
#include "frame/lib/nogui_MultiUser.h"
#include "frame/lib/tosk_apptools2.h"
#include "platform/win/kernel.h"
#include "platform/win/registry.h"
#include "platform/win/winuser.h"
#include "testkit/hive_builder.h"
#include "testkit/system_fixture.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

namespace {

using testkit::DemoMachine;

// The table shows ASCII letters matched in any case, an empty argument and unknown options such as
// -NOVERSION giving StartPage, and other text giving NoPage. The long-s and dotless-i rows stay
// NoPage because only ASCII letters are upper-cased.
TEST(EntryMode, FirstArgumentIsComparedUpperCasedInAsciiOnly) {
  struct Case {
    const char16_t* arg;
    StartMode mode;
  };
  const Case cases[] = {
      {u"", StartMode::StartPage},
      {u"-NOVERSION", StartMode::StartPage},
      {u"-showallproblems", StartMode::StartPage},
      {u"-task", StartMode::Task},
      {u"-TASK", StartMode::Task},
      {u"-save", StartMode::Translator},
      {u"-SAVE", StartMode::Translator},
      {u"-CONTEXTFWRECYCLE", StartMode::WipeRecycleBin},
      {u"-contextfwrecycle", StartMode::WipeRecycleBin},
      {u"-CONTEXTUNDELETERECYCLE", StartMode::UndeleteRecycleBin},
      {u"xyz", StartMode::NoPage},
      {u"-\u017Fave", StartMode::NoPage},  // long s: a full case mapping would make it "-SAVE"
      {u"-ta\u0131k", StartMode::NoPage},  // dotless i
  };
  for (const Case& c : cases)
    EXPECT_EQ(StartModeFromArgument(QString::fromUtf16(c.arg)), c.mode) << QString::fromUtf16(c.arg).toStdString();
}

// One start of the program on a demo system, with its own runtime folder.
class EntryStart : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(m_.ok());
    ASSERT_TRUE(runtime_.ok());
  }

  // outcome stays Started unless the start sets it; adminAsked counts calls to the isUserAdmin
  // hook.
  struct Result {
    StartOutcome outcome = StartOutcome::Started;
    QStringList boxes;  // "caption: text"
    int adminAsked = 0;
    bool window = false;
  };
  // The admin hook is only installed when one is given; otherwise the start uses its own check. A
  // SecondInstance result returns before mainBlock, so there is no window and no message box.
  Result start(const QString& argument, std::function<bool()> admin = {}) {
    Result r;
    ProgramStart::Hooks hooks;
    hooks.messageBox = [&r](const QString& text, const QString& caption) { r.boxes << caption + ": " + text; };
    if (admin)
      hooks.isUserAdmin = [&r, admin] {
        ++r.adminAsked;
        return admin();
      };
    ProgramStart p(hooks);
    r.outcome = p.initialize();
    if (r.outcome == StartOutcome::SecondInstance)
      return r;
    r.outcome = p.mainBlock(argument);
    r.window = p.mainWindow() != nullptr;
    return r;
  }
  // Registry writes are flushed first so HivexGet reads the current hive file. A code of 0 means
  // the value was found; any other code gives "none".
  QString starts() {
    win::RegFlushAll();
    int code = 0;
    const QString v = testkit::HivexGet(m_.software(), QStringLiteral("Velmoran\\Velmoran Quintrel 3\\Stats"),
                                        QStringLiteral("ZV_Starts"), &code);
    return code == 0 ? v : QStringLiteral("none");
  }
  // Open hive handles are closed before HiveBuilder rewrites the software hive, then the reported
  // Windows version is committed.
  void setReportedVersion(DWORD major, DWORD minor) {
    win::RegCloseAll();
    testkit::HiveBuilder h(m_.software());
    const QString cv = QStringLiteral("Microsoft\\Windows NT\\CurrentVersion");
    h.setDword(cv, QStringLiteral("CurrentMajorVersionNumber"), major);
    h.setDword(cv, QStringLiteral("CurrentMinorVersionNumber"), minor);
    ASSERT_TRUE(h.commit());
  }
  void readOnly(const QString& hive) { QFile::setPermissions(hive, QFile::ReadOwner | QFile::ReadGroup); }

  DemoMachine m_;
  testkit::ScopedRuntimeFolder runtime_;
};

// Message boxes are recorded as "caption: text", so every expected box begins with this prefix.
const QString kCaption = QStringLiteral("Velmoran Quintrel 3: ");

// Each normal start counts: one after the first start, three after the -task and -CONTEXTFWRECYCLE
// starts. The -save start returns TranslatorMode and leaves the count at 3.
TEST_F(EntryStart, NormalStartsAreCountedAndLeaveNoProbeBehind) {
  Result r = start(QString());
  EXPECT_EQ(r.outcome, StartOutcome::Started);
  EXPECT_TRUE(r.boxes.isEmpty());
  EXPECT_TRUE(r.window);
  EXPECT_EQ(ConsoleUserSid, testkit::DemoAccounts()[0].sid);
  // The user list is built at start-up from the profile folders, in the listing's order.
  QStringList users;
  for (const testkit::DemoAccount& a : testkit::DemoAccounts())
    users << a.name;
  // The expected list is ordered by case-insensitive comparison of the names.
  std::sort(users.begin(), users.end(), [](const QString& a, const QString& b) { return a.toUpper() < b.toUpper(); });
  EXPECT_EQ(MultiUser_List, users);
  const QString once = starts();
  r = start(QStringLiteral("-task"));
  EXPECT_EQ(r.outcome, StartOutcome::Started);
  r = start(QStringLiteral("-CONTEXTFWRECYCLE"));
  EXPECT_EQ(r.outcome, StartOutcome::Started);
  const QString thrice = starts();
  r = start(QStringLiteral("-save"));
  EXPECT_EQ(r.outcome, StartOutcome::TranslatorMode);
  EXPECT_EQ(starts(), thrice);  // the translator mode does not count
  EXPECT_EQ(once, QStringLiteral("1"));
  EXPECT_EQ(thrice, QStringLiteral("3"));
  EXPECT_FALSE(testkit::HiveValueNames(m_.software(), QStringLiteral("Velmoran\\Velmoran Quintrel 3\\Options"))
                   .contains(QStringLiteral("CheckRights")));
}

TEST_F(EntryStart, RefusalsInTheirOrder) {
  const auto yes = [] { return true; };
  const auto no = [] { return false; };
  // An admin check that throws EOSError is expected to be refused the same way as one that returns
  // false.
  const auto raises = []() -> bool { throw EOSError(ERROR_NO_SUCH_USER, QStringLiteral("no groups")); };

  // Windows older than XP: the administrator test is not even asked.
  setReportedVersion(4, 0);
  // A version of 4.0 is refused before the admin hook is ever called.
  Result r = start(QString(), yes);
  EXPECT_EQ(r.outcome, StartOutcome::RefusedWindowsVersion);
  EXPECT_EQ(r.boxes, QStringList{kCaption + "This software requires Windows XP or higher!"});
  EXPECT_EQ(r.adminAsked, 0);
  EXPECT_FALSE(r.window);

  // XP: the checks pass, but there is no console user to look for.
  setReportedVersion(5, 1);
  // With version 5.1 the start succeeds but no console user is looked up, and the counter reaches
  // 1.
  r = start(QString(), yes);
  EXPECT_EQ(r.outcome, StartOutcome::Started);
  EXPECT_EQ(ConsoleUserSid, QString());
  const QString counted = starts();
  EXPECT_EQ(counted, QStringLiteral("1"));
  // Resets the version to 10.0 so the remaining cases get past the version check.
  setReportedVersion(10, 0);

  const QString notAdmin = kCaption + kRefusalNotAdmin;
  // The comma operator flushes first and then reads the count, so writes still pending from
  // earlier starts are not counted against the loop.
  const unsigned long long commits = (win::RegFlushAll(), win::RegCommitCount());
  for (const auto& admin : {std::function<bool()>(no), std::function<bool()>(raises)}) {
    r = start(QString(), admin);
    EXPECT_EQ(r.outcome, StartOutcome::RefusedNotAdmin);
    EXPECT_EQ(r.boxes, QStringList{notAdmin});
    EXPECT_FALSE(r.window);
  }
  win::RegFlushAll();
  EXPECT_EQ(win::RegCommitCount(), commits);  // the registry was not touched

  // An administrator whose start cannot write the machine's software hive.
  win::RegCloseAll();
  // Once the software hive is read-only, an administrator passes the admin check once and is then
  // refused for lack of rights.
  readOnly(m_.software());
  r = start(QString(), yes);
  EXPECT_EQ(r.outcome, StartOutcome::RefusedNoRights);
  EXPECT_EQ(r.boxes, QStringList{kCaption + kRefusalNoRights});
  EXPECT_EQ(r.adminAsked, 1);

  // The real test: hives nobody may write make nobody an administrator.
  readOnly(m_.system());
  // With no hook the start's own check runs; with both hives read-only it finds no administrator.
  r = start(QString());
  EXPECT_EQ(r.outcome, StartOutcome::RefusedNotAdmin);
  EXPECT_EQ(starts(), counted);  // refusals do not count
}

// The held mutex ends the start at once: no admin check, no box, and no counter written.
TEST_F(EntryStart, AnotherInstanceEndsTheStartAtOnce) {
  HANDLE first = CreateMutexW(nullptr, TRUE, u"Velmoran_QX1");
  ASSERT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SUCCESS));
  Result r = start(QString(), [] { return true; });
  EXPECT_EQ(r.outcome, StartOutcome::SecondInstance);
  EXPECT_EQ(r.adminAsked, 0);
  EXPECT_TRUE(r.boxes.isEmpty());
  CloseHandle(first);
  EXPECT_EQ(starts(), QStringLiteral("none"));
}

// The registered callback notes whether the main form still exists when the thread is joined, then
// stops and joins the worker. Inside the block the mutex already exists, so p holds it. After p is
// destroyed the worker is joined, the form is gone, and creating the mutex succeeds again.
TEST_F(EntryStart, ShutDownJoinsFrameThreadsFirstAndReleasesTheMutexLast) {
  bool windowAliveAtJoin = false;
  std::atomic<bool> stop{false};
  std::thread worker;
  {
    ProgramStart p;
    ASSERT_EQ(p.initialize(), StartOutcome::Started);
    ASSERT_EQ(p.mainBlock(QString()), StartOutcome::Started);
    // The worker only spins until stop is set, so the join in the callback returns once the
    // callback sets it.
    worker = std::thread([&stop] {
      while (!stop)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    });
    Register_FrameThread(&worker, [&] {
      windowAliveAtJoin = Form_ZV7 != nullptr;
      stop = true;
      worker.join();
    });
    HANDLE other = CreateMutexW(nullptr, TRUE, u"Velmoran_QX1");
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
    CloseHandle(other);
  }
  EXPECT_TRUE(windowAliveAtJoin);
  EXPECT_FALSE(worker.joinable());
  EXPECT_EQ(Form_ZV7, nullptr);
  HANDLE next = CreateMutexW(nullptr, TRUE, u"Velmoran_QX1");
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SUCCESS));
  CloseHandle(next);
}

}  // namespace
