// Real starts of the program: a second start raises the first one's window and ends; the
// refusals of a real start.
#include "frame/Unit1.h"
#include "frame/lib/global.h"
#include "platform/win/kernel.h"
#include "platform/win/registry.h"
#include "platform/win/winuser.h"
#include "testkit/system_fixture.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// The built program under QX_BINARY_DIR; each test starts it as a real separate process.
const QString kProgram = QStringLiteral(QX_BINARY_DIR "/frame/quintrel");

class EntryInstance : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(m_.ok());
    ASSERT_TRUE(runtime_.ok());
    win::RegCloseAll();  // the program changes the hives itself
  }
  // Every process launched by the test is killed and waited on for up to ten seconds, even if an
  // assertion ended the test early.
  void TearDown() override {
    for (QProcess* p : running_) {
      p->kill();
      p->waitForFinished(10000);
      delete p;
    }
  }
  // Points the program at the demo system drive and this test's runtime folder, and uses the
  // offscreen platform. QUINTREL_USER is set only when a user is given.
  QProcessEnvironment env(const QString& processUser = {}) const {
    QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
    e.insert(QStringLiteral("QUINTREL_SYSTEM_DRIVE"), m_.root());
    e.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime_.path());
    e.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    if (!processUser.isEmpty())
      e.insert(QStringLiteral("QUINTREL_USER"), processUser);
    return e;
  }
  // The process is recorded before returning, so TearDown cleans it up even if the caller's
  // assertion fails.
  QProcess* launch(const QProcessEnvironment& e, const QStringList& args = {}) {
    auto* p = new QProcess;
    p->setProcessEnvironment(e);
    p->start(kProgram, args);
    running_ << p;
    return p;
  }
  // Waits for the process while this process keeps handling events.
  static bool finish(QProcess* p, int ms) {
    QElapsedTimer t;
    t.start();
    // Alternates short event handling with short waits, so requests reaching a window in this
    // process are handled while the child runs.
    while (p->state() != QProcess::NotRunning && t.elapsed() < ms) {
      QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
      p->waitForFinished(20);
    }
    return p->state() == QProcess::NotRunning;
  }
  static void pump(int ms) {
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms)
      QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  }
  // The first window creates this socket; its existence is how the tests tell that the first
  // instance's window is up.
  QString socket() const { return runtime_.path() + QStringLiteral("/quintrel/window-TForm_ZV7.sock"); }

  testkit::DemoMachine m_;
  testkit::ScopedRuntimeFolder runtime_;
  QList<QProcess*> running_;
};

// GetLastError reporting ERROR_SUCCESS shows the mutex was newly created here, so the program
// started below meets an instance that already exists. Activating the other widget leaves the
// window minimised and inactive before the second start.
TEST_F(EntryInstance, SecondStartRestoresAndRaisesTheMinimisedFirstWindow) {
  // This test is the first instance: it holds the mutex and shows the main window, minimised.
  HANDLE mutex = CreateMutexW(nullptr, TRUE, u"Velmoran_QX1");
  ASSERT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SUCCESS));
  QWidget other;
  other.show();
  TForm_ZV7 window;
  window.showMinimized();
  other.activateWindow();
  pump(100);
  ASSERT_TRUE(window.isMinimized());

  QProcess* second = launch(env());
  ASSERT_TRUE(finish(second, 60000));
  EXPECT_EQ(second->exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(second->exitCode(), 0);
  pump(300);
  EXPECT_FALSE(window.isMinimized());
  EXPECT_TRUE(window.isVisible());
  EXPECT_EQ(QApplication::activeWindow(), &window);
  // The second start counted nothing and wrote nothing.
  int code = 0;
  // A nonzero return code means the value could not be read (starts() in the start tests reads it
  // the same way). So the second start wrote no start counter.
  testkit::HivexGet(m_.software(), QStringLiteral("Velmoran\\Velmoran Quintrel 3\\Stats"), QStringLiteral("ZV_Starts"),
                    &code);
  EXPECT_NE(code, 0);
  CloseHandle(mutex);
}

