#include "frame/lib/tosk_strings.h"

#include "frame/lib/tosk_Utils.h"
#include "platform/win/environment.h"
#include "platform/win/fileapi.h"

namespace {
constexpr qsizetype kMaxTail = 99999;

void Split(const QString& text, const QString& separator, bool upper, QStringList& list) {
  if (separator.isEmpty())
    return;
  QString rest = text;
  for (qsizetype p = rest.indexOf(separator); p >= 0; p = rest.indexOf(separator)) {
    const QString item = rest.left(p).trimmed();
    list.append(upper ? UpperCase_Ascii(item) : item);
    rest = rest.mid(p + 1);
  }
  rest = rest.trimmed();
  if (rest.size() > 1)
    list.append(upper ? UpperCase_Ascii(rest) : rest);
}

QString StripQuotes(const QString& s) {
  if (s.size() >= 2 && s.front() == QLatin1Char('"') && s.back() == QLatin1Char('"'))
    return s.mid(1, s.size() - 2);
  return s;
}

// Rounds a / b to the nearest whole number, a half to the even neighbour (a >= 0, b > 0).
std::int64_t RoundHalfEven(std::int64_t a, std::int64_t b) {
  const std::int64_t q = a / b, r = a % b;
  if (2 * r > b || (2 * r == b && (q & 1)))
    return q + 1;
  return q;
}
}  // namespace

bool WildcardMatch(const QString& text, const QString& pattern) {
  // One back-track point; runs of "*" count as one.
  return win::WildcardCoreMatch(text, pattern);
}

QString TextAfterLastChar(const QString& text, QChar character) {
  for (qsizetype i = text.size() - 2; i >= 0; --i)
    if (text.at(i) == character)
      return text.mid(i + 1, kMaxTail);
  return {};
}

QString TextAfterLast(const QString& text, const QString& separator) {
  if (separator.size() == 1)
    return TextAfterLastChar(text, separator.at(0));
  if (separator.isEmpty() || separator.size() >= text.size())
    return {};
  for (qsizetype i = text.size() - separator.size() - 1; i >= 0; --i)
    if (QStringView(text).mid(i, separator.size()) == separator)
      return text.mid(i + separator.size(), kMaxTail);
  return {};
}

QString ExtractParentPath(const QString& path) {
  const QChar sep = path.contains(QLatin1Char('\\')) ? QLatin1Char('\\') : QLatin1Char('/');
  const QString tail = TextAfterLastChar(path, sep);
  if (tail.isEmpty())
    return {};
  return path.left(path.size() - tail.size() - 1);
}

void SplitToListUpper(const QString& text, const QString& separator, QStringList& list) {
  Split(text, separator, true, list);
}

void SplitToList(const QString& text, const QString& separator, QStringList& list) {
  Split(text, separator, false, list);
}

QString TextBetween(const QString& text, const QString& startMarker, const QString& endMarker) {
  const qsizetype p = text.indexOf(startMarker);
  if (p < 0)
    return {};
  const qsizetype from = p + startMarker.size();
  const qsizetype q = text.indexOf(endMarker, from);
  if (q < 0)
    return {};
  return text.mid(from, q - from);
}

QString FormatSizeText(const QString& unitWord, std::int64_t bytes) {
  if (bytes == 0)
    return QStringLiteral("0 ") + unitWord;
  if (bytes < 10240)
    return QString::number(bytes) + QLatin1Char(' ') + unitWord;
  if (bytes < 10485760)
    return QString::number(RoundHalfEven(bytes, 1024)) + QStringLiteral(" KB");
  return QString::number(RoundHalfEven(bytes, 1048576)) + QStringLiteral(" MB");
}

bool SplitNameValue(const QString& text, QChar separator, bool stripQuotes, QString& name, QString& value) {
  const qsizetype p = text.indexOf(separator);
  if (p < 0)
    return false;
  name = text.left(p).trimmed();
  value = text.mid(p + 1).trimmed();
  if (stripQuotes) {
    name = StripQuotes(name);
    value = StripQuotes(value);
  }
  return false;
}

QString ExpandEnvVars(const QString& text) {
  // No fixed result length: a cut expansion would name another path.
  return win::ExpandEnvironmentText(text);
}
