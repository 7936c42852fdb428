// Shell bags and the open/save history over real shell-item bytes in the user's hives.
#include "activity_fixture.h"

#include "frame/lib/DateTime.h"
#include "frame/lib/tosk_REG.h"
#include "platform/win/registry.h"
#include "testkit/lnk_builder.h"

#include <QDateTime>
#include <QTimeZone>

using namespace activitytest;
using testkit::IdList;

namespace {

// Both keys are deleted in SetUp and TearDown, so each test starts from an empty tree in the
// current user's hive.
const QString kBags = QStringLiteral("SOFTWARE\\Classes\\Local Settings\\Software\\Microsoft\\Windows\\Shell\\BagMRU");
const QString kOpenSave =
    QStringLiteral("SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Explorer\\ComDlg32\\OpenSavePidlMRU");

void SetBinary(const QString& key, const QString& name, const QByteArray& data) {
  ASSERT_TRUE(Reg_WriteValue(HKEY_CURRENT_USER, key, name, data.constData(), DWORD(data.size()), REG_BINARY));
}

// Four bytes, little-endian, as MRUListEx entries are stored: U32(300) is 2C 01 00 00.
// U32(0xFFFFFFFF) is used below as the end of each list.
QByteArray U32(std::uint32_t v) {
  QByteArray b(4, '\0');
  for (int i = 0; i < 4; ++i)
    b[i] = char((v >> (8 * i)) & 0xFF);
  return b;
}

// Milliseconds since 1601-01-01 UTC times 10,000 give FILETIME ticks of 100 ns, which are then
// split into their low and high 32 bits.
void SetKeyTime(const QString& key, const QDateTime& local) {
  const std::uint64_t ft =
      std::uint64_t(QDateTime(QDate(1601, 1, 1), QTime(0, 0), QTimeZone::utc()).msecsTo(local.toUTC())) * 10000u;
  FILETIME f{DWORD(ft & 0xFFFFFFFFu), DWORD(ft >> 32)};
  ASSERT_EQ(win::RegSetKeyLastWriteTime(HKEY_CURRENT_USER, reinterpret_cast<LPCWSTR>(key.utf16()), 0, f), ERROR_SUCCESS);
}

class ActivityShellBags : public ActivityMachine {
 protected:
  void SetUp() override {
    ActivityMachine::SetUp();
    Reg_DeleteKey(HKEY_CURRENT_USER, kBags);
    Reg_DeleteKey(HKEY_CURRENT_USER, kOpenSave);
  }
  void TearDown() override {
    Reg_DeleteKey(HKEY_CURRENT_USER, kBags);
    Reg_DeleteKey(HKEY_CURRENT_USER, kOpenSave);
    ActivityMachine::TearDown();
  }
  // Takes the source as a plain function pointer and returns the items it emitted into a fresh
  // list.
  std::vector<TActivityNodeData> Run(void (*source)(const TActivitySourceContext&)) {
    std::vector<TActivityNodeData> items;
    source(Collect(items));
    return items;
  }
};

TEST_F(ActivityShellBags, BagTreeBuildsDisplayPaths) {
  SetBinary(kBags, "0", IdList({testkit::ShellItemMyComputer()}));
  SetBinary(kBags, "1", QByteArray("\x06\x00\x77\x01\x02\x03\x00\x00", 8));   // no shell can name it
  Reg_CreateKey(HKEY_CURRENT_USER, kBags + "\\1");
  // The root order lists 0, then 1. Value 1 has a subkey but no item a shell can name, and it is
  // absent from the expected list.
  SetBinary(kBags, "MRUListEx", U32(0) + U32(1) + U32(0xFFFFFFFFu));
  SetBinary(kBags + "\\0", "0", IdList({testkit::ShellItemDrive('C')}));
  // A value whose name is not a number; no item comes from it.
  SetBinary(kBags + "\\0", "NodeSlot", QByteArray("\x01\x00\x00\x00", 4));
  SetBinary(kBags + "\\0\\0", "0", IdList({testkit::ShellItemEntry("Users", true)}));
  // This entry has no subkey of its own and gives no item, unlike Users, whose subkey is created
  // next.
  SetBinary(kBags + "\\0\\0", "1", IdList({testkit::ShellItemEntry("NoSubkey", true)}));
  Reg_CreateKey(HKEY_CURRENT_USER, kBags + "\\0\\0\\0");
  SetKeyTime(kBags + "\\0\\0\\0", QDateTime::currentDateTime().addYears(1));          // future: cleared
  // An item takes its time and DataSource from the subkey named after its value. C:\, value 0 of
  // key \0, reports key \0\0 and its 09:30.
  SetKeyTime(kBags + "\\0\\0", QDateTime(QDate(2024, 3, 1), QTime(9, 30)));

  const auto items = Run(&Search_ShellBagsMRU);
  std::vector<std::pair<QString, QString>> got;
  for (const auto& d : items) {
    got.emplace_back(d.FileName, d.Path);
    EXPECT_EQ(d.Typ, activity_ShellBagMRU);
  }
  const std::vector<std::pair<QString, QString>> expected = {
      {"My Computer", ""}, {"C:\\", "C:\\"}, {"Users", "C:\\"}};
  ASSERT_EQ(got, expected);
  EXPECT_EQ(items[1].DataSource, "HKEY_CURRENT_USER\\" + kBags + "\\0\\0");
  EXPECT_DOUBLE_EQ(items[1].Time, DateTimeFromQDateTime(QDateTime(QDate(2024, 3, 1), QTime(9, 30))));
  // The subkey of Users carries a future time, which the source turns into 0.
  EXPECT_EQ(items[2].Time, 0);
}

TEST_F(ActivityShellBags, DriveItemNameStaysWithinTheItem) {
  // A drive item whose size field ends its text before the value's bytes do.
  SetBinary(kBags, "0", QByteArray("\x05\x00\x2F\x44\x3A\x5C\x41\x42", 8));
  const auto items = Run(&Search_ShellBagsMRU);
  ASSERT_EQ(items.size(), 1u);
  // Name and path come only from the text inside the item's own size, not from the bytes after it.
  EXPECT_EQ(items[0].FileName, "D:\\");
  EXPECT_EQ(items[0].Path, "D:\\");
}

TEST_F(ActivityShellBags, OpenSaveListsTheNewestEntryOfEachExtension) {
  const QString txt = kOpenSave + "\\txt";
  // The list puts 300 first, so plan.txt is the newest txt entry. Entry 0 is older, and 44 is not
  // listed at all.
  SetBinary(txt, "MRUListEx", U32(300) + U32(0) + U32(0xFFFFFFFFu));
  SetBinary(txt, "0", testkit::IdListForPath("C:\\Users\\Alex\\old.txt"));
  SetBinary(txt, "44", testkit::IdListForPath("C:\\Users\\Alex\\wrong.txt"));
  SetBinary(txt, "300", testkit::IdListForPath("C:\\Users\\Alex\\Documents\\plan.txt"));
  SetBinary(kOpenSave + "\\one", "MRUListEx", QByteArray("\x00", 1));               // too short
  SetBinary(kOpenSave + "\\one", "0", testkit::IdListForPath("C:\\a.txt"));
  SetBinary(kOpenSave + "\\gone", "MRUListEx", U32(7) + U32(0xFFFFFFFFu));          // entry missing
  SetBinary(kOpenSave + "\\empty", "MRUListEx", U32(0xFFFFFFFFu));
  SetBinary(kOpenSave + "\\net", "MRUListEx", U32(0) + U32(0xFFFFFFFFu));           // no file-system path
  SetBinary(kOpenSave + "\\net", "0", IdList({testkit::ShellItemMyComputer()}));
  SetBinary(kOpenSave + "\\bad", "MRUListEx", U32(0) + U32(0xFFFFFFFFu));           // item larger than the value
  SetBinary(kOpenSave + "\\bad", "0", QByteArray("\x40\x00\x1F\x50\x00\x00", 6));
  // Every other extension key is dropped for the reason given on its line, which leaves one item.
  const auto items = Run(&Search_OpenSavePidlMRU);
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0].FileName, "plan.txt");
  EXPECT_EQ(items[0].Path, "C:\\Users\\Alex\\Documents");
  EXPECT_EQ(items[0].DataSource, "HKEY_CURRENT_USER\\" + txt);
  EXPECT_GT(items[0].Time, 0);
}

}  // namespace
