#include "frame/lib/VTree_Text.h"

#include <QFontMetrics>
#include <QPainter>

#include <algorithm>

namespace {
const QString kEllipsis = QStringLiteral("...");
}  // namespace

int CompareIntegers(std::int32_t a, std::int32_t b) { return a < b ? -1 : a > b ? 1 : 0; }
int CompareInt64s(std::int64_t a, std::int64_t b) { return a < b ? -1 : a > b ? 1 : 0; }
int CompareDoubles(double a, double b) { return a < b ? -1 : a > b ? 1 : 0; }

int CompareTextsNoCase(const QString& a, const QString& b) {
  const auto fold = [](char16_t c) { return (c >= u'a' && c <= u'z') ? char16_t(c - 32) : c; };
  const qsizetype n = std::min(a.size(), b.size());
  for (qsizetype i = 0; i < n; ++i) {
    const char16_t x = fold(a[i].unicode());
    const char16_t y = fold(b[i].unicode());
    if (x != y)
      return x < y ? -1 : 1;
  }
  return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

int CompareUtf8NoCase(const char* a, std::size_t aBytes, const char* b, std::size_t bBytes) {
  const auto fold = [](unsigned char c) { return (c >= 'a' && c <= 'z') ? c - 32 : int(c); };
  const std::size_t n = std::min(aBytes, bBytes);
  for (std::size_t i = 0; i < n; ++i) {
    const auto x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
    if ((x | y) & 0x80)   // what comes before is ASCII, so this is where both texts' characters start
      return CompareTextsNoCase(QString::fromUtf8(a + i, qsizetype(aBytes - i)),
                                QString::fromUtf8(b + i, qsizetype(bBytes - i)));
    if (fold(x) != fold(y))
      return fold(x) < fold(y) ? -1 : 1;
  }
  // One is a prefix of the other: the longer holds at least one more character.
  return aBytes == bBytes ? 0 : (aBytes < bBytes ? -1 : 1);
}

QString ShortenText(const QFontMetrics& fm, const QString& text, int width) {
  const int full = fm.horizontalAdvance(text);
  if (full <= width)
    return text;
  // The longest prefix that fits with the ellipsis. Each try shapes a text, so the search starts
  // where the average character width puts the cut (mostly a character or two off), widens its
  // steps from there and halves the bracket it found.
  const auto fits = [&](qsizetype length) { return fm.horizontalAdvance(text.left(length) + kEllipsis) <= width; };
  const qsizetype n = text.size();
  const int room = width - 3 * fm.horizontalAdvance(QLatin1Char('.'));
  const qsizetype guess = room <= 0 ? 0 : std::min<qsizetype>(n, qsizetype(double(room) / full * double(n)));
  qsizetype lo = 0, hi = n;   // the cut lies in [lo, hi]; lo fits or is 0
  if (guess == 0 || fits(guess)) {
    lo = guess;
    for (qsizetype step = 1;; step *= 2) {
      if (lo + step > n)
        break;
      if (!fits(lo + step)) {
        hi = lo + step - 1;
        break;
      }
      lo += step;
    }
  } else {
    hi = guess - 1;
    for (qsizetype step = 1;; step *= 2) {
      const qsizetype at = hi + 1 - step;
      if (at <= 0)
        break;
      if (fits(at)) {
        lo = at;
        break;
      }
      hi = at - 1;
    }
  }
  while (lo < hi) {
    const qsizetype mid = (lo + hi + 1) / 2;
    if (fits(mid))
      lo = mid;
    else
      hi = mid - 1;
  }
  return text.left(lo) + kEllipsis;
}

void TextOutEllipsis(QPainter* canvas, const QRect& cell, int xOffset, int yOffset, const QString& text) {
  if (!canvas || text.isEmpty())
    return;
  const QFontMetrics fm = canvas->fontMetrics();
  const QString shown = ShortenText(fm, text, cell.width() - xOffset);
  // The point is the text's top left, as the product's painter takes it.
  canvas->drawText(QPoint(cell.left() + xOffset, cell.top() + yOffset + fm.ascent()), shown);
}

void SetRowTextStyle(QPainter& painter, bool highlighted) {
  QFont font = painter.font();
  font.setPointSize(10);
  painter.setFont(font);
  painter.setPen(highlighted ? Qt::white : Qt::black);
}
