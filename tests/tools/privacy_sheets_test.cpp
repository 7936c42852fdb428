// The privacy page's sheet layout against the privacy table, without widgets: every row on one
// sheet, each tile on its sheet with its icon, and per release which tiles show, where, and
// what a Windows before 10 leaves out.
#include "tools/nogui_PrivacySheets.h"

#include <gtest/gtest.h>

#include <map>
#include <set>

namespace {

// Each Row item on every sheet is tallied by row number and must point back to its own sheet
// through PrivacySheetOfRow; afterwards each table row must have been counted exactly once.
TEST(PrivacySheets, EveryTableRowStandsOnExactlyOneSheet) {
  std::map<int, int> seen;
  for (const TPrivacySheet& sheet : PrivacySheets())
    for (const TPrivacySheetItem& item : sheet.items)
      if (item.kind == TPrivacySheetItem::Row) {
        ++seen[item.row];
        EXPECT_EQ(PrivacySheetOfRow(item.row), &sheet) << item.row;
      }
  for (const TPrivacyRow& row : PrivacyRows())
    EXPECT_EQ(seen[row.number], 1) << row.control;
  // The size check catches row numbers that sheets list but the table lacks: each such number adds
  // an entry beyond the table's rows.
  EXPECT_EQ(seen.size(), PrivacyRows().size());
  // Row numbers start at 1, as the row-1 index further down shows, so row 0 has no sheet.
  EXPECT_EQ(PrivacySheetOfRow(0), nullptr);
}

// Each sheet has one tile with the sheet's icon; a tile is for Windows 10 exactly when every row
// of its sheet is.
TEST(PrivacySheets, EachSheetHasOneTileWithItsIcon) {
  // The names of the sheets, in the order PrivacySheets() must return them.
  const char* pageOrder[] = {"TabSheet0",        "TabSheet_Apps",     "TabSheet_Update", "TabSheet_GPS",
                             "TabSheet_Network", "TabSheet_Sync",     "TabSheet_Internet", "TabSheet_Services",
                             "TabSheet_Shares",  "TabSheet_System",   "TabSheet_IE",     "TabSheet_MediaPlayer",
                             "TabSheet_Edge"};
  ASSERT_EQ(PrivacySheets().size(), std::size(pageOrder));
  for (size_t i = 0; i < std::size(pageOrder); ++i)
    EXPECT_STREQ(PrivacySheets()[i].name, pageOrder[i]);
  std::set<const TPrivacySheet*> shown;
  // There are 13 tiles for 13 sheets, and a failed insert below means two tiles share a sheet, so
  // each sheet ends up with exactly one tile.
  ASSERT_EQ(PrivacyTiles().size(), 13u);
  for (const TPrivacyTile& tile : PrivacyTiles()) {
    const TPrivacySheet* sheet = PrivacySheetOfTile(tile);
    ASSERT_NE(sheet, nullptr) << tile.number;
    EXPECT_TRUE(shown.insert(sheet).second) << tile.number;
    EXPECT_EQ(tile.icon, sheet->icon) << tile.number;
    bool allWin10 = true;
    for (const TPrivacySheetItem& item : sheet->items)
      if (item.kind == TPrivacySheetItem::Row) {
        // Rows are 1-based, so row n sits at index n-1; both Win10 and Win10w count as Windows 10
        // rows.
        const TPrivacyVersion v = PrivacyRows()[size_t(item.row - 1)].version;
        allWin10 = allWin10 && (v == TPrivacyVersion::Win10 || v == TPrivacyVersion::Win10w);
      }
    EXPECT_EQ(tile.win10, allWin10) << tile.number;
  }
}

// For each release, the shown tiles are sorted by place, and the places must run 0, 1, 2 and so on
// in the expected tile order; the first tile must be the top one.
TEST(PrivacySheets, EachReleaseShowsItsTilesAtTheirPlaces) {
  const struct {
    const char* release;
    // The braces give win10, win11 and the major version, the fields the release test compares.
    TPrivacyOs os;
    std::vector<int> shownTopDown;   // tile numbers by place
    // In every case this is the first entry of shownTopDown.
    int first;
  } cases[] = {
      {"Windows 7", {false, false, 6}, {10, 11, 12, 13, 14}, 10},
      {"Windows 10", {true, false, 10}, {1, 2, 3, 4, 5, 6, 8, 10, 11, 12, 14, 15, 13}, 1},
      {"Windows 11", {true, true, 10}, {1, 2, 3, 4, 5, 6, 8, 10, 11, 12, 14, 15}, 1},
  };
  for (const auto& c : cases) {
    std::map<int, int> byPlace;
    for (const TPrivacyTile& tile : PrivacyTiles()) {
      if (PrivacyTile_Shown(tile, c.os)) {
        // The map keeps places sorted, and emplace fails if two shown tiles claim the same place.
        EXPECT_TRUE(byPlace.emplace(PrivacyTile_Place(tile, c.os), tile.number).second) << c.release << tile.number;
      }
    }
    std::vector<int> order;
    int expectPlace = 0;
    for (const auto& [place, number] : byPlace) {
      EXPECT_EQ(place, expectPlace++) << c.release;   // no gap from the top
      order.push_back(number);
    }
    EXPECT_EQ(order, c.shownTopDown) << c.release;
    EXPECT_EQ(PrivacyFirstTile(c.os), c.first) << c.release;
  }
}

// The names are compared as a set, so the size check on the last line catches any name listed
// twice, which the set would merge.
TEST(PrivacySheets, BeforeWindows10TheSystemSheetLeavesOutItsWindows10Rows) {
  const QStringList hidden = PrivacyHiddenBeforeWin10();
  const std::set<QString> got(hidden.begin(), hidden.end());
  const std::set<QString> expected = {
      QStringLiteral("Label_Other_Small1_QX2"),          QStringLiteral("CheckBox_AdvertisingInfo_HKLM"),
      QStringLiteral("CheckBox_Bluetooth_AllowAdvertising"), QStringLiteral("CheckBox_ShowSyncProviderNotifications"),
      QStringLiteral("Label_Other_Small2"),              QStringLiteral("CheckBox_DoNotShowFeedbackNotifications"),
      QStringLiteral("CheckBox_NoLockScreenCamera"),     QStringLiteral("CheckBox_DisablePasswordReveal"),
      QStringLiteral("CheckBox_DisableInventory")};
  EXPECT_EQ(got, expected);
  EXPECT_EQ(hidden.size(), qsizetype(expected.size()));
}

}  // namespace
