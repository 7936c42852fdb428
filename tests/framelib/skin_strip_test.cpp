// The icon strip: loading and height buckets, cutting, Lanczos scaling, greying, fading,
// combined icons and image lists, on real PNG strips written to a temporary folder.
#include "frame/lib/global.h"
#include "frame/lib/stripeskins.h"
#include "frame/lib/tosk_apptools2.h"
#include "platform/model/pngimagelist.h"
#include "platform/win/debugout.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

// A strip whose 64-px cell n is filled with colours[n] (the last column and row of each cell
// get a marker colour that a correct cut never shows).
QImage StripOf(const QList<QRgb>& colours, int height, int width = -1) {
  // The width defaults to one 64 px cell per colour. A smaller width cuts the last cell, and a
  // larger one leaves transparent space. The marker row is y == 63 only, so a strip taller than 64
  // px gets the cell colour again below it.
  QImage strip(width < 0 ? 64 * static_cast<int>(colours.size()) : width, height, QImage::Format_ARGB32);
  strip.fill(Qt::transparent);
  for (int n = 0; n < colours.size(); ++n)
    for (int y = 0; y < height; ++y)
      for (int x = 64 * n; x < std::min(64 * n + 64, strip.width()); ++x)
        strip.setPixel(x, y, (x % 64 == 63 || y == 63) ? qRgba(0, 255, 0, 255) : colours[n]);
  return strip;
}

// Gives each test its own temporary folder. Write saves an image there, fails the test if saving
// fails, and returns the path.
class StripTest : public ::testing::Test {
 protected:
  QString Write(const QImage& image, const QString& name = QStringLiteral("stripe.png")) {
    const QString path = dir_.path() + "/" + name;
    EXPECT_TRUE(image.save(path));
    return path;
  }
  QTemporaryDir dir_;
};

// Compares channel by channel within the tolerance, to absorb rounding from scaling and blending.
bool Near(QRgb a, QRgb b, int tolerance = 2) {
  return std::abs(qRed(a) - qRed(b)) <= tolerance && std::abs(qGreen(a) - qGreen(b)) <= tolerance &&
         std::abs(qBlue(a) - qBlue(b)) <= tolerance && std::abs(qAlpha(a) - qAlpha(b)) <= tolerance;
}

const QRgb kRed = qRgba(220, 30, 30, 255), kBlue = qRgba(20, 40, 230, 255), kOrange = qRgba(200, 100, 50, 255);

TEST_F(StripTest, HeightBucketsGiveIconSizeAndCount) {
  struct Case {
    int height, width, size, count;
  } cases[] = {{64, 320, 64, 5},   {70, 320, 64, 5},  {100, 320, 100, 3}, {16, 320, 16, 20}, {23, 320, 16, 20},
               {24, 320, 24, 13},  {47, 320, 32, 10}, {48, 320, 48, 6},   {79, 320, 64, 5},  {80, 320, 80, 4},
               {127, 320, 127, 2}, {200, 640, 128, 5}, {10, 64, 10, 6}};
  // Count is the width divided by the icon size, rounded down, even though cells are read 64 px
  // apart: 320 / 24 = 13, 320 / 48 = 6, 64 / 10 = 6.
  for (const Case& c : cases) {
    TStripeSkinner strip;
    ASSERT_TRUE(strip.LoadFromStripeFile(Write(StripOf({kRed}, c.height, c.width)))) << c.height;
    EXPECT_EQ(strip.ImageSize(), c.size) << "height " << c.height;
    EXPECT_EQ(strip.Count(), c.count) << "height " << c.height;
  }
}

TEST_F(StripTest, CellsAreRead64PixelsApartWhateverTheHeight) {
  TStripeSkinner strip;
  // 100 px high: icon size 100, but icon 1 is still the cell at x = 64.
  ASSERT_TRUE(strip.LoadFromStripeFile(Write(StripOf({kRed, kBlue, kOrange, kRed}, 100))));
  // 256 / 100 gives 2 icons, yet icon 1 is taken from x = 64, not x = 100.
  ASSERT_EQ(strip.Count(), 2);
  const QImage icon = strip.GetOnePngImage(64, 1, false, 1.0f);
  EXPECT_EQ(icon.pixel(0, 0), kBlue);
  // (62, 62) is the last coloured pixel of the cell, just before the marker.
  EXPECT_EQ(icon.pixel(62, 62), kBlue);
}

