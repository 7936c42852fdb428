#include "platform/win/machine.h"
#include "platform/win/registry.h"
#include "platform/win/registry_hive.h"
#include "platform/win/test_hooks.h"
#include "testkit/hive_builder.h"
#include "testkit/hive_check.h"
#include "testkit/hive_writer.h"
#include "testkit/registry_fixture.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QThread>

#include <gtest/gtest.h>

#include <string>

namespace {

constexpr const char* kChildMode = "QX_REGISTRY_CHILD";
constexpr const char* kChildRoot = "QX_REGISTRY_ROOT";
const QString kVendor = QStringLiteral("Velmoran");

std::uint64_t FileTimeNow() {
  return std::uint64_t(win::FileTimeTicksFromUnixMs(QDateTime::currentMSecsSinceEpoch()));
}

std::uint64_t Ticks(const FILETIME& ft) { return std::uint64_t(win::FileTimeToInt(ft)); }

LSTATUS SetDword64(const char16_t* key, const char16_t* name, DWORD v) {
  HKEY h = nullptr;
  LSTATUS st = RegCreateKeyExW(HKEY_LOCAL_MACHINE, key, 0, nullptr, 0, KEY_ALL_ACCESS | KEY_WOW64_64KEY, nullptr, &h, nullptr);
  if (st != ERROR_SUCCESS)
    return st;
  st = RegSetValueExW(h, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&v), sizeof v);
  RegCloseKey(h);
  return st;
}

std::uint64_t KeyTime(const char16_t* key) {
  HKEY h = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, key, 0, KEY_READ | KEY_WOW64_64KEY, &h) != ERROR_SUCCESS)
    return 0;
  FILETIME ft;
  const LSTATUS st =
      RegQueryInfoKeyW(h, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &ft);
  RegCloseKey(h);
  return st == ERROR_SUCCESS ? Ticks(ft) : 0;
}

// The same test program, run as a second process on the same system tree.
QProcess* StartChild(const QString& mode, const QString& root) {
  auto* p = new QProcess;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QLatin1String(kChildMode), mode);
  env.insert(QLatin1String(kChildRoot), root);
  env.insert(QStringLiteral("ASAN_OPTIONS"), QStringLiteral("detect_leaks=0"));
  p->setProcessEnvironment(env);
  p->setProcessChannelMode(QProcess::ForwardedErrorChannel);
  p->start(QCoreApplication::applicationFilePath(), {QStringLiteral("--gtest_filter=RegistryChild.Run")});
  return p;
}

TEST(RegistryChild, Run) {
  const QString mode = qEnvironmentVariable(kChildMode);
  if (mode.isEmpty())
    GTEST_SKIP() << "runs only as the second process of the durability tests";
  win::SetMachine(win::MachineForFolder(qEnvironmentVariable(kChildRoot), {}, QStringLiteral("Alex")));
  if (mode == QStringLiteral("loop")) {
    // Commit after commit until killed, counting on from the last committed generation; each
    // written whole, as the parent watches for the whole write's temporary file (the in-place
    // write is stopped at each of its steps in registry_inplace_test).
    win::reg::SetInPlaceHiveCommitForTests(false);
    DWORD gen = 0, size = sizeof gen;
    HKEY h = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Velmoran", 0, KEY_READ | KEY_WOW64_64KEY, &h) == ERROR_SUCCESS) {
      RegQueryValueExW(h, u"Gen", nullptr, nullptr, reinterpret_cast<BYTE*>(&gen), &size);
      RegCloseKey(h);
    }
    for (++gen;; ++gen) {
      SetDword64(u"SOFTWARE\\Velmoran", u"Gen", gen);
      win::RegFlushAll();
    }
  }
  if (mode == QStringLiteral("grow")) {
    // Commit after commit in place until killed, each adding the next of V1, V2, ...
    const QStringList have = testkit::HiveValueNames(testkit::SoftwareHive(qEnvironmentVariable(kChildRoot)),
                                                     QStringLiteral("Velmoran\\Grow"));
    for (int n = int(have.size()) + 1;; ++n) {
      HKEY h = nullptr;
      RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Velmoran\\Grow", 0, nullptr, 0, KEY_ALL_ACCESS | KEY_WOW64_64KEY,
                      nullptr, &h, nullptr);
      const QByteArray data(300, char(n));
      RegSetValueExW(h, W(QStringLiteral("V%1").arg(n)), 0, REG_BINARY, reinterpret_cast<const BYTE*>(data.constData()),
                     DWORD(data.size()));
      RegCloseKey(h);
      win::RegFlushAll();
    }
  }
  ASSERT_EQ(SetDword64(u"SOFTWARE\\Velmoran", u"Child", 1), ERROR_SUCCESS);
  ASSERT_TRUE(win::RegFlushAll());
}

