#pragma once
// The program's date-time: days since 1899-12-30 with the time of day as fraction, in local
// time, as every page sorts and shows its times.
#include <QDateTime>

// 0 is "no time". Before 1899-12-30 the fraction still counts forward from midnight (-1.25 is
// 1899-12-29 06:00).
using TDateTime = double;
TDateTime DateTimeFromQDateTime(const QDateTime& local);
QDateTime QDateTimeFromDateTime(TDateTime value);   // invalid for 0
