// FILETIME conversions of the file calls.
#include "platform/win/fileapi_internal.h"
#include "platform/win/kernel.h"

#include <ctime>

using win::kUnixEpochAsFileTime;
using win::files::Fail;

BOOL FileTimeToLocalFileTime(const FILETIME* lpFileTime, FILETIME* lpLocalFileTime) {
  if (!lpFileTime || !lpLocalFileTime)
    return Fail(ERROR_INVALID_PARAMETER);
  const std::int64_t v = win::FileTimeToInt(*lpFileTime);
  const time_t secs = time_t((v - kUnixEpochAsFileTime) / 10000000);
  struct tm local;
  if (!::localtime_r(&secs, &local))
    return Fail(ERROR_INVALID_PARAMETER);
  *lpLocalFileTime = win::FileTimeFromInt(v + std::int64_t(local.tm_gmtoff) * 10000000LL);
  return TRUE;
}

BOOL FileTimeToSystemTime(const FILETIME* lpFileTime, SYSTEMTIME* lpSystemTime) {
  if (!lpFileTime || !lpSystemTime || win::FileTimeToInt(*lpFileTime) < 0)
    return Fail(ERROR_INVALID_PARAMETER);
  const std::int64_t v = win::FileTimeToInt(*lpFileTime);
  const std::int64_t days = v / 864000000000LL;
  const std::int64_t rest = v % 864000000000LL;
  SYSTEMTIME t;
  t.wDayOfWeek = WORD((days + 1) % 7);   // 1601-01-01 was a Monday
  // Civil date (proleptic Gregorian) from days counted from 0000-03-01.
  const std::int64_t z = days + 584694;
  const std::int64_t era = z / 146097;
  const std::int64_t doe = z - era * 146097;
  const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const std::int64_t mp = (5 * doy + 2) / 153;
  const std::int64_t day = doy - (153 * mp + 2) / 5 + 1;
  const std::int64_t month = mp < 10 ? mp + 3 : mp - 9;
  const std::int64_t year = yoe + era * 400 + (month <= 2 ? 1 : 0);
  t.wYear = WORD(year);
  t.wMonth = WORD(month);
  t.wDay = WORD(day);
  t.wHour = WORD(rest / 36000000000LL);
  t.wMinute = WORD(rest / 600000000LL % 60);
  t.wSecond = WORD(rest / 10000000LL % 60);
  t.wMilliseconds = WORD(rest / 10000LL % 1000);
  *lpSystemTime = t;
  return TRUE;
}

BOOL FileTimeToDosDateTime(const FILETIME* lpFileTime, WORD* lpFatDate, WORD* lpFatTime) {
  SYSTEMTIME t;
  if (!lpFatDate || !lpFatTime || !FileTimeToSystemTime(lpFileTime, &t))
    return Fail(ERROR_INVALID_PARAMETER);
  if (t.wYear < 1980 || t.wYear > 2107)
    return Fail(ERROR_INVALID_PARAMETER);
  *lpFatDate = WORD((t.wYear - 1980) << 9 | t.wMonth << 5 | t.wDay);
  *lpFatTime = WORD(t.wHour << 11 | t.wMinute << 5 | t.wSecond / 2);
  return TRUE;
}