TEST_F(StripTest, FullSizeRequestCopiesTheCellAndLeavesTheLastRowAndColumnClear) {
  QImage strip = StripOf({kRed, kRed}, 64);
  for (int y = 0; y < 63; ++y)
    for (int x = 64; x < 127; ++x) strip.setPixel(x, y, qRgba(x * 3 % 256, y * 4, (x + y) % 256, 100 + y));
  TStripeSkinner s;
  ASSERT_TRUE(s.LoadFromStripeFile(Write(strip)));
  const QImage icon = s.GetOnePngImage(64, 1, false, 1.0f);
  ASSERT_EQ(icon.size(), QSize(64, 64));
  EXPECT_EQ(icon.format(), QImage::Format_ARGB32);
  for (int y = 0; y < 63; ++y)
    for (int x = 0; x < 63; ++x) ASSERT_TRUE(Near(icon.pixel(x, y), strip.pixel(64 + x, y), 1)) << x << "," << y;
  // The output's last row and column are transparent, not the strip's green marker.
  for (int i = 0; i < 64; ++i) {
    EXPECT_EQ(qAlpha(icon.pixel(63, i)), 0);
    EXPECT_EQ(qAlpha(icon.pixel(i, 63)), 0);
  }
}

TEST_F(StripTest, SixteenPixelRequestScalesTheCellInto15By15) {
  TStripeSkinner s;
  ASSERT_TRUE(s.LoadFromStripeFile(Write(StripOf({kOrange}, 64))));
  const QImage icon = s.GetOnePngImage(16, 0, false, 1.0f);
  ASSERT_EQ(icon.size(), QSize(16, 16));
  // The 63 coloured pixels of the cell are scaled into 15, so the 16 px icon again ends in a clear
  // row and column.
  for (int y = 0; y < 15; ++y)
    for (int x = 0; x < 15; ++x) ASSERT_TRUE(Near(icon.pixel(x, y), kOrange)) << x << "," << y;
  for (int i = 0; i < 16; ++i) {
    EXPECT_EQ(qAlpha(icon.pixel(15, i)), 0) << i;
    EXPECT_EQ(qAlpha(icon.pixel(i, 15)), 0) << i;
  }
}

TEST(LanczosResample, KeepsColourBesideTransparencyAndRingsAtHardEdges) {
  // Left half transparent, right half white: shrinking must not darken the white.
  QImage half(64, 64, QImage::Format_ARGB32);
  half.fill(Qt::transparent);
  for (int y = 0; y < 64; ++y)
    for (int x = 32; x < 64; ++x) half.setPixel(x, y, qRgba(255, 255, 255, 255));
  // Shrinks the picture 4:1 in both directions.
  const QImage small = LanczosResample(half, QRect(0, 0, 64, 64), 16, 16);
  for (int x = 0; x < 16; ++x) {
    if (qAlpha(small.pixel(x, 8)) > 0) {
      // Every pixel that got any alpha must stay full white.
      EXPECT_EQ(qRed(small.pixel(x, 8)), 255) << x;
    }
  }
  EXPECT_EQ(qAlpha(small.pixel(0, 8)), 0);
  EXPECT_EQ(qAlpha(small.pixel(15, 8)), 255);

  // A black/white edge: Lanczos lobes give an undershoot (clamped) and overshoot beside it,
  // so the pixel next to the edge differs from a plain linear ramp.
  QImage edge(60, 4, QImage::Format_ARGB32);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 60; ++x) edge.setPixel(x, y, x < 30 ? qRgba(128, 128, 128, 255) : qRgba(255, 255, 255, 255));
  // The grey-to-white edge at input x 30 lands at output x 60. Output x 40 to 59 is the grey side,
  // where the negative lobe must pull some pixel below 128.
  const QImage up = LanczosResample(edge, QRect(0, 0, 60, 4), 120, 4);
  int below = 255;
  for (int x = 40; x < 60; ++x) below = std::min(below, qRed(up.pixel(x, 1)));
  EXPECT_LT(below, 128) << "no negative lobe before the edge";
  // Far from the edge, both ends keep their exact values.
  EXPECT_EQ(qRed(up.pixel(0, 1)), 128);
  EXPECT_EQ(qRed(up.pixel(119, 1)), 255);
}

