// The shipped skins: every picture and skin.ini key that the program loads exists in both
// skins and in the shared skins folder, in a readable format; the icon strip has a distinct
// icon for every index that the program uses; the language flags.
#include "frame/lib/stripeskins.h"

#include <QDir>
#include <QFile>
#include <QImageReader>
#include <QPainter>
#include <QRegularExpression>
#include <QSettings>
#include <QTextStream>

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

// QX_SOURCE_DIR must expand to a string literal naming the source root. Every path below starts
// from it, so the shipped files are read in place.
const QString kRoot = QStringLiteral(QX_SOURCE_DIR);
const QStringList kSkins{QStringLiteral("default"), QStringLiteral("light")};

const QStringList kSkinFiles{
    "skin.ini", "stripe.png", "preview_small.png", "dialog_bg.bmp", "Background_Asker.bmp", "navi_options.bmp",
    "menu_options_active.png", "menu_options_hover.png", "menu_active.png", "menu_hover.png", "navi.bmp",
    "grip.png", "but_close.png", "but_close_hover.png", "but_minimize.png", "but_minimize_hover.png",
    "but_maximize.png", "but_maximize_hover.png", "but_unmax_normal.png", "but_unmax_hover.png",
    "but_settings_normal.png", "but_settings_hover.png", "but_help_normal.png", "but_help_hover.png",
    "but_internet_normal.png", "but_internet_hover.png", "but_feedback_normal.png", "but_feedback_hover.png",
    "breadnavi_tile.bmp", "breadnavi_logo.bmp", "breadnavi_down.bmp", "breadnavi_bottom.png", "ToolTips.bmp",
    "Search_DC_dark.gif", "startseite/header_tile.bmp", "startseite/status1.png", "startseite/status2.png"};

// Files of the shared skins folder itself. The .gif files among them must also have more than one
// frame.
const QStringList kSharedFiles{"stripe.png", "back.png", "searchbar_icon.png", "Search_DC.gif", "Search_IC.gif",
                               "delete.gif", "success.gif", "Cleaner_empty.gif", "button_expand_normal.png",
                               "button_expand_hover.png", "button_collapse_normal.png",
                               "button_collapse_hover.png", "FileWiper_WARNING.bmp", "ToolTips.bmp"};

// ToskButtons2 and ToskButtons2_Startpages share this key list.
const QStringList kButtons2Keys{"BorderColor", "BorderColor_Hover", "BorderColor_Disabled",
                                "FontColor_NormalEnabled", "FontColor_NormalDisabled", "FontColor_ActionButton",
                                "FaceColor_Normal", "FaceColor_Normal_Hover", "FaceColor_Disabled",
                                "FaceColor_ActionButton", "FaceColor_ActionButton_Hover"};
// Navi and Navi_Options share these keys; their values carry alpha and need eight hex digits.
const QStringList kNaviKeys{"Font_Normal", "Font_Normal_Shadow", "Font_Down", "Font_Down_Shadow"};

// Each section with the keys every skin.ini must contain; the second test also checks each value's
// colour format.
const QList<QPair<QString, QStringList>> kIniKeys{
    {"Header", {"Color"}},
    {"ZV14_MainMenuButton", {"Color", "ColorTo", "ColorMirror", "ColorMirrorTo"}},
    {"BrotNavi", {"FontColorNormal", "FontColorDown"}},
    {"ToskButtons", {"FontColor", "BorderColor_Normal", "BorderColor_Hover", "BorderColor_Disabled"}},
    {"ToskButtons2", kButtons2Keys},
    {"ToskButtons2_Startpages", kButtons2Keys},
    {"Navi", kNaviKeys},
    {"Navi_Options", kNaviKeys},
    {"Infobar", {"Color"}},
    {"Startpage", {"BackgroundColor"}},
    {"Dashboards",
     {"BackgroundColor", "BoxStartColor", "BoxEndColor", "BoxGlowColor", "BoxHeaderFontColor",
      "BoxHeaderFontColorGreen", "BoxHeaderFontColorRed", "TextNormalColor", "TextInfoColor", "ButtonColor",
      "ButtonColorHover", "ButtonFontColor", "ActionButtonColor", "ActionButtonColorHover",
      "ActionButtonFontColor"}},
};

// Plain INI reading (sections and keys as written), enough to check the shipped files.
QHash<QString, QString> ReadIni(const QString& path) {
  // Keys are stored as "section/key". A key repeated later overwrites the earlier value, because
  // insert replaces. An unreadable file gives an empty hash, which makes every contains check
  // fail.
  QHash<QString, QString> values;
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) return values;
  QString section;
  QTextStream in(&file);
  while (!in.atEnd()) {
    const QString line = in.readLine().trimmed();
    if (line.startsWith('[')) {
      // The section name is the text between the first and the last character of the line.
      section = line.mid(1, line.size() - 2);
    } else if (line.contains('=') && !line.startsWith(';')) {
      // section('=', 0, 0) is the text before the first '=' and section('=', 1) is everything
      // after it, so values may hold further '=' signs. Lines starting with ';' are skipped, and
      // keys before any header get an empty section name.
      values.insert(section + "/" + line.section('=', 0, 0), line.section('=', 1));
    }
  }
  return values;
}

