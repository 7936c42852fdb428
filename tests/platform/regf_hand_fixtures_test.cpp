// The regf format against files written by hand: the writer writes exactly their bytes, the
// reader reads their values, the log replay gives the hand-worked result.
#include "platform/win/registry_check.h"
#include "platform/win/registry_format.h"
#include "platform/win/registry_hive.h"
#include "platform/win/registry_log.h"
#include "testkit/hive_builder.h"
#include "testkit/hive_check.h"
#include "testkit/hive_writer.h"
#include "tests/hand_fixture.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>


namespace {

namespace regf = win::reg::regf;

QByteArray Fixture(const QString& name) { return HandFixture(QStringLiteral("regf/") + name); }

using testkit::Diff;

QByteArray ReadAll(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

const int kMinors[] = {3, 5};

QString Minimal(int minor) { return QStringLiteral("minimal-1.%1.hex").arg(minor); }

TEST(RegfHandFixtures, TheWriterWritesTheHandCheckedBytes) {
  for (int minor : kMinors) {
    SCOPED_TRACE(minor);
    QTemporaryDir dir;
    const QString path = dir.path() + QStringLiteral("/HAND");
    testkit::HiveWriter w;
    w.setFormat(minor);
    w.setValue(w.root(), QStringLiteral("Answer"), 4, testkit::RegDword(42));
    w.setValue(w.key(QStringLiteral("Sub")), QStringLiteral("Text"), 1, testkit::RegSz(QStringLiteral("Hi")));
    ASSERT_TRUE(w.write(path));
    const QByteArray want = Fixture(Minimal(minor));
    const QByteArray got = ReadAll(path);
    EXPECT_EQ(got, want) << Diff(got, want);
  }
}

TEST(RegfHandFixtures, TheReaderReadsTheHandCheckedValues) {
  EXPECT_EQ(regf::LhHash(QStringLiteral("Sub")), 0x1c866u);
  EXPECT_EQ(regf::LfHint(QStringLiteral("Sub")), 0x00627553u);
  for (int minor : kMinors) {
    SCOPED_TRACE(minor);
    QTemporaryDir dir;
    const QString path = dir.path() + QStringLiteral("/HAND");
    const QByteArray image = Fixture(Minimal(minor));
    {
      QFile f(path);
      ASSERT_TRUE(f.open(QIODevice::WriteOnly) && f.write(image) == image.size());
    }
    EXPECT_EQ(testkit::AllHiveFaults(path), QString());
    QString error;
    auto hive = win::reg::Hive::open(path, &error);
    ASSERT_TRUE(hive) << error.toStdString();
    EXPECT_EQ(hive->formatMinor(), minor);
    EXPECT_TRUE(hive->writable());
    EXPECT_EQ(hive->lastWriteTime(hive->root()), 132223104000000000ULL);
    ASSERT_EQ(hive->values(hive->root()).size(), 1u);
    DWORD type = 0;
    QByteArray data;
    ASSERT_TRUE(hive->readValue(hive->root(), hive->findValue(hive->root(), QStringLiteral("answer")), &type, &data));
    EXPECT_EQ(type, 4u);
    EXPECT_EQ(data, testkit::RegDword(42));
    const win::reg::Node sub = hive->find({QStringLiteral("SUB")});
    ASSERT_TRUE(sub);
    ASSERT_EQ(hive->children(hive->root()).size(), 1u);
    EXPECT_EQ(hive->children(hive->root())[0].name, QStringLiteral("Sub"));
    EXPECT_EQ(hive->className(sub), QString());
    ASSERT_TRUE(hive->readValue(sub, hive->findValue(sub, QStringLiteral("Text")), &type, &data));
    EXPECT_EQ(type, 1u);
    EXPECT_EQ(data, QByteArray("H\0i\0\0\0", 6));
  }
}

TEST(RegfHandFixtures, LogsApplyAsWorkedOutByHand) {
  for (int minor : kMinors) {
    SCOPED_TRACE(minor);
    const QByteArray primary = Fixture(QStringLiteral("dirty-1.%1.hex").arg(minor));
    std::vector<win::reg::HiveLogFile> logs(1);
    logs[0].name = QStringLiteral("HAND.LOG1");
    logs[0].bytes = Fixture(QStringLiteral("dirty-1.%1.LOG1.hex").arg(minor));
    const win::reg::LogRecovery r = win::reg::RecoverFromLogs(primary, logs);
    ASSERT_EQ(r.error, QString());
    const QByteArray want = Fixture(QStringLiteral("recovered-1.%1.hex").arg(minor));
    EXPECT_EQ(r.image, want) << Diff(r.image, want);
    EXPECT_EQ(win::reg::CheckHiveImage(r.image.constData(), r.image.size(), win::reg::HiveCheck::Strict), QString());
  }
}

TEST(RegfHandFixtures, Marvin32GivesThePublishedValues) {
  const struct {
    QByteArray data;
    std::uint64_t seed, hash;
  } cases[] = {
      {QByteArray(), 0x004fb61a001bdbccULL, 0x30ed35c100cd3c7dULL},
      {QByteArray("abc"), 0xd53cd9cecd0893b7ULL, 0x22c74339492769bfULL},
      {QByteArray("abcdefghijklmnopqrstuvwxyz"), 0xddddeeeeffff000ULL, 0xa128eb7e7260aca2ULL},
  };
  for (const auto& c : cases)
    EXPECT_EQ(regf::Marvin32(c.data.constData(), size_t(c.data.size()), c.seed), c.hash) << c.data.toStdString();
}

}  // namespace
