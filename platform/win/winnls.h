#pragma once
// National-language calls: locale data by LCID from our own table, the user's default locale
// (from the Linux locale of the person running the program, or set by tests).
#include "platform/win/wintypes.h"

#include <QString>

using LCID = DWORD;
using LCTYPE = DWORD;
using LANGID = WORD;

constexpr LCID LOCALE_USER_DEFAULT = 0x0400;
constexpr LCID LOCALE_SYSTEM_DEFAULT = 0x0800;
constexpr LCTYPE LOCALE_SABBREVLANGNAME = 0x0003;
constexpr LCTYPE LOCALE_SABBREVCTRYNAME = 0x0007;
constexpr LCTYPE LOCALE_SISO639LANGNAME = 0x0059;
constexpr LCTYPE LOCALE_SISO3166CTRYNAME = 0x005A;

LCID GetUserDefaultLCID();
// The system's default language: the Windows tree's SYSTEM\...\Nls\Language "Default" (hex
// text), 1033 when it has none; tests set one.
LANGID GetSystemDefaultLangID();
// Copies the value with its terminating zero; returns the characters written (0 = failure).
// With cchData 0 it returns the size needed.
int GetLocaleInfoW(LCID Locale, LCTYPE LCType, LPWSTR lpLCData, int cchData);
// Display name of the language; returns its length without the zero, 0 when unknown.
DWORD VerLanguageNameW(DWORD wLang, LPWSTR szLang, DWORD cchLang);

namespace win {
// The user's default locale: tests set one; 0 goes back to the Linux locale.
void SetUserDefaultLCID(LCID lcid);
// The system's default language: tests set one; 0 goes back to the Windows tree.
void SetSystemDefaultLangID(LANGID langId);
// "de_DE.UTF-8" -> 1031; the language's main locale when the country is unknown; 1033 otherwise.
LCID LcidFromPosixLocale(const QString& posix);
}  // namespace win