TEST_F(StripTest, BadIndexGivesTheErrorIconAndOneDebugLine) {
  TStripeSkinner s;
  ASSERT_TRUE(s.LoadFromStripeFile(Write(StripOf({kRed, kBlue, kOrange}, 64))));
  // ErrorIndex names the icon drawn in place of an index outside the strip.
  s.ErrorIndex = 1;
  {
    win::DebugCapture capture;
    // Index 3 is past the three icons, so icon 1 (blue) is drawn and one line is logged with the
    // error index and the icon count.
    const QImage icon = s.GetOnePngImage(32, 3, false, 1.0f);
    EXPECT_TRUE(Near(icon.pixel(10, 10), kBlue));
    ASSERT_EQ(capture.lines().size(), 1);
    EXPECT_EQ(capture.lines().first(), QStringLiteral("*** GetOnePngImage -> error 1 ; FImages=3"));
  }
  {
    win::DebugCapture capture;
    // A valid index logs nothing.
    s.GetOnePngImage(32, 2, false, 1.0f);
    EXPECT_TRUE(capture.lines().isEmpty());
  }
  // An error icon beyond the strip draws nothing instead of reading past its end.
  s.ErrorIndex = 7;
  const QImage icon = s.GetOnePngImage(32, 5, false, 1.0f);
  // The picture still has the requested size.
  ASSERT_EQ(icon.size(), QSize(32, 32));
  EXPECT_EQ(qAlpha(icon.pixel(10, 10)), 0);
}

TEST_F(StripTest, StripThatCannotBeLoadedGivesNoIconsAndClearPictures) {
  QFile junk(dir_.path() + "/junk.png");
  ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
  junk.write("not a picture");
  junk.close();
  for (const QString& path : {junk.fileName(), dir_.path() + "/missing.png"}) {
    TStripeSkinner s;
    s.ErrorIndex = 1;
    EXPECT_FALSE(s.LoadFromStripeFile(path));
    EXPECT_EQ(s.Count(), 0);
    // With nothing loaded, the picture still has the requested size and stays clear, whether
    // greyed and faded or not.
    const QImage icon = s.GetOnePngImage(24, 0, true, 0.5f);
    ASSERT_EQ(icon.size(), QSize(24, 24));
    EXPECT_EQ(qAlpha(icon.pixel(5, 5)), 0);
    QImage combined;
    // CombineToPicture still reports success, and its picture is clear.
    EXPECT_TRUE(s.CombineToPicture(48, combined, 0, 1, 1.0f, 0, 0));
    EXPECT_EQ(qAlpha(combined.pixel(30, 30)), 0);
  }
  TStripeSkinner s;
  QImage picture;
  // CopyToPicture on a skinner that never loaded anything returns false.
  EXPECT_FALSE(s.CopyToPicture(0, picture, 0, false, 1.0f));
}

TEST_F(StripTest, BlendFactorScalesAlphaRoundingToEvenAndSaturates) {
  QImage strip = StripOf({kRed}, 64);
  for (int y = 0; y < 63; ++y)
    for (int x = 0; x < 63; ++x) strip.setPixel(x, y, x < 30 ? qRgba(220, 30, 30, 255) : qRgba(220, 30, 30, 101));
  TStripeSkinner s;
  ASSERT_TRUE(s.LoadFromStripeFile(Write(strip)));
  struct Case {
    float blend;
    int opaque, partial;
  } cases[] = {{1.0f, 255, 101}, {0.5f, 128, 50}, {0.75f, 191, 76}, {0.0f, 0, 0}, {2.0f, 255, 202}, {-1.0f, 0, 0}};
  // Alpha is multiplied by the blend, rounded half to even and clamped to 0–255. So 255 × 0.5 =
  // 127.5 gives 128, 101 × 0.5 = 50.5 gives 50 and 101 × 0.75 = 75.75 gives 76. 101 × 2 gives 202,
  // 255 × 2 is clamped to 255, and a negative blend gives 0.
  for (const Case& c : cases) {
    const QImage icon = s.GetOnePngImage(64, 0, false, c.blend);
    EXPECT_EQ(qAlpha(icon.pixel(5, 5)), c.opaque) << c.blend;
    EXPECT_EQ(qAlpha(icon.pixel(40, 5)), c.partial) << c.blend;
    // Fading changes only alpha, never colour.
    EXPECT_EQ(qRed(icon.pixel(5, 5)), 220) << c.blend;
  }
}

