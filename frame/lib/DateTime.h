#pragma once
// The program's date-time: days since 1899-12-30 with the time of day as fraction, in local
// time, as every page sorts and shows its times; and the texts of dates and times, which follow
// the program's language, not the locale the process was started with.
#include <QDateTime>
#include <QLocale>
#include <QString>

// 0 is "no time". Before 1899-12-30 the fraction still counts forward from midnight (-1.25 is
// 1899-12-29 06:00).
using TDateTime = double;
TDateTime DateTimeFromQDateTime(const QDateTime& local);
QDateTime QDateTimeFromDateTime(TDateTime value);   // invalid for 0

// The locale of the program's language (UI_LanguageName, "de-de"); the default locale while no
// language is chosen or the name is not a locale's.
QLocale ProgramLocale();
// A local date and time in the program's language: short date and time, or short date and
// long time. Empty for an invalid time and for 0.
QString DateTimeText(const QDateTime& local);
QString DateTimeText(TDateTime local);
QString DateLongTimeText(const QDateTime& local);
