#include "frame/lib/DateTime.h"

#include "frame/lib/global.h"

#include <cmath>

namespace {

constexpr qint64 kJulianDay18991230 = 2415019;

}  // namespace

TDateTime DateTimeFromQDateTime(const QDateTime& local) {
  if (!local.isValid())
    return 0;
  const double days = double(local.date().toJulianDay() - kJulianDay18991230);
  const double frac = double(local.time().msecsSinceStartOfDay()) / 86400000.0;
  return days >= 0 ? days + frac : days - frac;
}

QDateTime QDateTimeFromDateTime(TDateTime value) {
  if (value == 0)
    return {};
  const double days = std::trunc(value);
  const double frac = std::fabs(value - days);
  const QDate date = QDate::fromJulianDay(qint64(days) + kJulianDay18991230);
  return QDateTime(date, QTime::fromMSecsSinceStartOfDay(int(std::llround(frac * 86400000.0)) % 86400000));
}

QLocale ProgramLocale() {
  // Looked up once per language and thread: the lists draw many dates.
  thread_local QString name;
  thread_local QLocale named;
  thread_local bool isLocale = false;
  const QString language = UI_LanguageName;
  if (language != name || name.isEmpty()) {
    name = language;
    // "de-de" -> "de_DE"
    QStringList parts = language.trimmed().split(QLatin1Char('-'), Qt::SkipEmptyParts);
    for (int i = 0; i < parts.size(); ++i)
      parts[i] = i == 0 ? parts[i].toLower() : parts[i].size() == 2 ? parts[i].toUpper() : parts[i];
    named = QLocale(parts.join(QLatin1Char('_')));
    isLocale = !parts.isEmpty() && named.language() != QLocale::C;
  }
  return isLocale ? named : QLocale();
}

QString DateTimeText(const QDateTime& local) {
  return local.isValid() ? ProgramLocale().toString(local, QLocale::ShortFormat) : QString();
}

QString DateTimeText(TDateTime local) { return local == 0 ? QString() : DateTimeText(QDateTimeFromDateTime(local)); }

QString DateLongTimeText(const QDateTime& local) {
  if (!local.isValid())
    return {};
  const QLocale l = ProgramLocale();
  return l.toString(local.date(), QLocale::ShortFormat) + QLatin1Char(' ') + l.toString(local.time(), QLocale::LongFormat);
}
