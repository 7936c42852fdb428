#include "testkit/demo_system.h"

#include "platform/win/machine.h"
#include "platform/win/volume.h"
#include "testkit/hive_builder.h"

#include <QDir>
#include <QDirIterator>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

QString RunTool(const QString& program, const QStringList& args, const QByteArray& input, int* exitCode) {
  QProcess p;
  p.start(program, args);
  p.write(input);
  p.closeWriteChannel();
  p.waitForFinished(30000);
  *exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
  return QString::fromUtf8(p.readAllStandardOutput() + p.readAllStandardError());
}

TEST(DemoSystem, EveryHiveOpensInHivexsh) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  QString error;
  ASSERT_TRUE(testkit::BuildDemoSystem(dir.path(), {}, &error)) << error.toStdString();
  QStringList hives = {testkit::SoftwareHive(dir.path()), testkit::SystemHive(dir.path()),
                       testkit::DefaultHive(dir.path())};
  for (const auto& a : testkit::DemoAccounts()) {
    hives << testkit::UserHive(dir.path(), a.name) << testkit::ClassesHive(dir.path(), a.name);
  }
  for (const QString& hive : hives) {
    int code = 0;
    const QString out = RunTool(QStringLiteral("hivexsh"), {hive}, "ls\nquit\n", &code);
    EXPECT_EQ(code, 0) << hive.toStdString() << ": " << out.toStdString();
  }
  int code = 0;
  const QString name = RunTool(QStringLiteral("hivexget"),
                               {testkit::SystemHive(dir.path()),
                                QStringLiteral("\\ControlSet001\\Control\\ComputerName\\ComputerName"),
                                QStringLiteral("ComputerName")},
                               {}, &code);
  EXPECT_EQ(code, 0);
  EXPECT_EQ(name.trimmed(), QStringLiteral("DESKTOP-QX7DEMO"));
}

// The demo's machine settings, with and without its data drive: C: is the folder with the
// volume serial its prefetch files name, and the layer reports that serial.
TEST(DemoSystem, MachineFileNamesTheDrivesAndTheSerialOfC) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString root = dir.path() + QStringLiteral("/demo"), ini = dir.path() + QStringLiteral("/demo.machine.ini");
  ASSERT_TRUE(QDir().mkpath(root));
  const QByteArray saved = qgetenv(win::kEnvMachineIni);
  for (const QString& image : {QString(), dir.path() + QStringLiteral("/demo-D.img")}) {
    SCOPED_TRACE(image.toStdString());
    ASSERT_TRUE(testkit::WriteDemoMachineFile(ini, root, image));
    qputenv(win::kEnvMachineIni, ini.toUtf8());
    win::MachineSettings m;
    QString error;
    ASSERT_TRUE(win::LoadMachineSettings(&m, &error)) << error.toStdString();
    ASSERT_NE(m.drive(u'C'), nullptr);
    EXPECT_EQ(m.drive(u'C')->hostRoot, root);
    EXPECT_EQ(m.drive(u'C')->serial, testkit::DemoSystemSerial());
    EXPECT_EQ(m.drive(u'D') != nullptr, !image.isEmpty());
    if (const win::DriveMapping* d = m.drive(u'D')) {
      EXPECT_EQ(d->rawImage, image);
      EXPECT_EQ(d->label, QStringLiteral("Data"));
    }
  }
  qputenv(win::kEnvMachineIni, saved);
  if (saved.isEmpty())
    qunsetenv(win::kEnvMachineIni);
  win::SetMachine(testkit::DemoMachineSettings(root));
  DWORD serial = 0;
  EXPECT_TRUE(GetVolumeInformationW(u"C:\\", nullptr, 0, &serial, nullptr, nullptr, nullptr, 0));
  EXPECT_EQ(serial, 0x5A7E0C1Du);
  win::SetMachine({});
}

TEST(DemoSystem, ReleasesDifferInBuildNumberAndWow64) {
  struct Case {
    testkit::DemoOptions options;
    const char* build;
    bool sysWow64;
  };
  const Case cases[] = {{{testkit::WindowsRelease::Win10, true}, "19045", true},
                        {{testkit::WindowsRelease::Win11, true}, "22631", true},
                        {{testkit::WindowsRelease::Win10, false}, "19045", false}};
  for (const Case& c : cases) {
    QTemporaryDir dir;
    ASSERT_TRUE(testkit::BuildDemoSystem(dir.path(), c.options));
    std::uint32_t type = 0;
    QByteArray data;
    ASSERT_TRUE(testkit::ReadHiveValue(testkit::SoftwareHive(dir.path()),
                                       QStringLiteral("Microsoft\\Windows NT\\CurrentVersion"),
                                       QStringLiteral("CurrentBuild"), &type, &data));
    EXPECT_EQ(type, 1u);
    EXPECT_EQ(QString::fromUtf16(reinterpret_cast<const char16_t*>(data.constData())), QLatin1String(c.build));
    EXPECT_EQ(QDir(dir.path() + QStringLiteral("/Windows/SysWOW64")).exists(), c.sysWow64);
  }
}

TEST(HiveBuilder, ValuesOfEveryTypeRoundTrip) {
  QTemporaryDir dir;
  const QString path = dir.path() + QStringLiteral("/hive");
  {
    testkit::HiveBuilder h(path);
    ASSERT_TRUE(h.ok()) << h.error().toStdString();
    EXPECT_TRUE(h.setDword(QStringLiteral("A\\B"), QStringLiteral("d"), 0xFFFFFFFF));
    EXPECT_TRUE(h.setQword(QStringLiteral("A\\B"), QStringLiteral("q"), 0x100000005ULL));
    EXPECT_TRUE(h.setValue(QStringLiteral("A"), QStringLiteral("empty"), 1, {}));
    EXPECT_TRUE(h.setValue(QStringLiteral("A"), QStringLiteral("odd"), 1, QByteArray("abc", 3)));
    EXPECT_TRUE(h.setValue(QStringLiteral("A"), QStringLiteral("type99"), 99, QByteArray("x", 1)));
    EXPECT_TRUE(h.setSz(QStringLiteral("A"), QStringLiteral("C:\\path\\as\\name"), QStringLiteral("v")));
    EXPECT_TRUE(h.setBinary(QStringLiteral("A"), QStringLiteral("big"), QByteArray(8193, '\x7f')));
    ASSERT_TRUE(h.commit());
  }
  struct Case {
    const char* key;
    const char* name;
    std::uint32_t type;
    QByteArray data;
  };
  const Case cases[] = {{"A\\B", "d", 4, testkit::RegDword(0xFFFFFFFF)},
                        {"A\\B", "q", 11, testkit::RegQword(0x100000005ULL)},
                        {"A", "empty", 1, {}},
                        {"A", "odd", 1, QByteArray("abc", 3)},
                        {"A", "type99", 99, QByteArray("x", 1)},
                        {"A", "C:\\path\\as\\name", 1, testkit::RegSz(QStringLiteral("v"))},
                        {"A", "big", 3, QByteArray(8193, '\x7f')}};
  for (const Case& c : cases) {
    std::uint32_t type = 0;
    QByteArray data;
    ASSERT_TRUE(testkit::ReadHiveValue(path, QLatin1String(c.key), QLatin1String(c.name), &type, &data)) << c.name;
    EXPECT_EQ(type, c.type) << c.name;
    EXPECT_EQ(data, c.data) << c.name;
  }
}

}  // namespace
