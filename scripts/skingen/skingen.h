#pragma once
// Shared pieces of the skin generator.
#include <QColor>
#include <QHash>
#include <QImage>
#include <QPainter>
#include <QString>

// Glyph fonts: "md" (Material Icons) and "fa" (Font Awesome 4.7).
struct GlyphSet {
  QString family;
  QHash<QString, char32_t> codes;
  double emScale;  // font pixel size per pixel of wanted glyph box
};
bool LoadGlyphSets();
// The glyph `name` of set `set`; fails the run when it is unknown.
char32_t GlyphCode(const QString& set, const QString& name);
// Draws the glyph centred in `box`, glyph box height about `size` pixels, with `brush`.
void DrawGlyph(QPainter& p, const QString& set, const QString& name, const QRectF& box, double size,
               const QBrush& brush);

// Colours of one skin.
struct Theme {
  QString folder;       // skins/<folder>
  QString displayName, display1, display2;
  bool dark;
  QColor header, headerInk, headerHover;
  QColor naviTop, naviBottom, naviInk, naviInkDown, naviLine;
  QColor accent, accentDark;
  QColor page, pageInk;
  QColor boxStart, boxEnd, boxGlow, text, textInfo;
  QColor button, buttonHover, buttonInk;
  QColor dialog, dialogBand, dialogInk;
  QColor tip1, tip2;
  QColor infobar;
};

void Fail(const QString& message);
bool Save(const QImage& image, const QString& path);  // .bmp gets 24 bits, .png RGBA
QImage Blank(int w, int h, QColor fill = Qt::transparent);

void WriteSkin(const QString& root, const Theme& theme, const QImage& strip);
void WriteSharedPictures(const QString& root, const Theme& base);
void WriteFlags(const QString& root);
