// The prefetch and DestList formats against streams written by hand (tests/fixtures): the
// testkit builders write exactly their bytes and the parsers read the values worked out by
// hand, so a misreading shared by builder and parser cannot pass.
#include "windows/nogui_Activity_prefetch.h"
#include "windows/nogui_JumpLists_destlist.h"

#include "platform/win/ntcompress.h"
#include "testkit/compound_file.h"
#include "testkit/hive_check.h"
#include "testkit/prefetch_builder.h"
#include "tests/hand_fixture.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

QByteArray Fixture(const char* name) { return HandFixture(QLatin1String(name)); }

constexpr std::int64_t k20240301_1115 = 133537653000000000;
constexpr std::int64_t k20240301_0915 = 133537581000000000;
constexpr std::int64_t k20231224_1830 = 133479162000000000;
constexpr std::int64_t k20240302_0800 = 133538400000000000;

const QString kAExe = QStringLiteral("\\VOLUME{01d8a1b2c3d4e5f6-a1b2c3d4}\\A.EXE");

const struct {
  const char* file;
  bool longInformation;
} kPrefetch[] = {{"prefetch/v30.hex", false}, {"prefetch/v30-long.hex", true}};

TEST(FormatHandFixtures, ThePrefetchBuilderWritesTheHandCheckedBytes) {
  for (const auto& c : kPrefetch) {
    SCOPED_TRACE(c.file);
    testkit::PrefetchSpec desc;
    desc.version = 30;
    desc.executable = QStringLiteral("A.EXE");
    desc.hash = 0xDEADBEEF;
    desc.files = {kAExe};
    desc.runTimes = {k20240301_1115, k20240301_0915};
    desc.runCount = 5;
    desc.longInformation = c.longInformation;
    const QByteArray got = testkit::BuildPrefetchRecord(desc), want = Fixture(c.file);
    EXPECT_EQ(got, want) << testkit::Diff(got, want);
  }
}

TEST(FormatHandFixtures, ThePrefetchParserReadsTheHandCheckedValues) {
  ULONG workSpaceSize = 0, fragment = 0;
  ASSERT_EQ(RtlGetCompressionWorkSpaceSize(COMPRESSION_FORMAT_XPRESS_HUFF, &workSpaceSize, &fragment), STATUS_SUCCESS);
  std::vector<unsigned char> workSpace(std::max<ULONG>(workSpaceSize, 1));
  for (const auto& c : kPrefetch) {
    SCOPED_TRACE(c.file);
    const QByteArray record = Fixture(c.file);
    TPrefetchRecord plain, packed;
    ASSERT_EQ(Parse_PrefetchRecord(record, plain), TPrefetchResult::Ok);
    ASSERT_EQ(Parse_PrefetchFile(testkit::CompressPrefetch(record), workSpace.data(), packed), TPrefetchResult::Ok);
    for (const TPrefetchRecord* r : {&plain, &packed}) {
      EXPECT_EQ(r->Version, 30u);
      EXPECT_EQ(r->Executable, QStringLiteral("A.EXE"));
      EXPECT_EQ(r->FullPath, kAExe);
      EXPECT_EQ(r->RunCount, 5);
      EXPECT_EQ(r->RunTimes[0], k20240301_1115);
      EXPECT_EQ(r->RunTimes[1], k20240301_0915);
      EXPECT_EQ(r->RunTimes[2], 0);
    }
  }
}

// A container written by hand around v30.hex: the decoder gives back exactly its bytes and the
// parser its values.
TEST(FormatHandFixtures, TheCompressedPrefetchContainerReadsAsItsRecord) {
  const QByteArray file = Fixture("prefetch/v30.mam.hex"), record = Fixture("prefetch/v30.hex");
  ULONG workSpaceSize = 0, fragment = 0;
  ASSERT_EQ(RtlGetCompressionWorkSpaceSize(COMPRESSION_FORMAT_XPRESS_HUFF, &workSpaceSize, &fragment), STATUS_SUCCESS);
  std::vector<unsigned char> workSpace(std::max<ULONG>(workSpaceSize, 1));
  QByteArray in = file.mid(8), out(record.size(), '\0');
  ULONG final = 0;
  ASSERT_EQ(RtlDecompressBufferEx(COMPRESSION_FORMAT_XPRESS_HUFF, reinterpret_cast<PUCHAR>(out.data()), ULONG(out.size()),
                                  reinterpret_cast<PUCHAR>(in.data()), ULONG(in.size()), &final, workSpace.data()),
            STATUS_SUCCESS);
  EXPECT_EQ(final, ULONG(record.size()));
  EXPECT_EQ(out, record) << testkit::Diff(out, record);
  TPrefetchRecord r;
  std::uint32_t finalSize = 0;
  ASSERT_EQ(Parse_PrefetchFile(file, workSpace.data(), r, &finalSize), TPrefetchResult::Ok);
  EXPECT_EQ(finalSize, 582u);
  EXPECT_EQ(r.Executable, QStringLiteral("A.EXE"));
  EXPECT_EQ(r.FullPath, kAExe);
  EXPECT_EQ(r.RunCount, 5);
  EXPECT_EQ(r.RunTimes[0], k20240301_1115);
  EXPECT_EQ(r.RunTimes[1], k20240301_0915);
}

TEST(FormatHandFixtures, TheDestListBuilderWritesTheHandCheckedBytes) {
  testkit::DestListEntry a{QStringLiteral("C:\\a.txt"), std::uint64_t(k20240301_1115), 3};
  testkit::DestListEntry b{QStringLiteral("D:\\b"), std::uint64_t(k20231224_1830), 7};
  testkit::DestListEntry x{QStringLiteral("C:\\x.doc"), std::uint64_t(k20240302_0800)};
  x.floatCount = 2.5f;
  const struct {
    const char* file;
    std::uint32_t version;
    QList<testkit::DestListEntry> entries;
  } cases[] = {{"destlist/v4.hex", 4, {a, b}}, {"destlist/v1.hex", 1, {x}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    const QByteArray got = testkit::BuildDestList(c.version, c.entries), want = Fixture(c.file);
    EXPECT_EQ(got, want) << testkit::Diff(got, want);
  }
}

TEST(FormatHandFixtures, TheDestListParserReadsTheHandCheckedValues) {
  const struct {
    const char* file;
    std::vector<TDestListEntry> want;
  } cases[] = {
      {"destlist/v4.hex",
       {{QStringLiteral("C:\\a.txt"), 3, std::uint64_t(k20240301_1115)},
        {QStringLiteral("D:\\b"), 7, std::uint64_t(k20231224_1830)}}},
      {"destlist/v1.hex", {{QStringLiteral("C:\\x.doc"), 2, std::uint64_t(k20240302_0800)}}},   // 2.5 to even
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    const std::vector<TDestListEntry> got = ParseDestList(Fixture(c.file));
    ASSERT_EQ(got.size(), c.want.size());
    for (std::size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i].Path, c.want[i].Path) << i;
      EXPECT_EQ(got[i].AccessCount, c.want[i].AccessCount) << i;
      EXPECT_EQ(got[i].LastAccess, c.want[i].LastAccess) << i;
    }
  }
}

}  // namespace