TEST(RegistryDurability, ChangesReachTheFileWithinASecondUnasked) {
  testkit::DemoMachine m;
  const unsigned long long before = win::RegCommitCount();
  ASSERT_EQ(SetDword64(u"SOFTWARE\\Velmoran", u"Lazy", 7), ERROR_SUCCESS);
  QElapsedTimer timer;
  timer.start();
  QByteArray data;
  while (timer.elapsed() < 10000 &&
         !testkit::ReadHiveValue(m.software(), kVendor, QStringLiteral("Lazy"), nullptr, &data))
    QThread::msleep(20);
  EXPECT_EQ(data, testkit::RegDword(7));
  EXPECT_LT(timer.elapsed(), 3000);   // committed about 250 ms after the change; slack for a busy machine
  EXPECT_GT(win::RegCommitCount(), before);
}

TEST(RegistryDurability, KillDuringCommitLeavesOldOrNewHive) {
  testkit::DemoMachine m;
  {
    // A few megabytes, so that a commit takes long enough to be interrupted.
    testkit::HiveWriter w;
    w.setValue(w.key(QStringLiteral("Microsoft\\Windows NT\\CurrentVersion")), QStringLiteral("CurrentBuild"), REG_SZ,
               testkit::RegSz(QStringLiteral("19045")));
    for (int k = 0; k < 60; ++k)
      for (int v = 0; v < 8; ++v)
        w.setValue(w.key(QStringLiteral("Filler\\K%1").arg(k)), QStringLiteral("V%1").arg(v), REG_BINARY,
                   QByteArray(8192, char('a' + v)));
    ASSERT_TRUE(w.write(m.software()));
  }
  win::RegCloseAll();
  const QString temp = m.software() + QStringLiteral(".qxnew");
  int caughtMidCommit = 0;
  DWORD lastGen = 0;
  for (int round = 0; round < 10; ++round) {
    std::unique_ptr<QProcess> child(StartChild(QStringLiteral("loop"), m.root()));
    ASSERT_TRUE(child->waitForStarted(10000));
    // Let it get going, then kill it at some moment of its loop.
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < 20000 && !QFileInfo::exists(temp))
      QThread::msleep(1);
    // Every other round kills the child the moment its commit has begun, so that some round is
    // sure to catch it mid-commit however fast the machine is.
    if (round % 2 == 1)
      QThread::msleep(QRandomGenerator::global()->bounded(1, 60));
    child->kill();
    child->waitForFinished(10000);
    if (QFileInfo::exists(temp))
      ++caughtMidCommit;
    std::uint32_t type = 0;
    QByteArray gen;
    ASSERT_TRUE(testkit::HiveKeyExists(m.software(), QStringLiteral("Microsoft\\Windows NT\\CurrentVersion"))) << round;
    ASSERT_EQ(testkit::HiveFaults(m.software()), QString()) << round;
    if (testkit::ReadHiveValue(m.software(), kVendor, QStringLiteral("Gen"), &type, &gen)) {
      ASSERT_EQ(type, REG_DWORD);
      ASSERT_EQ(gen.size(), 4);
      DWORD g = 0;
      std::memcpy(&g, gen.constData(), 4);
      EXPECT_GE(g, lastGen);
      lastGen = g;
    }
    for (int k = 0; k < 60; k += 7) {
      QByteArray data;
      ASSERT_TRUE(testkit::ReadHiveValue(m.software(), QStringLiteral("Filler\\K%1").arg(k), QStringLiteral("V3"), nullptr, &data));
      ASSERT_EQ(data, QByteArray(8192, 'd'));
    }
  }
  EXPECT_GT(caughtMidCommit, 0);
  // A left-over temporary file does not stop the next commit.
  ASSERT_EQ(SetDword64(u"SOFTWARE\\Velmoran", u"After", 1), ERROR_SUCCESS);
  ASSERT_TRUE(win::RegFlushAll());
  EXPECT_TRUE(testkit::ReadHiveValue(m.software(), kVendor, QStringLiteral("After"), nullptr, nullptr));
  EXPECT_FALSE(QFileInfo::exists(temp));
  EXPECT_EQ(testkit::AllHiveFaults(m.software()), QString());
}