TEST_F(StripTest, GrayscaleWeighsTheChannels) {
  TStripeSkinner s;
  ASSERT_TRUE(s.LoadFromStripeFile(Write(StripOf({kOrange, kBlue}, 64))));
  struct Case {
    int index;
    int grey;
  } cases[] = {{0, (200 * 61 + 100 * 174 + 50 * 21) >> 8}, {1, (20 * 61 + 40 * 174 + 230 * 21) >> 8}};
  // Grey is (61 R + 174 G + 21 B) >> 8, and the weights sum to 256. Orange gives 30650 >> 8 = 119
  // and blue gives 13010 >> 8 = 50.
  for (const Case& c : cases) {
    const QRgb p = s.GetOnePngImage(64, c.index, true, 1.0f).pixel(7, 7);
    EXPECT_EQ(qRed(p), c.grey);
    EXPECT_EQ(qGreen(p), c.grey);
    EXPECT_EQ(qBlue(p), c.grey);
    // Greying leaves alpha at 255.
    EXPECT_EQ(qAlpha(p), 255);
  }
}

// Icons are resampled once per size and index: a picture handed out and changed stays the
// caller's, and a strip loaded anew gives its own icons.
TEST_F(StripTest, IconsHandedOutAgainAreTheStripsAsLoaded) {
  TStripeSkinner s;
  ASSERT_TRUE(s.LoadFromStripeFile(Write(StripOf({kOrange, kBlue}, 64))));
  QImage first;
  ASSERT_TRUE(s.CopyToPicture(32, first, 0, false, 1.0f));
  // Changing the handed-out picture must not change later results for the same size and index.
  first.fill(Qt::green);
  EXPECT_TRUE(Near(s.GetOnePngImage(32, 0, false, 1.0f).pixel(7, 7), kOrange));
  // The greyed icon at the same size and index comes out as the weighted grey 119.
  EXPECT_EQ(qRed(s.GetOnePngImage(32, 0, true, 1.0f).pixel(7, 7)), (200 * 61 + 100 * 174 + 50 * 21) >> 8);
  EXPECT_TRUE(Near(s.GetOnePngImage(32, 0, false, 1.0f).pixel(7, 7), kOrange));   // the greyed copy was its own
  QImage combined;
  ASSERT_TRUE(s.CombineToPicture(32, combined, 0, 1, 1.0f, 0, 0));
  EXPECT_TRUE(Near(s.GetOnePngImage(32, 0, false, 1.0f).pixel(30, 30), kOrange));   // the overlay went on a copy
  // Loading another file must drop icons kept from the first strip.
  ASSERT_TRUE(s.LoadFromStripeFile(Write(StripOf({kRed, kBlue}, 64), QStringLiteral("other.png"))));
  EXPECT_TRUE(Near(s.GetOnePngImage(32, 0, false, 1.0f).pixel(7, 7), kRed));
}

TEST_F(StripTest, CombinedIconPutsTheOverlayIntoTheBottomRightQuarter) {
  TStripeSkinner s;
  ASSERT_TRUE(s.LoadFromStripeFile(Write(StripOf({kRed, kBlue}, 64))));
  struct Case {
    int offx, offy;
    float blend;
  } cases[] = {{0, 0, 1.0f}, {4, 2, 1.0f}, {0, 0, 0.5f}};
  for (const Case& c : cases) {
    QImage icon;
    // Base icon 0 is drawn at 48 px and overlay icon 1 at half that, 24 px, with its top-left
    // corner at (24 − offx, 24 − offy).
    ASSERT_TRUE(s.CombineToPicture(48, icon, 0, 1, c.blend, c.offx, c.offy));
    ASSERT_EQ(icon.size(), QSize(48, 48));
    const int left = 24 - c.offx, top = 24 - c.offy;
    // A blend of 0.5 gives the overlay alpha 128, from 127.5 rounded to even.
    const int master = c.blend == 1.0f ? 255 : 128;
    for (int y = 0; y < 48; ++y) {
      for (int x = 0; x < 48; ++x) {
        const bool inOverlay = x >= left && x < left + 24 && y >= top && y < top + 24;
        // The base, scaled from the 64 px cell, has its own clear last row and column.
        const bool onBase = x < 47 && y < 47;
        const QRgb p = icon.pixel(x, y);
        if (inOverlay && onBase) {
          // Where both are opaque, the overlay's blue is mixed over red by its alpha. At 128 the
          // red channel is about 20 × 0.502 + 220 × 0.498 ≈ 120.
          const double a = master / 255.0;
          const QRgb mixed = qRgba(qRound(20 * a + 220 * (1 - a)), qRound(40 * a + 30 * (1 - a)),
                                   qRound(230 * a + 30 * (1 - a)), 255);
          ASSERT_TRUE(Near(p, mixed, 3)) << x << "," << y << " blend " << c.blend;
        } else if (inOverlay) {
          // Over the base's clear last row and column the overlay keeps its faded alpha.
          ASSERT_TRUE(Near(p, qRgba(20, 40, 230, master), 3)) << x << "," << y << " blend " << c.blend;
        } else if (onBase) {
          ASSERT_TRUE(Near(p, kRed)) << x << "," << y;
        } else {
          // Outside both base and overlay, nothing is drawn.
          ASSERT_EQ(qAlpha(p), 0) << x << "," << y;
        }
      }
    }
  }
}

