// The window pictures of a skin, its skin.ini, and the pictures shared by all skins.
#include "gifwriter.h"
#include "skingen.h"

#include <QDir>
#include <QFile>
#include <QLinearGradient>
#include <QPainterPath>
#include <QRadialGradient>

#include <cmath>
#include <functional>

namespace {

// Colour as "$RRGGBB" for skin.ini; for example, #2F80ED gives "$2F80ED".
QString Hex(const QColor& c) { return "$" + c.name(QColor::HexRgb).mid(1).toUpper(); }
// Same, with alpha first as "$AARRGGBB"; for example, QColor(0, 0, 0, 140) gives "$8C000000".
QString Hex8(const QColor& c) {
  return "$" + c.name(QColor::HexArgb).mid(1).toUpper();
}

// Linear blend in floating point, alpha included. t of 0 gives a, 1 gives b and 0.5 the midpoint.
QColor Mix(const QColor& a, const QColor& b, double t) {
  return QColor::fromRgbF(a.redF() + (b.redF() - a.redF()) * t, a.greenF() + (b.greenF() - a.greenF()) * t,
                          a.blueF() + (b.blueF() - a.blueF()) * t, a.alphaF() + (b.alphaF() - a.alphaF()) * t);
}

// New image filled with a vertical gradient from top to bottom.
QImage Gradient(int w, int h, const QColor& top, const QColor& bottom) {
  QImage image = Blank(w, h);
  QPainter p(&image);
  QLinearGradient g(0, 0, 0, h);
  g.setColorAt(0, top);
  g.setColorAt(1, bottom);
  p.fillRect(image.rect(), g);
  return image;
}

// Builds skin.ini from the theme plus fixed button colours. Sections are written in list order
// with CRLF line ends and Latin-1 text, and a failed write ends the program.
void WriteIni(const QString& path, const Theme& t) {
  const QColor face = Qt::white, faceHover = QColor("#EAF2FD"), faceOff = QColor("#F1F3F5");
  const QColor border = QColor("#B5C1CE"), borderHover = t.accent, borderOff = QColor("#D5DBE1");
  const QColor ink = QColor("#1B2430"), inkOff = QColor("#9AA7B5");
  struct Section {
    QString name;
    QList<QPair<QString, QString>> keys;
  };
  // Builds the key list of a button section. The arguments are face, hover face, disabled face,
  // border, hover border, disabled border, ink and disabled ink. Action buttons always take the
  // theme accent and white ink.
  auto buttons2 = [&](const QColor& f, const QColor& fh, const QColor& fo, const QColor& b, const QColor& bh,
                      const QColor& bo, const QColor& i, const QColor& io) {
    return QList<QPair<QString, QString>>{{"BorderColor", Hex(b)},
                                          {"BorderColor_Hover", Hex(bh)},
                                          {"BorderColor_Disabled", Hex(bo)},
                                          {"FontColor_NormalEnabled", Hex(i)},
                                          {"FontColor_NormalDisabled", Hex(io)},
                                          {"FontColor_ActionButton", Hex(Qt::white)},
                                          {"FaceColor_Normal", Hex(f)},
                                          {"FaceColor_Normal_Hover", Hex(fh)},
                                          {"FaceColor_Disabled", Hex(fo)},
                                          {"FaceColor_ActionButton", Hex(t.accent)},
                                          {"FaceColor_ActionButton_Hover", Hex(t.accentDark)}};
  };
  auto navi = [&](const QColor& normal, const QColor& down) {
    // The normal text shadow is dark on dark themes and light on light ones. All four values carry
    // alpha, hence Hex8.
    const QColor shadow = t.dark ? QColor(0, 0, 0, 140) : QColor(255, 255, 255, 160);
    return QList<QPair<QString, QString>>{{"Font_Normal", Hex8(normal)},
                                          {"Font_Normal_Shadow", Hex8(shadow)},
                                          {"Font_Down", Hex8(down)},
                                          {"Font_Down_Shadow", Hex8(QColor(0, 0, 0, 110))}};
  };
  const QList<Section> sections{
      {"SkinInfo", {{"DisplayName", t.displayName}, {"Display1", t.display1}, {"Display2", t.display2}}},
      {"Header", {{"Color", Hex(t.header)}}},
      {"ZV14_MainMenuButton",
       {{"Color", Hex(t.accent)},
        {"ColorTo", Hex(t.accentDark)},
        {"ColorMirror", Hex(t.accentDark)},
        {"ColorMirrorTo", Hex(t.accent)}}},
      {"BrotNavi", {{"FontColorNormal", Hex(t.naviInk)}, {"FontColorDown", Hex(t.naviInkDown)}}},
      {"ToskButtons",
       {{"FontColor", Hex(ink)},
        {"BorderColor_Normal", Hex(border)},
        {"BorderColor_Hover", Hex(borderHover)},
        {"BorderColor_Disabled", Hex(borderOff)}}},
      {"ToskButtons2", buttons2(face, faceHover, faceOff, border, borderHover, borderOff, ink, inkOff)},
      {"ToskButtons2_Startpages",
       t.dark ? buttons2(t.button, t.buttonHover, Mix(t.button, t.page, 0.5), QColor("#45566B"), t.accent,
                         QColor("#34404F"), Qt::white, QColor("#7D8B9A"))
              : buttons2(face, faceHover, faceOff, border, borderHover, borderOff, ink, inkOff)},
      {"Navi", navi(t.naviInk, Qt::white)},
      {"Navi_Options", navi(t.naviInk, Qt::white)},
      {"Infobar", {{"Color", Hex(t.infobar)}}},
      {"Pages", {{"Color", Hex(face)}, {"FontColor", Hex(ink)}}},
      {"Dialogs", {{"TitleFontColor", Hex(t.dark ? QColor("#FFFFFF") : t.dialogInk)}}},
      {"Startpage", {{"BackgroundColor", Hex(t.page)}}},
      {"Dashboards",
       {{"BackgroundColor", Hex(t.page)},
        {"BoxStartColor", Hex(t.boxStart)},
        {"BoxEndColor", Hex(t.boxEnd)},
        {"BoxGlowColor", Hex(t.boxGlow)},
        {"BoxHeaderFontColor", Hex(t.dark ? QColor("#FFFFFF") : QColor("#1B2430"))},
        {"BoxHeaderFontColorGreen", Hex(t.dark ? QColor("#4CD08A") : QColor("#1E8C4E"))},
        {"BoxHeaderFontColorRed", Hex(t.dark ? QColor("#FF6B6B") : QColor("#C8323A"))},
        {"TextNormalColor", Hex(t.text)},
        {"TextInfoColor", Hex(t.textInfo)},
        {"ButtonColor", Hex(t.button)},
        {"ButtonColorHover", Hex(t.buttonHover)},
        {"ButtonFontColor", Hex(t.buttonInk)},
        {"ActionButtonColor", Hex(t.accent)},
        {"ActionButtonColorHover", Hex(t.accentDark)},
        {"ActionButtonFontColor", Hex(Qt::white)}}},
  };
  // Each section header begins with CRLF, so a blank line separates sections.
  QByteArray text = "; Colours: $RRGGBB, or $AARRGGBB where the alpha is used (Navi, Navi_Options).\r\n";
  for (const auto& s : sections) {
    text += "\r\n[" + s.name.toLatin1() + "]\r\n";
    for (const auto& [k, v] : s.keys) text += k.toLatin1() + "=" + v.toLatin1() + "\r\n";
  }
  QFile file(path);
  if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(text) != text.size())
    Fail("cannot write " + path);
}

