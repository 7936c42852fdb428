// The about box: its version label, its two links, its caption and its OK button.
#include "frame/lib/ui/FormAbout.h"

#include "frame/lib/global.h"
#include "frame/lib/nLang3.h"
#include "frame/lib/ui/ToskUnicodeSTButton.h"
#include "platform/ui/htmlabel.h"

#include <QApplication>
#include <QFile>
#include <QRegularExpression>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

namespace {

TEST(AboutBox, VersionLabel) {
  TForm_About box;
  // The window must stay on top and have the fixed size 417 by 372.
  EXPECT_EQ(box.Label_Version->text(), QStringLiteral("Version: 3.00.10"));
  EXPECT_TRUE(box.windowFlags() & Qt::WindowStaysOnTopHint);
  EXPECT_EQ(box.size(), QSize(417, 372));
}

// The credits name exactly the libraries the build looks up, no library it does not link.
TEST(AboutBox, CreditsNameTheLinkedLibraries) {
  QFile cmake(QStringLiteral(QX_SOURCE_DIR "/CMakeLists.txt"));
  ASSERT_TRUE(cmake.open(QIODevice::ReadOnly | QIODevice::Text));
  QStringList modules;
  // Each pkg_check_modules call with REQUIRED IMPORTED_TARGET is captured, and one capture may
  // hold several module names separated by spaces.
  const QRegularExpression lookup(QStringLiteral("pkg_check_modules\\(\\w+ REQUIRED IMPORTED_TARGET ([^)]+)\\)"));
  for (auto it = lookup.globalMatch(QString::fromUtf8(cmake.readAll())); it.hasNext();)
    modules += it.next().captured(1).split(QLatin1Char(' '), Qt::SkipEmptyParts);
  // Requiring at least eight modules keeps a pattern that matches nothing from letting the loop
  // pass with no checks at all.
  ASSERT_GE(modules.size(), 8);
  TForm_About box;
  const QString credits = box.HTMLabel1->HTMLText();
  for (QString m : modules) {
    m.remove(QStringLiteral("-1"));  // libgsf-1
    m.replace(QStringLiteral("sqlite3"), QStringLiteral("SQLite"));
    EXPECT_TRUE(credits.contains(m)) << m.toStdString();
  }
  // Compound files are read through libgsf; libolecf is not linked.
  EXPECT_FALSE(credits.contains(QStringLiteral("libolecf")));
}

TEST(AboutBox, LinksOpenTheirTargetsWithVersionAndLanguage) {
  // UI_LCID is global, so it is saved here and restored after the clicks, leaving other tests with
  // their own language.
  const std::int32_t saved = UI_LCID;
  UI_LCID = 0x0407;
  QStringList calls;
  // Each click is recorded as target|version|tag instead of opening anything. The opener is
  // cleared once the box is gone.
  Set_About_LinkOpener([&](const QString& target, const QString& version, const QString& tag) {
    calls.append(target + QLatin1Char('|') + version + QLatin1Char('|') + tag);
  });
  {
    TForm_About box;
    QTest::mouseClick(box.ToskUnicodeSTButton_EULA, Qt::LeftButton);
    QTest::mouseClick(box.ToskUnicodeSTButton_Privacy, Qt::LeftButton);
  }
  Set_About_LinkOpener(nullptr);
  UI_LCID = saved;
  const QString tag = LCIDToLanguageTag(0x0407);
  EXPECT_FALSE(tag.isEmpty());
  // The EULA button passes "eula" and the privacy button passes "privacypolicy", each with the
  // version and the tag derived from UI_LCID.
  EXPECT_EQ(calls, (QStringList{"eula|3.00.10|" + tag, "privacypolicy|3.00.10|" + tag}));
}

TEST(AboutBox, CaptionWithoutAmpersandsAndOkCloses) {
  // Every ampersand is stripped, not just the first one.
  EXPECT_EQ(About_Caption(QStringLiteral("&About Quin&trel")), QStringLiteral("About Quintrel"));
  QString title;
  bool wasVisible = false;
  // Show_About blocks in a modal loop, so a zero-delay timer fires inside that loop to read the
  // box and press OK. Once the call returns, no modal widget remains.
  QTimer::singleShot(0, [&] {
    auto* box = qobject_cast<TForm_About*>(QApplication::activeModalWidget());
    ASSERT_NE(box, nullptr);
    title = box->windowTitle();
    wasVisible = box->isVisible();
    QTest::mouseClick(box->Button_Ok, Qt::LeftButton);
  });
  Show_About(nullptr, QStringLiteral("&About"));
  EXPECT_TRUE(wasVisible);
  EXPECT_EQ(title, QStringLiteral("About"));
  EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

}  // namespace