TEST_F(EntryInstance, SecondStartBringsAMaximisedWindowBackMaximised) {
  HANDLE mutex = CreateMutexW(nullptr, TRUE, u"Velmoran_QX1");
  ASSERT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SUCCESS));
  struct Case {
    const char* name;
    bool minimiseAfter;   // maximised first, then minimised
  };
  // If the platform does not maximise, GTEST_SKIP ends the whole test, including the second case.
  for (const Case& c : {Case{"maximised", false}, Case{"minimised while maximised", true}}) {
    SCOPED_TRACE(c.name);
    TForm_ZV7 window;
    window.showMaximized();
    pump(100);
    if (!window.isMaximized())
      GTEST_SKIP() << "this platform does not maximise";
    if (c.minimiseAfter)
      window.showMinimized();
    pump(100);
    QProcess* second = launch(env());
    ASSERT_TRUE(finish(second, 60000));
    EXPECT_EQ(second->exitCode(), 0);
    pump(300);
    EXPECT_FALSE(window.isMinimized());
    EXPECT_TRUE(window.isMaximized());
    EXPECT_TRUE(window.isVisible());
  }
  CloseHandle(mutex);
}

TEST_F(EntryInstance, SecondStartOfTheRealProgramEndsWhileTheFirstRuns) {
  QProcess* first = launch(env());
  QElapsedTimer t;
  t.start();
  // Waits until the socket appears, the first process ends, or 60 seconds pass. On failure the
  // first process's stderr is printed.
  while (!QFileInfo::exists(socket()) && first->state() != QProcess::NotRunning && t.elapsed() < 60000)
    first->waitForFinished(50);
  ASSERT_TRUE(QFileInfo::exists(socket())) << first->readAllStandardError().toStdString();
  QProcess* second = launch(env());
  ASSERT_TRUE(finish(second, 60000));
  EXPECT_EQ(second->exitCode(), 0);
  // The first instance keeps running after the second start has ended.
  EXPECT_EQ(first->state(), QProcess::Running);
}

// The mutex is held but no window socket exists. The second start still exits with 0, and no
// socket is ever created.
TEST_F(EntryInstance, SecondStartBeforeTheFirstHasAWindowJustEnds) {
  HANDLE mutex = CreateMutexW(nullptr, TRUE, u"Velmoran_QX1");
  QProcess* second = launch(env());
  ASSERT_TRUE(finish(second, 60000));
  EXPECT_EQ(second->exitCode(), 0);
  EXPECT_FALSE(QFileInfo::exists(socket()));
  CloseHandle(mutex);
}

TEST_F(EntryInstance, RealRefusalsShowTheirTextAndEndTheProcess) {
  struct Case {
    const char* what;
    QString processUser;
    bool readOnlyHives;
    QString text;
  };
  const Case cases[] = {
      {"account unknown to Windows", QStringLiteral("Nobody"), false, QStringLiteral("Please start this software as Administrator.")},
      {"hives nobody may write", QString(), true, QStringLiteral("Please start this software as Administrator.")},
  };
  // In the read-only case, both hives are made read-only before launch. In either case the process
  // must exit with code 1 and print the fixed lead text plus the case's text, never mentioning
  // User Account Control.
  for (const Case& c : cases) {
    if (c.readOnlyHives)
      for (const QString& hive : {m_.software(), m_.system()})
        QFile::setPermissions(hive, QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther);
    QProcess* p = launch(env(c.processUser));
    ASSERT_TRUE(finish(p, 60000)) << c.what;
    EXPECT_EQ(p->exitCode(), 1) << c.what;
    const QString err = QString::fromLocal8Bit(p->readAllStandardError());
    EXPECT_TRUE(err.contains(QStringLiteral("This software requires full administrator-rights! ") + c.text)) << c.what;
    EXPECT_FALSE(err.contains(QStringLiteral("User Account Control"))) << c.what;
  }
}

}  // namespace
