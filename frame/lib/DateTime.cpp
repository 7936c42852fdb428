#include "frame/lib/DateTime.h"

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