TEST(SkinFiles, EverySkinHoldsEveryPictureInAReadableFormat) {
  for (const QString& skin : kSkins) {
    for (const QString& name : kSkinFiles) {
      const QString path = kRoot + "/skins/" + skin + "/" + name;
      // ASSERT ends the whole test at the first missing file.
      ASSERT_TRUE(QFileInfo::exists(path)) << qPrintable(path);
      if (name.endsWith(".ini")) continue;
      QImageReader reader(path);
      // canRead only checks that the format is recognised; read() must also decode the whole
      // picture.
      EXPECT_TRUE(reader.canRead()) << qPrintable(path);
      EXPECT_FALSE(reader.read().isNull()) << qPrintable(path);
    }
  }
  for (const QString& name : kSharedFiles) {
    const QString path = kRoot + "/skins/" + name;
    ASSERT_TRUE(QFileInfo::exists(path)) << qPrintable(path);
    QImageReader reader(path);
    EXPECT_FALSE(reader.read().isNull()) << qPrintable(path);
    if (name.endsWith(".gif")) {
      // More than one frame: these pictures must be animations.
      EXPECT_GT(QImageReader(path).imageCount(), 1) << qPrintable(path);
    }
  }
  // The dark search animation lies in each skin folder, not the shared one, and must be animated
  // as well.
  for (const QString& skin : kSkins)
    EXPECT_GT(QImageReader(kRoot + "/skins/" + skin + "/Search_DC_dark.gif").imageCount(), 1);
}

TEST(SkinFiles, EverySkinIniHasEveryKeyWithAColourTheProgramReads) {
  // A "$" followed by exactly six hex digits, or eight for a colour with alpha.
  const QRegularExpression rgb("^\\$[0-9A-Fa-f]{6}$"), argb("^\\$[0-9A-Fa-f]{8}$");
  for (const QString& skin : kSkins) {
    const auto ini = ReadIni(kRoot + "/skins/" + skin + "/skin.ini");
    for (const auto& [section, keys] : kIniKeys) {
      for (const QString& key : keys) {
        const QString name = section + "/" + key;
        // A missing key stops the test before the format check would test an empty value.
        ASSERT_TRUE(ini.contains(name)) << qPrintable(skin + ": " + name);
        // Navigation captions use the value as a colour with alpha; dashboards put the six
        // digits into HTML as "#" + digits.
        const bool withAlpha = section.startsWith("Navi");
        EXPECT_TRUE((withAlpha ? argb : rgb).match(ini.value(name)).hasMatch())
            << qPrintable(skin + ": " + name + "=" + ini.value(name));
      }
    }
    // DisplayName and Display1 need text; Display2 only has to be present and may be empty.
    EXPECT_FALSE(ini.value("SkinInfo/DisplayName").isEmpty()) << qPrintable(skin);
    EXPECT_FALSE(ini.value("SkinInfo/Display1").isEmpty()) << qPrintable(skin);
    EXPECT_TRUE(ini.contains("SkinInfo/Display2")) << qPrintable(skin);
  }
  // The two skins differ, so that choosing one shows.
  EXPECT_NE(ReadIni(kRoot + "/skins/default/skin.ini").value("Header/Color"),
            ReadIni(kRoot + "/skins/light/skin.ini").value("Header/Color"));
}

// One row of icons.tsv: the strip index from the first column and the text of the sixth.
struct StripRow {
  int index;
  QString meaning;
};

// Reads the icon table and skips '#' comments, blank lines and rows without exactly six
// tab-separated fields. An unreadable file gives no rows, which the size check in the strip test
// then rejects.
QList<StripRow> StripTable() {
  QList<StripRow> rows;
  QFile file(kRoot + "/scripts/skingen/icons.tsv");
  if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) return rows;
  QTextStream in(&file);
  while (!in.atEnd()) {
    const QString line = in.readLine();
    if (line.startsWith('#') || line.trimmed().isEmpty()) continue;
    const QStringList f = line.split('\t');
    // toInt gives 0 for a first field that is not a number.
    if (f.size() == 6) rows.append({f[0].toInt(), f[5]});
  }
  return rows;
}

// Gives the mean absolute difference per channel, from 0 to 255, over all pixels of a; b must be
// at least as large as a. Example: pictures that differ by 12 in red only, everywhere, give 12 ×
// pixels / (pixels × 4) = 3.
double Difference(const QImage& a, const QImage& b) {
  double sum = 0;
  for (int y = 0; y < a.height(); ++y)
    for (int x = 0; x < a.width(); ++x) {
      const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
      sum += std::abs(qRed(p) - qRed(q)) + std::abs(qGreen(p) - qGreen(q)) + std::abs(qBlue(p) - qBlue(q)) +
             std::abs(qAlpha(p) - qAlpha(q));
    }
  // Dividing by pixels times four channels makes the result independent of picture size.
  return sum / (a.width() * a.height() * 4.0);
}