enum class Caption { Close, Maximize, Minimize, Unmax };


// Draws a 40 x 40 title bar button. On hover a rounded plate is drawn first: red for close, with
// the ink switched to white, and the header hover colour otherwise. draw then paints the glyph
// with the chosen ink.
QImage TitleButton(const Theme& t, bool hover, const std::function<void(QPainter&, const QColor&)>& draw,
                   bool isClose = false) {
  QImage image = Blank(40, 40);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  QColor ink = t.headerInk;
  if (hover) {
    p.setPen(Qt::NoPen);
    p.setBrush(isClose ? QColor("#E5484D") : t.headerHover);
    p.drawRoundedRect(QRectF(2, 4, 36, 32), 6, 6);
    if (isClose) ink = Qt::white;
  }
  draw(p, ink);
  return image;
}

// Strokes sit on half-pixel coordinates around the button centre at 20,20; for example, the close
// cross runs from 14.5 to 25.5 both ways. Unmax draws a smaller square plus a corner line above
// and to the right of it.
void CaptionGlyph(QPainter& p, const QColor& ink, Caption kind) {
  p.setPen(QPen(ink, 1.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  p.setBrush(Qt::NoBrush);
  switch (kind) {
    case Caption::Close:
      p.drawLine(QPointF(14.5, 14.5), QPointF(25.5, 25.5));
      p.drawLine(QPointF(25.5, 14.5), QPointF(14.5, 25.5));
      break;
    case Caption::Maximize:
      p.drawRoundedRect(QRectF(14.5, 14.5, 11, 11), 1.5, 1.5);
      break;
    case Caption::Minimize:
      p.drawLine(QPointF(14.5, 20.5), QPointF(25.5, 20.5));
      break;
    case Caption::Unmax:
      p.drawRoundedRect(QRectF(14.5, 16.5, 9, 9), 1.5, 1.5);
      p.drawPolyline(QPolygonF{QPointF(16.5, 14.5), QPointF(25.5, 14.5), QPointF(25.5, 23.5)});
      break;
  }
}

// Saves a normal and a hover file for each caption and each glyph button. The red close plate is
// used only for the Close caption.
void WriteTitleButtons(const QString& dir, const Theme& t) {
  const QList<std::tuple<QString, QString, Caption>> captions{
      {"but_close.png", "but_close_hover.png", Caption::Close},
      {"but_maximize.png", "but_maximize_hover.png", Caption::Maximize},
      {"but_minimize.png", "but_minimize_hover.png", Caption::Minimize},
      {"but_unmax_normal.png", "but_unmax_hover.png", Caption::Unmax}};
  for (const auto& [normal, hover, kind] : captions) {
    const bool close = kind == Caption::Close;
    auto draw = [kind](QPainter& p, const QColor& ink) { CaptionGlyph(p, ink, kind); };
    Save(TitleButton(t, false, draw, close), dir + "/" + normal);
    Save(TitleButton(t, true, draw, close), dir + "/" + hover);
  }
  const QList<QPair<QString, QString>> glyphs{{"but_settings", "settings"},
                                              {"but_help", "help_outline"},
                                              {"but_internet", "public"},
                                              {"but_feedback", "chat_bubble_outline"}};
  for (const auto& [name, glyph] : glyphs) {
    const QString g = glyph;
    // Material glyphs at 18 px, centred in the same 40 x 40 box.
    auto draw = [g](QPainter& p, const QColor& ink) { DrawGlyph(p, "md", g, QRectF(0, 0, 40, 40), 18, ink); };
    Save(TitleButton(t, false, draw), dir + "/" + name + "_normal.png");
    Save(TitleButton(t, true, draw), dir + "/" + name + "_hover.png");
  }
}

// A 16 px grip with dots 4 px apart in a lower-right triangle: one in the top row, two in the
// middle and three at the bottom.
QImage Grip(const QColor& ink) {
  QImage image = Blank(16, 16);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  p.setBrush(ink);
  for (int row = 0; row < 3; ++row)
    for (int col = 2 - row; col < 3; ++col) p.drawEllipse(QPointF(4.5 + 4 * col, 4.5 + 4 * row), 1.2, 1.2);
  return image;
}

// A 232 x 72 logo on the header colour: a shield glyph filled with an accent gradient, a white
// glyph inside it, and to the right a bold title with a smaller accent line beneath.
QImage Logo(const Theme& t) {
  QImage image = Blank(232, 72, t.header);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  QLinearGradient shield(0, 12, 0, 60);
  shield.setColorAt(0, t.accent.lighter(120));
  shield.setColorAt(1, t.accentDark);
  DrawGlyph(p, "md", "shield", QRectF(10, 10, 52, 52), 46, shield);
  DrawGlyph(p, "md", "visibility_off", QRectF(22, 22, 28, 28), 20, Qt::white);
  QFont f("DejaVu Sans");
  f.setPixelSize(24);
  f.setBold(true);
  p.setFont(f);
  p.setPen(t.dark ? QColor("#FFFFFF") : QColor("#1B2430"));
  p.drawText(QRectF(68, 14, 160, 30), Qt::AlignLeft | Qt::AlignVCenter, "Quintrel");
  f.setPixelSize(12);
  f.setBold(false);
  p.setFont(f);
  p.setPen(t.accent);
  p.drawText(QRectF(69, 42, 160, 16), Qt::AlignLeft | Qt::AlignVCenter, "PRIVACY  3");
  return image;
}

// Selected row: an accent gradient with a lighter 4 px bar on the left and a darker 1 px line
// along the bottom.
QImage Selection(const Theme& t, int w, int h) {
  QImage image = Gradient(w, h, t.accent, t.accentDark);
  QPainter p(&image);
  p.fillRect(0, 0, 4, h, t.accent.lighter(140));
  p.fillRect(0, h - 1, w, 1, t.accentDark.darker(120));
  return image;
}

// A rounded plate inset by 2 px. The 4 px left bar is drawn only when bar has alpha, so
// Qt::transparent skips it.
QImage Overlay(int w, int h, const QColor& fill, const QColor& bar) {
  QImage image = Blank(w, h);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  p.setBrush(fill);
  p.drawRoundedRect(QRectF(2, 2, w - 4, h - 4), 6, 6);
  if (bar.alpha()) p.fillRect(QRectF(2, 8, 4, h - 16), bar);
  return image;
}

// Navigation gradient with a 1 px separator line on the right edge.
QImage NaviBackground(const Theme& t, int w, int h) {
  QImage image = Gradient(w, h, t.naviTop, t.naviBottom);
  QPainter p(&image);
  p.fillRect(w - 1, 0, 1, h, t.naviLine);
  return image;
}

// A dialog face tinted 6% toward the accent at the bottom. A band above 0 adds a header of that
// height with a 2 px accent rule under it. A 1 px frame encloses everything.
QImage DialogBackground(const Theme& t, int w, int h, int band) {
  QImage image = Gradient(w, h, t.dialog, Mix(t.dialog, t.accent, 0.06));
  QPainter p(&image);
  if (band > 0) {
    QLinearGradient g(0, 0, 0, band);
    g.setColorAt(0, t.dialogBand.lighter(110));
    g.setColorAt(1, t.dialogBand);
    p.fillRect(0, 0, w, band, g);
    p.fillRect(0, band, w, 2, t.accent);
  }
  p.setPen(Mix(t.dialog, t.dialogInk, 0.25));
  p.drawRect(0, 0, w - 1, h - 1);
  return image;
}

// A 520 x 220 face with a tinted 96 px column on the left, a 1 px divider and a frame.
QImage AskerBackground(const Theme& t) {
  QImage image = Gradient(520, 220, t.dialog, Mix(t.dialog, t.accent, 0.05));
  QPainter p(&image);
  p.fillRect(0, 0, 96, 220, Mix(t.dialog, t.accent, 0.12));
  p.fillRect(96, 0, 1, 220, Mix(t.dialog, t.accent, 0.3));
  p.setPen(Mix(t.dialog, t.dialogInk, 0.25));
  p.drawRect(0, 0, 519, 219);
  return image;
}

// A 360 x 130 tooltip face with a 3 px accent top edge and a darker frame.
QImage ToolTipBackground(const Theme& t) {
  QImage image = Gradient(360, 130, t.tip1, t.tip2);
  QPainter p(&image);
  p.fillRect(0, 0, 360, 3, t.accent);
  p.setPen(t.tip2.darker(140));
  p.drawRect(0, 0, 359, 129);
  return image;
}

// A 128 x 84 miniature of the window in theme colours: header, navigation column with one accent
// row and six text lines, a banner, two boxes and a red close mark.
QImage Preview(const Theme& t) {
  QImage image = Blank(128, 84, t.page);
  QPainter p(&image);
  p.fillRect(0, 0, 128, 12, t.header);
  p.fillRect(0, 12, 34, 72, t.naviTop);
  p.fillRect(0, 30, 34, 8, t.accent);
  // Lines are 12 px apart, with an extra 6 px gap after the second one.
  for (int i = 0; i < 6; ++i) p.fillRect(4, 16 + 12 * i + (i >= 2 ? 6 : 0), 22, 3, t.naviInk);
  p.fillRect(38, 16, 86, 22, t.accentDark);
  p.fillRect(38, 42, 41, 38, t.boxStart);
  p.fillRect(83, 42, 41, 38, t.boxStart);
  p.fillRect(42, 48, 30, 3, t.text);
  p.fillRect(87, 48, 30, 3, t.text);
  p.fillRect(110, 3, 14, 6, QColor("#E5484D"));
  p.setPen(t.naviLine);
  p.drawRect(0, 0, 127, 83);
  return image;
}

// A 92 x 168 picture with the glyph in a 92 px square starting at y 38, leaving 38 px above and
// below.
QImage StatusPicture(const QString& glyph, const QColor& colour) {
  QImage image = Blank(92, 168);
  QPainter p(&image);
  QLinearGradient g(0, 38, 0, 130);
  g.setColorAt(0, colour.lighter(125));
  g.setColorAt(1, colour.darker(115));
  DrawGlyph(p, "md", glyph, QRectF(0, 38, 92, 92), 84, g);
  return image;
}

// Frames of a spinner around a glyph, drawn opaque on `bg` with the inks `ring` and `ink`.
QList<QImage> SpinnerFrames(int size, const QColor& bg, const QColor& ring, const QColor& ink,
                            const QString& glyph, int frames) {
  // Each frame has a faint full ring, mixed 18% toward the ring colour, under a 100 degree arc.
  // The arc turns clockwise by 360/frames degrees per frame, which is 20 degrees for 18 frames.
  QList<QImage> out;
  for (int f = 0; f < frames; ++f) {
    QImage image = Blank(size, size, bg);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    const double r = size * 0.40, cx = size / 2.0, cy = size / 2.0;
    p.setPen(QPen(Mix(bg, ring, 0.18), size * 0.06, Qt::SolidLine, Qt::RoundCap));
    p.drawEllipse(QPointF(cx, cy), r, r);
    p.setPen(QPen(ring, size * 0.06, Qt::SolidLine, Qt::RoundCap));
    // Qt arc angles are in sixteenths of a degree, hence the factor 16.
    p.drawArc(QRectF(cx - r, cy - r, 2 * r, 2 * r), static_cast<int>(-f * 360.0 / frames * 16), 100 * 16);
    // The glyph grows and shrinks by up to 5% over one sine period per loop.
    const double pulse = 1.0 + 0.05 * std::sin(f * 2 * M_PI / frames);
    DrawGlyph(p, "md", glyph, QRectF(0, 0, size, size), size * 0.42 * pulse, ink);
    out.append(image);
  }
  return out;
}

// Draws a circle and a tick that grows with the frame. t reaches 1 once f + 1 >= 0.6 * frames, so
// with 20 frames the tick is complete from frame 11 and stays complete.
QList<QImage> CheckFrames(int size, const QColor& bg, const QColor& ink, int frames) {
  QList<QImage> out;
  const QPointF a(size * 0.28, size * 0.52), b(size * 0.44, size * 0.68), c(size * 0.74, size * 0.36);
  // The lengths of the two tick strokes split the growing length between them.
  const double l1 = std::hypot(b.x() - a.x(), b.y() - a.y()), l2 = std::hypot(c.x() - b.x(), c.y() - b.y());
  for (int f = 0; f < frames; ++f) {
    QImage image = Blank(size, size, bg);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    const double t = std::min(1.0, (f + 1.0) / (frames * 0.6));
    p.setPen(QPen(ink, size * 0.05));
    p.drawEllipse(QPointF(size / 2.0, size / 2.0), size * 0.40, size * 0.40);
    double len = t * (l1 + l2);
    QPainterPath path(a);
    // While within the first stroke, the end point slides from a toward b. Beyond it, the path
    // turns at b and runs the remaining length toward c.
    if (len <= l1) {
      path.lineTo(a + (b - a) * (len / l1));
    } else {
      path.lineTo(b);
      path.lineTo(b + (c - b) * ((len - l1) / l2));
    }
    p.setPen(QPen(ink, size * 0.08, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.drawPath(path);
    out.append(image);
  }
  return out;
}

// A bin glyph with three small squares falling into it, each starting one third of a cycle after
// the previous one.
QList<QImage> BinFrames(int size, const QColor& bg, const QColor& ink, const QColor& bits, int frames) {
  QList<QImage> out;
  for (int f = 0; f < frames; ++f) {
    QImage image = Blank(size, size, bg);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    DrawGlyph(p, "md", "delete", QRectF(0, size * 0.12, size, size * 0.88), size * 0.62, ink);
    p.setPen(Qt::NoPen);
    p.setBrush(bits);
    for (int k = 0; k < 3; ++k) {
      // fmod wraps the phase into 0..1 so the loop repeats. For example, f 10 of 16 with k 2 gives
      // 0.625 + 0.667 = 1.29, which wraps to 0.29.
      const double phase = std::fmod(f / double(frames) + k / 3.0, 1.0);
      const double x = size * (0.38 + 0.12 * k), y = size * (0.02 + 0.30 * phase);
      // Squares shrink to 40% of their size by the end of their fall.
      const double s = size * 0.07 * (1.0 - phase * 0.6);
      p.drawRoundedRect(QRectF(x - s / 2, y, s, s), 1, 1);
    }
    out.append(image);
  }
  return out;
}

// An inbox glyph that bobs up and down by 3% of the size over one sine period.
QList<QImage> EmptyFrames(int size, const QColor& bg, const QColor& ink, int frames) {
  QList<QImage> out;
  for (int f = 0; f < frames; ++f) {
    QImage image = Blank(size, size, bg);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    const double lift = size * 0.03 * std::sin(f * 2 * M_PI / frames);
    DrawGlyph(p, "md", "inbox", QRectF(0, lift, size, size), size * 0.6, ink);
    out.append(image);
  }
  return out;
}

// The palette ramps from bg to each ink, so antialiased edges find close entries only when bg and
// inks are the colours the frames used. A failed write ends the program.
void Gif(const QString& path, const QList<QImage>& frames, QRgb bg, const QList<QRgb>& inks, int delay) {
  if (!WriteAnimatedGif(path, frames, RampPalette(bg, inks), delay)) Fail("cannot write " + path);
}

// A 32 x 30 round button: white with a grey rim normally, filled with the accent and a white glyph
// on hover.
QImage ExpandButton(bool expand, bool hover) {
  QImage image = Blank(32, 30);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  const QColor accent("#2F80ED");
  p.setPen(QPen(hover ? accent : QColor("#B5C1CE"), 1.2));
  p.setBrush(hover ? accent : QColor("#FFFFFF"));
  p.drawEllipse(QRectF(4.5, 3.5, 23, 23));
  DrawGlyph(p, "md", expand ? "expand_more" : "expand_less", QRectF(4, 3, 24, 24), 20,
            hover ? QColor(Qt::white) : QColor("#4A5868"));
  return image;
}

// A 600 x 330 warning face: a red band 64 px high, amber slanted stripes in the 6 px below it, a
// white glyph on the band, and a frame.
QImage WiperWarning() {
  QImage image = Gradient(600, 330, QColor("#FFFFFF"), QColor("#F6F1EA"));
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  QLinearGradient band(0, 0, 0, 64);
  band.setColorAt(0, QColor("#E5484D"));
  band.setColorAt(1, QColor("#B8323A"));
  p.fillRect(0, 0, 600, 64, band);
  // The clip keeps the stripes within y 64 to 70. They start at x -12 and repeat every 24 px, so
  // the left edge is covered too.
  p.setClipRect(0, 64, 600, 6);
  for (int x = -12; x < 600; x += 24) {
    p.setPen(Qt::NoPen);
    p.setBrush(QColor("#F2A516"));
    p.drawPolygon(QPolygonF{QPointF(x, 70), QPointF(x + 12, 70), QPointF(x + 18, 64), QPointF(x + 6, 64)});
  }
  p.setClipping(false);
  DrawGlyph(p, "md", "delete_forever", QRectF(12, 6, 52, 52), 40, Qt::white);
  p.setBrush(Qt::NoBrush);
  p.setPen(QColor("#D9CFC3"));
  p.drawRect(0, 0, 599, 329);
  return image;
}

}  // namespace

// Writes one skin folder: skin.ini, a copy of the strip, and every picture coloured by the theme.
// navi and navi_options, with their menu overlays, are the same images under two names.
void WriteSkin(const QString& root, const Theme& t, const QImage& strip) {
  const QString dir = root + "/skins/" + t.folder;
  QDir().mkpath(dir);
  WriteIni(dir + "/skin.ini", t);
  Save(strip, dir + "/stripe.png");
  Save(Preview(t), dir + "/preview_small.png");
  Save(DialogBackground(t, 640, 440, 56), dir + "/dialog_bg.bmp");
  Save(AskerBackground(t), dir + "/Background_Asker.bmp");
  // The active overlay is the accent at alpha 230. The hover overlay is a faint white on dark
  // themes and a faint blue on light ones.
  const QColor overlayActive(t.accent.red(), t.accent.green(), t.accent.blue(), 230);
  const QColor overlayHover = t.dark ? QColor(255, 255, 255, 36) : QColor(47, 128, 237, 40);
  Save(NaviBackground(t, 200, 240), dir + "/navi_options.bmp");
  Save(Overlay(200, 60, overlayActive, t.accent.lighter(150)), dir + "/menu_options_active.png");
  Save(Overlay(200, 60, overlayHover, Qt::transparent), dir + "/menu_options_hover.png");
  Save(NaviBackground(t, 200, 240), dir + "/navi.bmp");
  Save(Overlay(200, 60, overlayActive, t.accent.lighter(150)), dir + "/menu_active.png");
  Save(Overlay(200, 60, overlayHover, Qt::transparent), dir + "/menu_hover.png");
  Save(Grip(t.dark ? QColor(140, 152, 166) : QColor(120, 132, 146)), dir + "/grip.png");
  WriteTitleButtons(dir, t);
  Save(NaviBackground(t, 232, 120), dir + "/breadnavi_tile.bmp");
  Save(Logo(t), dir + "/breadnavi_logo.bmp");
  Save(Selection(t, 232, 42), dir + "/breadnavi_down.bmp");
  {
    // A faint shield watermark at alpha 18 or 16 in the lower right of a transparent 232 x 96
    // tile.
    QImage bottom = Blank(232, 96);
    QPainter p(&bottom);
    DrawGlyph(p, "md", "shield", QRectF(136, 8, 88, 88), 80,
              t.dark ? QColor(255, 255, 255, 18) : QColor(27, 36, 48, 16));
    p.end();
    Save(bottom, dir + "/breadnavi_bottom.png");
  }
  Save(ToolTipBackground(t), dir + "/ToolTips.bmp");
  // The spinner is drawn on the page colour, so its palette ramps from there to the accent and the
  // page ink used in its frames.
  Gif(dir + "/Search_DC_dark.gif", SpinnerFrames(192, t.page, t.accent, t.pageInk, "manage_search", 18),
      t.page.rgb(), {t.accent.rgb(), t.pageInk.rgb()}, 6);
  {
    // The start page header band as a 16 px wide vertical gradient tile.
    QImage tile = Blank(16, 225);
    QPainter p(&tile);
    QLinearGradient g(0, 0, 0, 225);
    g.setColorAt(0, t.dark ? QColor("#23446E") : QColor("#3D8BF2"));
    g.setColorAt(1, t.dark ? QColor("#1B2C44") : QColor("#2467C8"));
    p.fillRect(tile.rect(), g);
    p.end();
    Save(tile, dir + "/startseite/header_tile.bmp");
  }
  Save(StatusPicture("gpp_maybe", QColor("#F2A516")), dir + "/startseite/status1.png");
  Save(StatusPicture("gpp_good", QColor("#27AE60")), dir + "/startseite/status2.png");
}

// Writes the pictures common to all skins into skins/ itself, mostly on white with fixed colours.
// Only the tooltip face takes its colours from the base theme.
void WriteSharedPictures(const QString& root, const Theme& base) {
  const QString dir = root + "/skins";
  const QColor white("#FFFFFF"), accent("#2F80ED"), ink("#4A5868"), red("#E5484D"), green("#27AE60");
  Save(ToolTipBackground(base), dir + "/ToolTips.bmp");
  {
    QImage back = Blank(24, 24);
    QPainter p(&back);
    DrawGlyph(p, "md", "arrow_back", QRectF(0, 0, 24, 24), 20, accent);
    p.end();
    Save(back, dir + "/back.png");
  }
  {
    QImage search = Blank(16, 16);
    QPainter p(&search);
    DrawGlyph(p, "md", "search", QRectF(0, 0, 16, 16), 13.4, QColor("#687684"));
    p.end();
    Save(search, dir + "/searchbar_icon.png");
  }
  Gif(dir + "/Search_DC.gif", SpinnerFrames(128, white, accent, ink, "manage_search", 18), white.rgb(),
      {accent.rgb(), ink.rgb()}, 6);
  Gif(dir + "/Search_IC.gif", SpinnerFrames(128, white, accent, ink, "auto_fix_high", 18), white.rgb(),
      {accent.rgb(), ink.rgb()}, 6);
  // Each ink list names the colours its frames draw with; for example, the bin uses red for the
  // glyph and the grey ink for its falling squares.
  Gif(dir + "/delete.gif", BinFrames(128, white, red, ink, 16), white.rgb(), {red.rgb(), ink.rgb()}, 7);
  Gif(dir + "/success.gif", CheckFrames(128, white, green, 20), white.rgb(), {green.rgb()}, 5);
  Gif(dir + "/Cleaner_empty.gif", EmptyFrames(128, white, QColor("#9AA7B5"), 16), white.rgb(),
      {QColor("#9AA7B5").rgb()}, 8);
  Save(ExpandButton(true, false), dir + "/button_expand_normal.png");
  Save(ExpandButton(true, true), dir + "/button_expand_hover.png");
  Save(ExpandButton(false, false), dir + "/button_collapse_normal.png");
  Save(ExpandButton(false, true), dir + "/button_collapse_hover.png");
  Save(WiperWarning(), dir + "/FileWiper_WARNING.bmp");
}
