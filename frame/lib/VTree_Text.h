#pragma once
// The comparisons of the trees' sort events and the cell text painter: no widgets, so the
// engines that sort and draw their trees use them too.
#include <QString>

#include <cstddef>
#include <cstdint>

class QFontMetrics;
class QPainter;
class QRect;

int CompareIntegers(std::int32_t a, std::int32_t b);
int CompareInt64s(std::int64_t a, std::int64_t b);
int CompareDoubles(double a, double b);  // date-times kept as days
// Only ASCII letters fold; everything else compares by code unit.
int CompareTextsNoCase(const QString& a, const QString& b);
// The same order for texts kept as UTF-8: ASCII is compared in place, and from the first other
// byte on the rest is compared as text, so sorting many rows converts only what differs there.
int CompareUtf8NoCase(const char* a, std::size_t aBytes, const char* b, std::size_t bBytes);

// `text` cut so that it and a trailing "..." fit `width`; "..." alone when nothing fits;
// the text itself when it fits.
QString ShortenText(const QFontMetrics& metrics, const QString& text, int width);
void TextOutEllipsis(QPainter* canvas, const QRect& cell, int xOffset, int yOffset, const QString& text);
// The item rows' text style: 10 points, black (white on a highlighted row).
void SetRowTextStyle(QPainter& painter, bool highlighted);