TEST_F(StripTest, ImageListsTakeIconsAtTheirWidth) {
  TStripeSkinner s;
  s.ErrorIndex = 0;
  ASSERT_TRUE(s.LoadFromStripeFile(Write(StripOf({kRed, kBlue}, 64))));
  // A list of 16 × 16 icons; every icon is added at the list's width.
  TPngImageList list(16, 16);
  EXPECT_EQ(s.AddOneToImageList(list, 1, false, 1.0f), 0);
  // Index 9 is past the two icons, so error icon 0 (red) is added. The return value is the new
  // icon's position.
  EXPECT_EQ(s.AddOneToImageList(list, 9, false, 1.0f), 1);  // error icon
  // The combined icon is red with blue faded to 0.75 in its bottom-right quarter, hence strong
  // blue at (12, 12).
  EXPECT_EQ(s.CombineToImageList(list, 0, 1, 0.75f, 0, 0), 2);
  ASSERT_EQ(list.Count(), 3);
  // After adding, the list is no longer in its update state.
  EXPECT_FALSE(list.Updating());
  EXPECT_EQ(list.Image(0).size(), QSize(16, 16));
  EXPECT_TRUE(Near(list.Image(0).pixel(3, 3), kBlue));
  EXPECT_TRUE(Near(list.Image(1).pixel(3, 3), kRed));
  EXPECT_TRUE(Near(list.Image(2).pixel(3, 3), kRed));
  EXPECT_EQ(qBlue(list.Image(2).pixel(12, 12)) > 150, true);
  TPngImageList none(0, 0);
  // A list of width 0 takes nothing and returns -1.
  EXPECT_EQ(s.AddOneToImageList(none, 0, false, 1.0f), -1);
}

TEST_F(StripTest, SharedInstanceFallsBackToTheProgramsStrip) {
  const QString app = dir_.path();
  ASSERT_TRUE(QDir(app).mkpath("skins/plain"));
  ASSERT_TRUE(StripOf({kRed, kBlue, kOrange}, 64).save(app + "/skins/stripe.png"));
  // The shared instance must be unset when the test starts; the test deletes and resets it itself
  // each time.
  ASSERT_EQ(StripeSkinner_Instance, nullptr);
  const QString savedAppDir = AppDir;
  // StripeSkinner_CreateInstance reads the globals AppDir and SkinFolder; both are set here and
  // restored at the end.
  AppDir = app;
  // skins/plain has no stripe.png yet, so the instance loads skins/stripe.png under AppDir.
  SkinFolder = app + "/skins/plain";
  TStripeSkinner* shared = StripeSkinner_CreateInstance();
  ASSERT_EQ(shared, StripeSkinner_Instance);
  EXPECT_EQ(shared->Count(), 3);
  // The shared instance has ErrorIndex set to 1.
  EXPECT_EQ(shared->ErrorIndex, 1);
  // A second call returns the same object instead of loading again.
  EXPECT_EQ(StripeSkinner_CreateInstance(), shared);
  delete StripeSkinner_Instance;
  // The pointer is reset by hand after deleting, so the next call creates a fresh instance.
  StripeSkinner_Instance = nullptr;
  // A skin with its own strip uses it.
  ASSERT_TRUE(StripOf({kRed}, 64).save(app + "/skins/plain/stripe.png"));
  EXPECT_EQ(StripeSkinner_CreateInstance()->Count(), 1);
  delete StripeSkinner_Instance;
  StripeSkinner_Instance = nullptr;
  AppDir = savedAppDir;
  SkinFolder.clear();
}

}  // namespace
