/*
 * Checks how the emulated Windows machine is configured and described. Its settings come from an
 * ini file named by an environment variable, with environment values taking precedence. Validating
 * a system tree gives errors that name the offending path. Windows paths are mapped to host paths
 * and back, and debug output lines are captured. ScopedEnv sets or clears one variable for a scope
 * and restores it afterwards, so these tests leave the process environment as they found it.
 */
#include "platform/win/debugout.h"
#include "platform/win/machine.h"
#include "platform/win/paths.h"
#include "testkit/demo_system.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/mount.h>

namespace {

class ScopedEnv {
 public:
  // Records whether the variable was set and its old value before changing it. A null value unsets
  // the variable, while an empty one sets it to empty.
  ScopedEnv(const char* name, const QString& value) : name_(name), had_(qEnvironmentVariableIsSet(name)),
                                                      old_(qgetenv(name)) {
    if (value.isNull())
      qunsetenv(name);
    else
      qputenv(name, value.toUtf8());
  }
  // Restores the exact prior state: the old value, or no variable at all.
  ~ScopedEnv() {
    if (had_)
      qputenv(name_, old_);
    else
      qunsetenv(name_);
  }

 private:
  // Kept as a pointer. Callers pass constants that outlive the object.
  const char* name_;
  bool had_;
  QByteArray old_;
};

TEST(MachineSettings, EnvironmentAndIniFile) {
  QTemporaryDir dir;
  QDir(dir.path()).mkpath(QStringLiteral("c"));
  QDir(dir.path()).mkpath(QStringLiteral("d"));
  const QString ini = dir.path() + QStringLiteral("/machine.ini");
  QFile f(ini);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  // Drive folders and the image are named relative to the ini file's folder. The checks below
  // expect them resolved against it.
  f.write("[Drives]\nC=c\nD=d\n[Images]\nD=d.img\n[Accounts]\nConsole=Alex\nProcess=Sam\n");
  f.close();
  ScopedEnv e1(win::kEnvMachineIni, ini);
  // A null value unsets the system-drive variable, so the ini decides which drive is the system
  // root.
  ScopedEnv e2(win::kEnvSystemDrive, QString());
  // The console user set in the environment must beat "Alex" in the ini. The process user is
  // unset, so "Sam" from the ini is kept.
  ScopedEnv e3(win::kEnvConsoleUser, QStringLiteral("Kim"));
  ScopedEnv e4(win::kEnvProcessUser, QString());
  win::MachineSettings s;
  QString error;
  ASSERT_TRUE(win::LoadMachineSettings(&s, &error)) << error.toStdString();
  EXPECT_EQ(s.systemRoot(), dir.path() + QStringLiteral("/c"));
  // Drive lookup ignores case: 'd' and 'D' find the same drive.
  ASSERT_NE(s.drive(QLatin1Char('d')), nullptr);
  EXPECT_EQ(s.drive(QLatin1Char('D'))->rawImage, dir.path() + QStringLiteral("/d.img"));
  EXPECT_EQ(s.consoleAccount, QStringLiteral("Kim"));   // the environment wins
  EXPECT_EQ(s.processAccount, QStringLiteral("Sam"));
}

TEST(MachineSettings, BadSettingsNameThePath) {
  QTemporaryDir dir;
  const QString missing = dir.path() + QStringLiteral("/nowhere");
  {
    ScopedEnv e(win::kEnvMachineIni, missing + QStringLiteral(".ini"));
    win::MachineSettings s;
    QString error;
    EXPECT_FALSE(win::LoadMachineSettings(&s, &error));
    EXPECT_TRUE(error.contains(missing + QStringLiteral(".ini")));
  }
  {
    // A folder named as the ini must be reported as a folder, together with the variable that
    // named it.
    ScopedEnv e(win::kEnvMachineIni, dir.path());
    win::MachineSettings s;
    QString error;
    EXPECT_FALSE(win::LoadMachineSettings(&s, &error));
    EXPECT_TRUE(error.contains(dir.path() + QStringLiteral(" (named by"))) << error.toStdString();
    EXPECT_TRUE(error.contains(QLatin1String("is a folder, not a file"))) << error.toStdString();
  }
  struct Case {
    const char* what;
    std::function<void(const QString&)> prepare;
    const char* expect;
  };
  const Case cases[] = {
      {"missing folder", [](const QString&) {}, "does not exist"},
      {"a file",
       [](const QString& r) {
         QFile f(r);
         ASSERT_TRUE(f.open(QIODevice::WriteOnly));
       },
       "is a file, not a folder"},
      {"not windows", [](const QString& r) { QDir().mkpath(r); }, "no Windows system"},
      {"broken hive",
       [](const QString& r) {
         ASSERT_TRUE(testkit::BuildDemoSystem(r));
         QFile h(testkit::SystemHive(r));
         ASSERT_TRUE(h.open(QIODevice::WriteOnly | QIODevice::Truncate));
         h.write("regf but not really");
       },
       "broken"},
  };
  for (const Case& c : cases) {
    // Each case gets its own folder, named after the case with spaces turned into underscores, for
    // example "broken_hive".
    const QString root = dir.path() + QLatin1Char('/') + QString::fromLatin1(c.what).replace(QLatin1Char(' '), QLatin1Char('_'));
    c.prepare(root);
    const QString error = win::ValidateSystemTree(win::MachineForFolder(root));
    EXPECT_TRUE(error.contains(QLatin1String(c.expect))) << c.what << ": " << error.toStdString();
    EXPECT_TRUE(error.contains(root)) << c.what << ": " << error.toStdString();
  }
}

TEST(MachineSettings, ReadOnlyMountIsRefusedNamingThePathAndHowToMountIt) {
  QTemporaryDir dir;
  ASSERT_TRUE(testkit::BuildDemoSystem(dir.path()));
  const QByteArray root = QFile::encodeName(dir.path());
  // The folder is bind-mounted onto itself so that this mount alone can be made read-only. Without
  // privileges the test is skipped.
  if (::mount(root.constData(), root.constData(), nullptr, MS_BIND, nullptr) != 0)
    GTEST_SKIP() << "mounts need privileges this run does not have";
  const bool readOnly = ::mount(nullptr, root.constData(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) == 0;
  // The mount is detached before any assertion, so a failing check cannot leave it in place.
  const QString error = win::ValidateSystemTree(win::MachineForFolder(dir.path()));
  ::umount2(root.constData(), MNT_DETACH);
  ASSERT_TRUE(readOnly);
  EXPECT_TRUE(error.contains(QLatin1String("read-only mount"))) << error.toStdString();
  EXPECT_TRUE(error.contains(dir.path())) << error.toStdString();
  EXPECT_TRUE(error.contains(QLatin1String("remount,rw"))) << error.toStdString();
}

TEST(MachineSettings, DemoSystemIsValid) {
  QTemporaryDir dir;
  ASSERT_TRUE(testkit::BuildDemoSystem(dir.path()));
  EXPECT_EQ(win::ValidateSystemTree(win::MachineForFolder(dir.path())), QString());
}

// Existing components are matched without regard to case and reported in their host spelling. A
// last component that does not exist keeps the case it was given.
TEST(Paths, WindowsPathsResolveWithoutRegardToCase) {
  QTemporaryDir dir;
  QDir(dir.path()).mkpath(QStringLiteral("Users/Alex/AppData"));
  win::SetMachine(win::MachineForFolder(dir.path()));
  EXPECT_EQ(win::HostPathFromWindows(QStringLiteral("c:\\USERS\\alex\\appdata")),
            dir.path() + QStringLiteral("/Users/Alex/AppData"));
  EXPECT_EQ(win::HostPathFromWindows(QStringLiteral("C:\\Users\\Alex\\new.txt")),
            dir.path() + QStringLiteral("/Users/Alex/new.txt"));
  // ".." cannot climb above the drive root, so this ends at the root's etc. An unknown drive
  // letter or a relative path gives an empty result.
  EXPECT_EQ(win::HostPathFromWindows(QStringLiteral("C:\\..\\..\\etc")), dir.path() + QStringLiteral("/etc"));
  EXPECT_EQ(win::HostPathFromWindows(QStringLiteral("Q:\\x")), QString());
  EXPECT_EQ(win::HostPathFromWindows(QStringLiteral("relative\\x")), QString());
  EXPECT_EQ(win::WindowsPathFromHost(dir.path() + QStringLiteral("/Users/Alex")), QStringLiteral("C:\\Users\\Alex"));
  // Clears the machine so later tests do not resolve paths into this temporary folder.
  win::SetMachine({});
}

// Lines from OutputDebugStringW and from DebugLine are collected in the order they were written,
// while the capture exists.
TEST(DebugOutput, CaptureSeesLines) {
  win::DebugCapture capture;
  OutputDebugStringW(u"***Something failed");
  win::DebugLine(QStringLiteral("x took 5"));
  EXPECT_EQ(capture.lines(), (QStringList{QStringLiteral("***Something failed"), QStringLiteral("x took 5")}));
}

}  // namespace
