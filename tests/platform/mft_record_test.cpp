// The MFT record reader against records written by hand (tests/fixtures/ntfs), and byte edits of
// them as a damaged or crafted disk would hold them.
#include "platform/volume/mft_record.h"
#include "tests/hand_fixture.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

constexpr std::uint64_t k20200101 = 132223104000000000ULL;
constexpr std::uint32_t kCluster = 4096;

QByteArray Fixture(const char* name) { return HandFixture(QStringLiteral("ntfs/") + QLatin1String(name)); }

ntfs::MftParse Parse(QByteArray bytes, ntfs::MftRecord* out) {
  return ntfs::ParseMftRecord(reinterpret_cast<std::uint8_t*>(bytes.data()), std::uint32_t(bytes.size()),
                              kCluster, out);
}

TEST(MftRecordHandFixture, DeletedFileFieldByField) {
  const QByteArray bytes = Fixture("deleted-file.hex");
  ASSERT_EQ(bytes.size(), 1024);
  const ntfs::MftHeaderFlags h =
      ntfs::PeekMftHeader(reinterpret_cast<const std::uint8_t*>(bytes.constData()), 1024);
  EXPECT_TRUE(h.file);
  EXPECT_FALSE(h.inUse);
  EXPECT_FALSE(h.folder);
  ntfs::MftRecord r;
  ASSERT_EQ(Parse(bytes, &r), ntfs::MftParse::Record);
  EXPECT_FALSE(r.inUse);
  EXPECT_EQ(r.sequence, 7);
  EXPECT_EQ(r.baseRecord, 0u);
  EXPECT_EQ(r.attributes, 0x20u);
  EXPECT_EQ(r.created, k20200101);
  EXPECT_EQ(r.modified, k20200101 + 10000000);
  EXPECT_EQ(r.accessed, k20200101 + 20000000);
  EXPECT_FALSE(r.hasFolderIndex);
  const std::uint64_t root = 5 | std::uint64_t(5) << 48;
  ASSERT_EQ(r.names.size(), 2u);
  EXPECT_EQ(r.names[0].space, 2);
  EXPECT_EQ(r.names[0].name, QStringLiteral("QUARTE~1.TXT"));
  EXPECT_EQ(r.names[0].parent, root);
  EXPECT_EQ(r.names[1].space, 1);
  EXPECT_EQ(r.names[1].name, QStringLiteral("Quarterly report for Anna Q3.txt"));
  EXPECT_EQ(r.names[1].parent, root);
  ASSERT_EQ(r.data.size(), 2u);
  EXPECT_EQ(r.data[0].name, QString());
  EXPECT_FALSE(r.data[0].resident);
  EXPECT_EQ(r.data[0].size, 20000u);
  // The second run lies 0x20 clusters before the first; the run list's end crosses the first
  // sector's end, which the update sequence restores.
  ASSERT_EQ(r.data[0].extents.size(), 3u);
  EXPECT_EQ(r.data[0].extents[0].offset, 0x100u * kCluster);
  EXPECT_EQ(r.data[0].extents[0].length, 3u * kCluster);
  EXPECT_EQ(r.data[0].extents[1].offset, 0xE0u * kCluster);
  EXPECT_EQ(r.data[0].extents[1].length, 2u * kCluster);
  EXPECT_FALSE(r.data[0].extents[1].sparse);
  EXPECT_TRUE(r.data[0].extents[2].sparse);
  EXPECT_EQ(r.data[0].extents[2].length, kCluster);
  EXPECT_EQ(r.data[1].name, QStringLiteral("Zone.Identifier"));
  EXPECT_TRUE(r.data[1].resident);
  EXPECT_EQ(r.data[1].size, 26u);
}

TEST(MftRecordHandFixture, DeletedFolderFieldByField) {
  const QByteArray bytes = Fixture("deleted-folder.hex");
  const ntfs::MftHeaderFlags h =
      ntfs::PeekMftHeader(reinterpret_cast<const std::uint8_t*>(bytes.constData()), 1024);
  EXPECT_TRUE(h.file && h.folder && !h.inUse);
  ntfs::MftRecord r;
  ASSERT_EQ(Parse(bytes, &r), ntfs::MftParse::Record);
  EXPECT_EQ(r.sequence, 3);
  EXPECT_EQ(r.attributes, 0x10u);
  EXPECT_TRUE(r.hasFolderIndex);
  ASSERT_EQ(r.names.size(), 1u);
  EXPECT_EQ(r.names[0].space, 3);
  EXPECT_EQ(r.names[0].name, QStringLiteral("Old photos"));
  EXPECT_EQ(r.names[0].parent, 0x23u | std::uint64_t(2) << 48);
  EXPECT_TRUE(r.data.empty());
}