// Killed at any moment of its in-place commits, the process leaves a hive that, opened again,
// holds every value it committed, in order, and follows every rule.
TEST(RegistryDurability, KillDuringInPlaceCommitLeavesOldOrNewHiveAfterItsLog) {
  testkit::DemoMachine m;
  win::RegCloseAll();
  const QString log1 = m.software() + QStringLiteral(".LOG1");
  int leftDirty = 0, before = 0;
  // Eight kills at least, and on until more than eight values have been committed: on a loaded
  // machine a child may get only one commit done before its kill.
  for (int round = 0; round < 8 || (before <= 8 && round < 40); ++round) {
    auto logBytes = [&] {
      QFile f(log1);
      return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    };
    const QByteArray logBefore = logBytes();
    std::unique_ptr<QProcess> child(StartChild(QStringLiteral("grow"), m.root()));
    ASSERT_TRUE(child->waitForStarted(10000));
    // Once its first commit has written the log, the child is killed a moment later.
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < 20000 && logBytes() == logBefore)
      QThread::msleep(1);
    QThread::msleep(QRandomGenerator::global()->bounded(1, 80));
    child->kill();
    child->waitForFinished(10000);
    const QByteArray base = [&] {
      QFile f(m.software());
      return f.open(QIODevice::ReadOnly) ? f.read(512) : QByteArray();
    }();
    ASSERT_EQ(base.size(), 512);
    leftDirty += base.mid(4, 4) != base.mid(8, 4);
    // Opening it brings it up to date from its log when the kill came mid-write.
    QString error;
    ASSERT_TRUE(win::reg::Hive::open(m.software(), &error)) << error.toStdString();
    ASSERT_EQ(testkit::AllHiveFaults(m.software()), QString()) << round;
    const QStringList names = testkit::HiveValueNames(m.software(), QStringLiteral("Velmoran\\Grow"));
    ASSERT_GE(int(names.size()), before) << round;
    for (int n = 1; n <= int(names.size()); ++n) {
      QByteArray data;
      ASSERT_TRUE(testkit::ReadHiveValue(m.software(), QStringLiteral("Velmoran\\Grow"), QStringLiteral("V%1").arg(n), nullptr,
                                         &data))
          << round << " V" << n;
      ASSERT_EQ(data, QByteArray(300, char(n)));
    }
    before = int(names.size());
  }
  EXPECT_GT(before, 8);
  RecordProperty("left_mid_write", leftDirty);
}

TEST(RegistryDurability, TwoProcessesKeepEachOthersChanges) {
  testkit::DemoMachine m;
  // Loaded here before the other process writes, changed here after it committed.
  ASSERT_EQ(SetDword64(u"SOFTWARE\\Velmoran", u"Early", 1), ERROR_SUCCESS);
  ASSERT_TRUE(win::RegFlushAll());
  std::unique_ptr<QProcess> child(StartChild(QStringLiteral("write"), m.root()));
  ASSERT_TRUE(child->waitForFinished(60000));
  ASSERT_EQ(child->exitCode(), 0);
  ASSERT_EQ(SetDword64(u"SOFTWARE\\Velmoran", u"Parent", 1), ERROR_SUCCESS);
  ASSERT_TRUE(win::RegFlushAll());
  for (const char* name : {"Early", "Child", "Parent"})
    EXPECT_TRUE(testkit::ReadHiveValue(m.software(), kVendor, QLatin1String(name), nullptr, nullptr)) << name;
  // An unchanged hive picks up the other process's commit by itself.
  HKEY h = nullptr;
  QThread::msleep(300);
  ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Velmoran", 0, KEY_READ | KEY_WOW64_64KEY, &h), ERROR_SUCCESS);
  EXPECT_EQ(RegQueryValueExW(h, u"Child", nullptr, nullptr, nullptr, nullptr), ERROR_SUCCESS);
  RegCloseKey(h);
}