// Draws every used icon at 32 px with its number (a picture for people, in the build folder)
// and checks that each index shows an icon of its own.
TEST(SkinFiles, StripShowsADistinctIconForEveryIndexInUse) {
  const auto rows = StripTable();
  // A count of 100 or less would mean a missing or cut-short table.
  ASSERT_GT(rows.size(), 100);
  // The shared strip and both skins' strips are checked against the same table.
  for (const QString& strip : {kRoot + "/skins/stripe.png", kRoot + "/skins/default/stripe.png",
                               kRoot + "/skins/light/stripe.png"}) {
    TStripeSkinner skinner;
    ASSERT_TRUE(skinner.LoadFromStripeFile(strip));
    ASSERT_EQ(skinner.ImageSize(), 64);
    QList<QImage> icons;
    for (const auto& row : rows) {
      ASSERT_LT(row.index, skinner.Count()) << row.index;
      // Each icon is taken at 32 px, not greyed, at full alpha.
      icons.append(skinner.GetOnePngImage(32, row.index, false, 1.0f));
      int opaque = 0;
      for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x) opaque += qAlpha(icons.last().pixel(x, y)) > 128;
      EXPECT_GT(opaque, 20) << "icon " << row.index << " is (nearly) empty";
    }
    // Every pair is compared, and a mean difference of 3 or less counts as two icons that look
    // alike.
    for (int i = 0; i < icons.size(); ++i)
      for (int j = i + 1; j < icons.size(); ++j)
        EXPECT_GT(Difference(icons[i], icons[j]), 3.0)
            << "icons " << rows[i].index << " and " << rows[j].index << " look alike";
    // For the shared strip only, two sheets are written to the build folder for people to look at;
    // the test checks only that they save.
    if (strip.endsWith("skins/stripe.png")) {
      const int cols = 12, cell = 48;
      // Each cell is 48 px wide and 52 high, with the icon at (8, 2) and its number beneath it.
      // Rows round up: 130 icons in 12 columns give 11 rows.
      QImage sheet((cols) * cell, ((icons.size() + cols - 1) / cols) * (cell + 4), QImage::Format_ARGB32);
      sheet.fill(QColor("#D9DEE4"));
      QPainter p(&sheet);
      for (int i = 0; i < icons.size(); ++i) {
        const int x = (i % cols) * cell, y = (i / cols) * (cell + 4);
        p.drawImage(QPoint(x + 8, y + 2), icons[i]);
        p.drawText(QRect(x, y + 34, cell, 16), Qt::AlignCenter, QString::number(rows[i].index));
      }
      p.end();
      EXPECT_TRUE(sheet.save(QStringLiteral(QX_BINARY_DIR) + "/strip_32px.png"));
      // The other sizes the program asks for: per icon a column of 16, 24, 48 and 64 px.
      const int sizes[] = {16, 24, 48, 64};
      // Per row of icons: the four sizes stacked with 4 px after each, plus 6 px spare, so 16 + 24
      // + 48 + 64 + 16 + 6 = 174 px.
      const int block = 16 + 24 + 48 + 64 + 4 * 4 + 6;
      QImage more(cols * 70, ((icons.size() + cols - 1) / cols) * block, QImage::Format_ARGB32);
      more.fill(QColor("#FFFFFF"));
      QPainter q(&more);
      for (int i = 0; i < rows.size(); ++i) {
        int y = (i / cols) * block + 2;
        for (int size : sizes) {
          q.drawImage(QPoint((i % cols) * 70 + 2, y), skinner.GetOnePngImage(size, rows[i].index, false, 1.0f));
          y += size + 4;
        }
      }
      q.end();
      EXPECT_TRUE(more.save(QStringLiteral(QX_BINARY_DIR) + "/strip_sizes.png"));
    }
  }
}

TEST(SkinFiles, LanguageFlagsAre16PixelBitmapsWithWhiteAsTransparentColour) {
  const QStringList flags = QDir(kRoot + "/Flags").entryList({"*.bmp"}, QDir::Files);
  for (const char* needed : {"en-us.bmp", "de-de.bmp"}) EXPECT_TRUE(flags.contains(needed)) << needed;
  for (const QString& name : flags) {
    // Names must be two lower-case letters, a hyphen and two more.
    EXPECT_TRUE(QRegularExpression("^[a-z]{2}-[a-z]{2}\\.bmp$").match(name).hasMatch()) << qPrintable(name);
    const QImage flag(kRoot + "/Flags/" + name);
    ASSERT_EQ(flag.size(), QSize(16, 16)) << qPrintable(name);
    // White is the transparent colour, and the top-left pixel must be white.
    EXPECT_EQ(flag.pixel(0, 0) & 0xFFFFFF, 0xFFFFFFu) << qPrintable(name);
    int shown = 0;
    for (int y = 0; y < 16; ++y)
      for (int x = 0; x < 16; ++x) shown += (flag.pixel(x, y) & 0xFFFFFF) != 0xFFFFFFu;
    // At least 140 of the 256 pixels must be something other than pure white.
    EXPECT_GE(shown, 140) << qPrintable(name) << " would lose part of the flag to transparency";
  }
}

}  // namespace