// Each edit is what a damaged or crafted record holds: the reader reads what it can vouch for,
// says "no record" for what is none, and leaves the rest to the library, never reading outside.
TEST(MftRecord, EditsOfTheHandRecord) {
  using Edit = std::function<void(QByteArray&)>;
  auto at = [](int offset, const char* hex) -> Edit {
    return [=](QByteArray& b) {
      const QByteArray v = QByteArray::fromHex(hex);
      b.replace(offset, v.size(), v);
    };
  };
  const struct {
    const char* what;
    Edit edit;
    ntfs::MftParse want;
  } cases[] = {
      {"as written", [](QByteArray&) {}, ntfs::MftParse::Record},
      {"in use", at(0x16, "0100"), ntfs::MftParse::Record},
      {"all zeros", [](QByteArray& b) { b.fill('\0'); }, ntfs::MftParse::Empty},
      {"BAAD", at(0, "42414144"), ntfs::MftParse::Empty},
      {"a torn second sector", at(0x3fe, "0400"), ntfs::MftParse::Unusual},
      {"update sequence of 4 entries", at(0x06, "0400"), ntfs::MftParse::Unusual},
      {"update sequence array past the record", at(0x04, "fe03"), ntfs::MftParse::Unusual},
      {"first attribute past the record", at(0x14, "fe03"), ntfs::MftParse::Unusual},
      {"first attribute inside the header", at(0x14, "1000"), ntfs::MftParse::Unusual},
      {"attribute of length 0", at(0x1b4, "00000000"), ntfs::MftParse::Unusual},
      {"attribute longer than the record", at(0x1b4, "00100000"), ntfs::MftParse::Unusual},
      {"no end marker", [](QByteArray& b) { b.replace(0x260, 4, QByteArray(4, '\0')); },
       ntfs::MftParse::Unusual},
      {"an attribute list", at(0x208, "20000000"), ntfs::MftParse::Unusual},
      {"resident content past its attribute", at(0x218, "00100000"), ntfs::MftParse::Unusual},
      {"name past its attribute", at(0x212, "5000"), ntfs::MftParse::Unusual},
      {"compressed data", at(0x1bc, "0100"), ntfs::MftParse::Unusual},
      {"runs shorter than the last VCN", at(0x1c8, "0600"), ntfs::MftParse::Unusual},
      {"run length of 9 bytes", at(0x1f8, "29"), ntfs::MftParse::Unusual},
      {"run before the volume's start", at(0x1fb, "00"), ntfs::MftParse::Unusual},
      {"run list past its attribute", at(0x1d0, "5800"), ntfs::MftParse::Unusual},
      {"data starting at VCN 1", at(0x1c0, "01"), ntfs::MftParse::Unusual},
      {"the unnamed stream twice", at(0x211, "00"), ntfs::MftParse::Unusual},
      {"a lone surrogate in the name", at(0x16a, "00d8"), ntfs::MftParse::Unusual},
      {"a NUL in the name", at(0x16a, "0000"), ntfs::MftParse::Unusual},
      {"file name longer than its content", at(0x168, "60"), ntfs::MftParse::Unusual},
      {"no standard information", at(0x38, "40000000"), ntfs::MftParse::Unusual},
      {"standard information too short", at(0x48, "20000000"), ntfs::MftParse::Unusual},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    QByteArray bytes = Fixture("deleted-file.hex");
    c.edit(bytes);
    ntfs::MftRecord r;
    EXPECT_EQ(Parse(bytes, &r), c.want);
  }
  // A record of 512 bytes has one fix-up; a size that is no multiple of 512 is none.
  ntfs::MftRecord r;
  EXPECT_EQ(Parse(Fixture("deleted-file.hex").left(1000), &r), ntfs::MftParse::Unusual);
}

}  // namespace
