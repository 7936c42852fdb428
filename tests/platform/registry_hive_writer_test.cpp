#include "platform/win/machine.h"
#include "platform/win/registry.h"
#include "testkit/hive_builder.h"
#include "testkit/hive_check.h"
#include "testkit/hive_writer.h"
#include "testkit/registry_fixture.h"

#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

TEST(RegistryHiveWriter, WrittenHivesOpenInHivexWithEveryValue) {
  QTemporaryDir dir;
  const QString path = dir.path() + QStringLiteral("/BIG");
  testkit::HiveWriter w;
  for (const testkit::TypedValue& v : testkit::TypeFixtureValues())
    w.setValue(w.key(QStringLiteral("Types")), QString::fromLatin1(v.name), v.type, v.data);
  testkit::HiveWriter::Key* many = w.key(QStringLiteral("Many"));
  for (int i = 0; i < 2500; ++i)   // more than one subkey leaf
    w.setValue(w.key(QStringLiteral("K%1").arg(i, 4, 10, QLatin1Char('0')), many), QStringLiteral("n"), 4,
               testkit::RegDword(std::uint32_t(i)));
  w.setValue(w.key(QStringLiteral("Schön\\Ünïcode€")), QStringLiteral("wert€"), 1, testkit::RegSz(QStringLiteral("ä")));
  w.setLastWriteTime(w.key(QStringLiteral("Types")), 133000000000000000ULL);
  ASSERT_TRUE(w.write(path));
  EXPECT_EQ(testkit::AllHiveFaults(path), QString());

  QProcess sh;
  sh.start(QStringLiteral("hivexsh"), {path});
  sh.write("cd Many\\K2499\nlsval\nquit\n");
  sh.closeWriteChannel();
  ASSERT_TRUE(sh.waitForFinished(30000));
  EXPECT_EQ(sh.exitCode(), 0) << sh.readAllStandardError().toStdString();
  EXPECT_TRUE(QString::fromUtf8(sh.readAllStandardOutput()).contains(QStringLiteral("dword:000009c3")));

  for (const testkit::TypedValue& v : testkit::TypeFixtureValues()) {
    std::uint32_t type = 0;
    QByteArray data;
    ASSERT_TRUE(testkit::ReadHiveValue(path, QStringLiteral("Types"), QString::fromLatin1(v.name), &type, &data)) << v.name;
    EXPECT_EQ(type, v.type) << v.name;
    EXPECT_EQ(data, v.data) << v.name;
  }
  EXPECT_EQ(testkit::HiveSubKeys(path, QStringLiteral("Many")).size(), 2500);
  EXPECT_EQ(testkit::HiveKeyTime(path, QStringLiteral("Types")), 133000000000000000ULL);
  QByteArray data;
  EXPECT_TRUE(testkit::ReadHiveValue(path, QStringLiteral("Schön\\Ünïcode€"), QStringLiteral("wert€"), nullptr, &data));
  EXPECT_EQ(data, testkit::RegSz(QStringLiteral("ä")));

  // The registry layer changes such a hive like any other.
  testkit::HiveBuilder check(path);
  ASSERT_TRUE(check.ok());
  EXPECT_TRUE(check.setDword(QStringLiteral("Many\\K0042"), QStringLiteral("m"), 1));
  EXPECT_TRUE(check.commit());
  EXPECT_EQ(testkit::AllHiveFaults(path), QString());
}

}  // namespace
