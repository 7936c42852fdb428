// The HTML label: markup is drawn, not shown as text; line spacing adds to every line break;
// vertical centring puts a short text in the middle of the label.
#include "platform/ui/fonts.h"
#include "platform/ui/htmlabel.h"
#include "tests/platform/ui/widget_shot.h"

#include <QCoreApplication>
#include <QImage>

#include <gtest/gtest.h>

namespace {

QRect Ink(THTMLabel& label) {
  QImage img(label.size(), QImage::Format_ARGB32);
  img.fill(Qt::white);
  label.render(&img, QPoint(), QRegion(), QWidget::DrawChildren);
  QRect box;
  for (int y = 0; y < img.height(); ++y)
    for (int x = 0; x < img.width(); ++x)
      if (qGray(img.pixel(x, y)) < 160)
        box = box.united(QRect(x, y, 1, 1));
  return box;
}

// A label in the dashboard's 13 px "Segoe UI".
void Dress(THTMLabel& label, QSize size) {
  QFont f(QStringLiteral("Segoe UI"));
  f.setPixelSize(13);
  label.setFont(f);
  label.resize(size);
}

TEST(HtmlLabel, LineSpacingAndVerticalCentring) {
  ASSERT_TRUE(LoadSubstituteFonts());
  THTMLabel label;
  Dress(label, QSize(300, 100));
  label.SetHTMLText(QStringLiteral("First line<br>Second line"));
  const int tight = label.TextHeight();
  label.SetLineSpacing(4);
  EXPECT_EQ(label.TextHeight(), tight + 2 * 4);
  const QRect top = Ink(label);
  ASSERT_FALSE(top.isEmpty());
  EXPECT_LT(top.top(), 6);
  label.SetVAlignment(THTMLabel::TVAlignment::tvaCenter);
  const QRect centred = Ink(label);
  EXPECT_NEAR(centred.center().y(), 50, 5);
  // Markup is drawn: the bold word is there, the tags are not text.
  label.SetHTMLText(QStringLiteral("<b>B</b>"));
  EXPECT_LT(Ink(label).width(), 15);
}

// The label keeps its laid-out text between paints; each thing it was laid out with, changed
// after a paint, lays it out again.
TEST(HtmlLabel, ALaidOutTextFollowsWidthFontColourAndText) {
  ASSERT_TRUE(LoadSubstituteFonts());
  THTMLabel label;
  Dress(label, QSize(400, 200));
  label.SetHTMLText(QStringLiteral("several words that fit on one wide line"));
  const int one = label.TextHeight();
  ASSERT_FALSE(Ink(label).isEmpty());
  label.resize(80, 200);
  EXPECT_GT(label.TextHeight(), 2 * one);
  label.resize(400, 200);
  EXPECT_EQ(label.TextHeight(), one);
  QFont large = label.font();
  large.setPixelSize(26);
  label.setFont(large);
  EXPECT_GT(label.TextHeight(), one);
  label.SetFontColor(QColor(255, 0, 0));
  QImage img(label.size(), QImage::Format_ARGB32);
  img.fill(Qt::white);
  label.render(&img);
  bool red = false;
  for (int y = 0; y < img.height() && !red; ++y)
    for (int x = 0; x < img.width() && !red; ++x)
      red = qRed(img.pixel(x, y)) > 200 && qGreen(img.pixel(x, y)) < 60;
  EXPECT_TRUE(red);
  label.SetHTMLText(QString());
  EXPECT_TRUE(Ink(label).isEmpty());
}

// The dashboard's tags: FONT size in points, SUP at its own size, IND x as a stop at x px.
TEST(HtmlLabel, FontSizeInPointsSupAndIndent) {
  ASSERT_TRUE(LoadSubstituteFonts());
  THTMLabel label;
  Dress(label, QSize(400, 80));
  label.SetHTMLText(QStringLiteral("<FONT size=\"10\">H</FONT>"));
  const int small = Ink(label).height();
  label.SetHTMLText(QStringLiteral("<FONT size=\"20\">H</FONT>"));
  const int large = Ink(label).height();
  EXPECT_NEAR(double(large) / small, 2.0, 0.3);
  // 20 pt is 27 px: taller than any HTML size step would give with a 13 px default.
  EXPECT_GE(large, 17);
  label.SetHTMLText(QStringLiteral("<SUP><FONT size=\"20\">H</FONT></SUP>"));
  EXPECT_EQ(Ink(label).height(), large);
  for (const int x : {48, 120}) {
    label.SetHTMLText(QStringLiteral("<b>1</b><IND x=\"%1\">W").arg(x));
    QImage img(label.size(), QImage::Format_ARGB32);
    img.fill(Qt::white);
    label.render(&img);
    int firstAfterGap = -1;
    for (int px = 20; px < img.width() && firstAfterGap < 0; ++px)
      for (int y = 0; y < img.height(); ++y)
        if (qGray(img.pixel(px, y)) < 160) {
          firstAfterGap = px;
          break;
        }
    EXPECT_NEAR(firstAfterGap, x, 2) << x;
  }
}

// The dashboard sets its texts again at every repaint: the same value asks for no paint. A
// label keeps the shaping of its laid-out text for its paints, and draws what a label laid out
// anew draws; an empty one draws nothing.
TEST(HtmlLabel, TheSameValueAgainPaintsNothingAndAKeptLayoutDrawsAlike) {
  ASSERT_TRUE(LoadSubstituteFonts());
  TPaintCount counter;
  THTMLabel label;
  Dress(label, QSize(300, 60));
  const QString text = QStringLiteral("<FONT color=\"#e5c278\"><b>12</b></FONT><IND x=\"48\">www.example.org<br>two");
  label.SetHTMLText(text);
  label.SetFontColor(QColor(20, 30, 40));
  label.SetLineSpacing(3);
  const int shown = ShowCounted(label, counter);
  EXPECT_GE(shown, 1);
  label.SetHTMLText(QString(text));
  label.SetFontColor(QColor(20, 30, 40));
  label.SetLineSpacing(3);
  label.SetVAlignment(THTMLabel::TVAlignment::tvaTop);
  QCoreApplication::processEvents();
  EXPECT_EQ(counter.paints, shown);
  label.SetFontColor(QColor(200, 30, 40));
  QCoreApplication::processEvents();
  EXPECT_EQ(counter.paints, shown + 1);

  const auto shot = [](THTMLabel& l) {
    QImage img(l.size(), QImage::Format_ARGB32);
    img.fill(Qt::white);
    l.render(&img, QPoint(), QRegion(), QWidget::DrawChildren);
    return img;
  };
  const QImage first = shot(label);
  EXPECT_EQ(shot(label), first);
  THTMLabel fresh;
  Dress(fresh, label.size());
  fresh.SetHTMLText(text);
  fresh.SetFontColor(QColor(200, 30, 40));
  fresh.SetLineSpacing(3);
  EXPECT_EQ(shot(fresh), first);
  label.SetHTMLText(QString());
  QImage blank(label.size(), QImage::Format_ARGB32);
  blank.fill(Qt::white);
  EXPECT_EQ(shot(label), blank);
}

}  // namespace
