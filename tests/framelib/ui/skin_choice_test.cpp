// The skin in use and the skin list, over a demo Windows system's registry and a program
// folder with real skin folders.
#include "frame/lib/ui/SkinAll.h"
#include "frame/lib/global.h"
#include "frame/lib/tosk_REG.h"
#include "frame/lib/tosk_apptools2.h"
#include "testkit/registry_fixture.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QListWidget>
#include <QPainter>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Each test gets a demo registry and a temporary program folder holding skins/default,
// skins/light, skins/Blue and skins/noini, plus an evil folder beside skins.
class SkinChoice : public ::testing::Test {
 protected:
  // Reg_Initialize runs only after the demo machine is confirmed ready. The global AppDir is
  // pointed at the temporary folder, and its old value is kept for TearDown. Of the skin folders,
  // only default and light carry a SkinInfo section: Blue has a skin.ini without one, and noini
  // has no skin.ini at all.
  void SetUp() override {
    ASSERT_TRUE(machine_.ok());
    Reg_Initialize();
    app_ = appDir_.path() + "/Program";
    savedAppDir_ = AppDir;
    AppDir = app_;
    MakeSkin("default", "[SkinInfo]\r\nDisplayName=Default skin\r\nDisplay1=Dark\r\n");
    MakeSkin("light", "[SkinInfo]\r\nDisplayName=Light\r\nDisplay1=Bright\r\nDisplay2=Second line\r\n");
    MakeSkin("Blue", "[Header]\r\nColor=$0000FF\r\n");
    ASSERT_TRUE(QDir(app_).mkpath("skins/noini"));
    // A skin.ini outside the skins folder that a crafted value would point at.
    ASSERT_TRUE(QDir(app_).mkpath("evil"));
    Write(app_ + "/evil/skin.ini", "[SkinInfo]\r\n");
    // Removing UseSkin makes every test start with no stored choice.
    Reg_DeleteValue(HKEY_LOCAL_MACHINE, kOptionsKey, "UseSkin");
  }
  // Resets the globals that the code under test reads or sets, so one test's skin folder or
  // registry view does not carry into the next.
  void TearDown() override {
    Reg_Use64BitView = false;
    SkinFolder.clear();
    AppDir = savedAppDir_;
  }
  // ASSERT_TRUE in a void helper returns only from the helper, so a failed mkpath still lets the
  // test go on.
  void MakeSkin(const QString& name, const QByteArray& ini) {
    ASSERT_TRUE(QDir(app_).mkpath("skins/" + name));
    Write(app_ + "/skins/" + name + "/skin.ini", ini);
  }
  static void Write(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
  }
  testkit::DemoMachine machine_;
  QTemporaryDir appDir_;
  QString app_;
  QString savedAppDir_;
};

// Each row sets or deletes UseSkin and expects the folder named in the second column. Some values
// fall back to default: empty ones, ones naming no folder or a folder without skin.ini, and ones
// that climb out of or prefix the skins folder (with ".." or a drive letter). This holds even
// though evil holds a skin.ini.
TEST_F(SkinChoice, UseSkinPicksAnExistingSkinElseTheDefault) {
  struct Case {
    const char* useSkin;  // nullptr: no value
    const char* folder;
  } cases[] = {{nullptr, "default"},  {"", "default"},       {"default", "default"}, {"Default", "default"},
               {"light", "light"},    {"LIGHT", "LIGHT"},     {"noini", "default"},   {"missing", "default"},
               {"..\\evil", "default"}, {"../evil", "default"}, {"light\\..\\light", "default"},
               {"C:light", "default"}};
  for (const Case& c : cases) {
    if (c.useSkin)
      Reg_WriteString(HKEY_LOCAL_MACHINE, kOptionsKey, "UseSkin", c.useSkin);
    else
      Reg_DeleteValue(HKEY_LOCAL_MACHINE, kOptionsKey, "UseSkin");
    const QString expected = app_ + "/skins/" + c.folder;
    // ResolveSkinFolder returns the path and also stores it in the global SkinFolder, which the
    // next line reads back. The streamed text names the failing row, with "(none)" for the deleted
    // value.
    EXPECT_EQ(ResolveSkinFolder().toStdString(), expected.toStdString()) << (c.useSkin ? c.useSkin : "(none)");
    EXPECT_EQ(SkinFolder.toStdString(), expected.toStdString());
  }
}

