// The shell link format against a link written by hand (tests/fixtures/lnk): the testkit
// builder writes exactly its bytes and the layer's reader reads the values worked out by hand.
#include "platform/win/shelllink.h"
#include "testkit/hive_check.h"
#include "testkit/lnk_builder.h"
#include "tests/hand_fixture.h"

#include <gtest/gtest.h>

namespace {

QByteArray Fixture(const char* name) { return HandFixture(QStringLiteral("lnk/") + QLatin1String(name)); }

constexpr std::uint64_t k20200101 = 132223104000000000ULL;

TEST(LnkHandFixture, TheBuilderWritesTheHandCheckedBytes) {
  testkit::LnkSpec desc;
  desc.localBasePath = QStringLiteral("C:\\a\\");
  desc.commonPathSuffix = QStringLiteral("b.txt");
  const QByteArray got = testkit::BuildLnk(desc), want = Fixture("local.hex");
  EXPECT_EQ(got, want) << testkit::Diff(got, want);
}

TEST(LnkHandFixture, TheReaderReadsTheHandCheckedValues) {
  const auto link = win::ParseShellLink(Fixture("local.hex"));
  ASSERT_TRUE(link);
  EXPECT_EQ(link->localPath, QStringLiteral("C:\\a\\b.txt"));
  EXPECT_EQ(link->networkPath, QString());
  EXPECT_EQ(link->arguments, QString());
  EXPECT_TRUE(link->idList.isEmpty());
  EXPECT_EQ(link->attributes, 0x20u);
  EXPECT_EQ(link->fileSize, 1234u);
  EXPECT_EQ(link->creationTime, k20200101);
  EXPECT_EQ(link->accessTime, k20200101);
  EXPECT_EQ(link->writeTime, k20200101);
}

}  // namespace