TEST(RegistryDurability, LastWriteTimesMoveAndReachTheFile) {
  testkit::DemoMachine m;
  const std::uint64_t old = 132223104000000000ULL;   // 2020-01-01
  const std::uint64_t start = FileTimeNow() - 20000000ULL;
  ASSERT_EQ(SetDword64(u"SOFTWARE\\Velmoran\\Times\\Leaf", u"v", 1), ERROR_SUCCESS);
  const std::uint64_t leaf = KeyTime(u"SOFTWARE\\Velmoran\\Times\\Leaf");
  EXPECT_GE(leaf, start);
  EXPECT_GE(KeyTime(u"SOFTWARE\\Velmoran\\Times"), start);   // a new subkey moves its parent

  const FILETIME ft = win::FileTimeFromInt(std::int64_t(old));
  struct Case {
    const char* what;
    const char16_t* timed;
    std::function<LSTATUS()> change;
  };
  const Case cases[] = {
      {"value set", u"SOFTWARE\\Velmoran\\Times\\Leaf", [] { return SetDword64(u"SOFTWARE\\Velmoran\\Times\\Leaf", u"w", 2); }},
      {"value deleted", u"SOFTWARE\\Velmoran\\Times\\Leaf",
       [] {
         HKEY h = nullptr;
         RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Velmoran\\Times\\Leaf", 0, KEY_ALL_ACCESS | KEY_WOW64_64KEY, &h);
         const LSTATUS st = RegDeleteValueW(h, u"w");
         RegCloseKey(h);
         return st;
       }},
      {"subkey deleted", u"SOFTWARE\\Velmoran\\Times",
       [] {
         SetDword64(u"SOFTWARE\\Velmoran\\Times\\Gone", u"v", 1);
         win::RegSetKeyLastWriteTime(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Velmoran\\Times", KEY_WOW64_64KEY,
                                     FILETIME{DWORD(132223104000000000ULL), DWORD(132223104000000000ULL >> 32)});
         return RegDeleteKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Velmoran\\Times\\Gone", KEY_WOW64_64KEY, 0);
       }},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(win::RegSetKeyLastWriteTime(HKEY_LOCAL_MACHINE, c.timed, KEY_WOW64_64KEY, ft), ERROR_SUCCESS);
    ASSERT_EQ(KeyTime(c.timed), old);
    ASSERT_EQ(c.change(), ERROR_SUCCESS) << c.what;
    EXPECT_GE(KeyTime(c.timed), start) << c.what;
  }
  ASSERT_EQ(win::RegSetKeyLastWriteTime(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Velmoran\\Times\\Leaf", KEY_WOW64_64KEY, ft),
            ERROR_SUCCESS);
  ASSERT_TRUE(win::RegFlushAll());
  EXPECT_EQ(testkit::HiveKeyTime(m.software(), QStringLiteral("Velmoran\\Times\\Leaf")), old);
  EXPECT_GE(testkit::HiveKeyTime(m.software(), QStringLiteral("Velmoran\\Times")).value_or(0), start);
  // A hive reopened from the file gives the same times.
  win::RegCloseAll();
  EXPECT_EQ(KeyTime(u"SOFTWARE\\Velmoran\\Times\\Leaf"), old);
  int code = 0;
  EXPECT_EQ(testkit::HivexGet(m.software(), QStringLiteral("Velmoran\\Times\\Leaf"), QStringLiteral("v"), &code),
            QStringLiteral("1"));
}

}  // namespace