// The "stale" item shows that FillSkinList replaces the list's contents instead of appending to
// them. Only folders under skins that have a skin.ini are listed, so noini and evil are absent. A
// SkinFolder ending in LIGHT selects "light", so the match ignores case.
TEST_F(SkinChoice, ListHoldsTheSkinsAndSelectsTheOneInUse) {
  QListWidget list;
  list.addItem("stale");
  SkinFolder = app_ + "/skins/LIGHT";
  FillSkinList(list);
  QStringList names;
  for (int i = 0; i < list.count(); ++i) names << list.item(i)->text();
  EXPECT_EQ(names, (QStringList{"Blue", "default", "light"}));
  ASSERT_NE(list.currentItem(), nullptr);
  EXPECT_EQ(list.currentItem()->text(), "light");

  // A SkinFolder that names no listed skin still yields all three entries, but none is selected.
  SkinFolder = app_ + "/skins/gone";
  FillSkinList(list);
  EXPECT_EQ(list.count(), 3);
  EXPECT_TRUE(list.selectedItems().isEmpty());
}

// Row 0 is Blue in the listed order. Saving writes that folder name, which ResolveSkinFolder then
// accepts. With nothing selected, the value is deleted rather than written empty.
TEST_F(SkinChoice, SavingStoresTheSelectionOrDeletesTheValue) {
  QListWidget list;
  SkinFolder = app_ + "/skins/default";
  FillSkinList(list);
  list.setCurrentRow(0);
  SaveSelectedSkin(list);
  EXPECT_EQ(Reg_ReadString(HKEY_LOCAL_MACHINE, kOptionsKey, "UseSkin"), "Blue");
  EXPECT_EQ(ResolveSkinFolder().toStdString(), (app_ + "/skins/Blue").toStdString());

  list.clearSelection();
  SaveSelectedSkin(list);
  EXPECT_FALSE(Reg_ValueExists(HKEY_LOCAL_MACHINE, kOptionsKey, "UseSkin"));
}

// The 128×84 preview is drawn at offset 4,4, so its corners land on pixels (4,4) and (131,87) of a
// 92-pixel-high entry. sizeHint gives 92 even though the option's rect is only 10 high.
TEST_F(SkinChoice, ListEntryShowsPreviewAndTexts) {
  QImage preview(128, 84, QImage::Format_ARGB32);
  preview.fill(QColor(10, 200, 30));
  ASSERT_TRUE(preview.save(app_ + "/skins/light/preview_small.png"));
  QListWidget list;
  SkinFolder = app_ + "/skins/default";
  FillSkinList(list);
  TSkinListDelegate delegate(&list);
  QStyleOptionViewItem option;
  option.rect = QRect(0, 0, 400, 10);
  EXPECT_EQ(delegate.sizeHint(option, {}).height(), 92);

  auto draw = [&](int row) {
    QImage canvas(400, 92, QImage::Format_ARGB32);
    canvas.fill(Qt::magenta);
    QPainter p(&canvas);
    DrawSkinListItem(p, list, row, QRect(0, 0, 400, 92));
    return canvas;
  };
  // Counts pixels from x 140 rightwards, in rows top to bottom−1, that differ from the entry's
  // bottom-right pixel, which is taken as background. A non-zero count means text was drawn in
  // that band.
  auto inkRows = [](const QImage& image, int top, int bottom) {
    int ink = 0;
    for (int y = top; y < bottom; ++y)
      for (int x = 140; x < 400; ++x) ink += image.pixel(x, y) != image.pixel(399, 91);
    return ink;
  };
  const QImage light = draw(2);
  EXPECT_EQ(light.pixel(4, 4), qRgb(10, 200, 30));
  EXPECT_EQ(light.pixel(131, 87), qRgb(10, 200, 30));
  EXPECT_NE(light.pixel(2, 2), qRgb(255, 0, 255));  // the list's brush filled the entry
  EXPECT_NE(light.pixel(2, 2), qRgb(10, 200, 30));
  // For light, the bands 20–36, 36–52 and 52–68 hold the DisplayName, Display1 and Display2 lines,
  // and the top 18 rows stay empty.
  EXPECT_GT(inkRows(light, 20, 36), 0);
  EXPECT_GT(inkRows(light, 36, 52), 0);
  EXPECT_GT(inkRows(light, 52, 68), 0);
  EXPECT_EQ(inkRows(light, 0, 18), 0);

  // No preview and no SkinInfo: the folder name only, nothing on the other two lines.
  const QImage blue = draw(0);
  // Equal pixels at (4,4) and (2,2) mean that no picture was drawn over the background.
  EXPECT_EQ(blue.pixel(4, 4), blue.pixel(2, 2));
  EXPECT_GT(inkRows(blue, 20, 36), 0);
  EXPECT_EQ(inkRows(blue, 37, 68), 0);
}

}  // namespace
