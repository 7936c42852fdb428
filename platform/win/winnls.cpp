/*
 * Answers locale queries from one sorted table of specific locales. FindRow finds a row by LCID
 * with binary search and folds neutral LCIDs onto their default sublanguage; GetLocaleInfoW and
 * VerLanguageNameW copy fields of that row out as UTF-16. The user's default LCID comes from a
 * test override when one is set, else from the first non-empty of LC_ALL, LC_MESSAGES and LANG
 * passed through LcidFromPosixLocale, else 1033. The system language comes from its own override
 * or from the registry value. Both overrides are atomics, so a test may set them while other
 * threads read them.
 */
#include "platform/win/winnls.h"
#include "platform/win/winreg.h"

#include <QByteArray>
#include <QStringList>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <iterator>

namespace {

// One table row; all three strings are static literals, so a row owns nothing and rows can live in
// a constexpr array.
struct LocaleRow {
  LCID lcid;
  const char* iso639;
  // Returned for LOCALE_SISO3166CTRYNAME; it need not be two letters.
  const char* iso3166;
  // Read with QString::fromUtf8, so non-ASCII letters are stored here as UTF-8 bytes.
  const char* name;  // English display name, as an English Windows shows it
};

// Specific locales, sorted by LCID. A neutral LCID (sublanguage 0) takes the row of its
// default sublanguage.
constexpr LocaleRow kLocales[] = {
    {1025, "ar", "SA", "Arabic (Saudi Arabia)"},
    {1026, "bg", "BG", "Bulgarian (Bulgaria)"},
    {1027, "ca", "ES", "Catalan (Catalan)"},
    {1028, "zh", "TW", "Chinese (Traditional, Taiwan)"},
    {1029, "cs", "CZ", "Czech (Czech Republic)"},
    {1030, "da", "DK", "Danish (Denmark)"},
    {1031, "de", "DE", "German (Germany)"},
    {1032, "el", "GR", "Greek (Greece)"},
    {1033, "en", "US", "English (United States)"},
    {1034, "es", "ES", "Spanish (Spain, Traditional Sort)"},
    {1035, "fi", "FI", "Finnish (Finland)"},
    {1036, "fr", "FR", "French (France)"},
    {1037, "he", "IL", "Hebrew (Israel)"},
    {1038, "hu", "HU", "Hungarian (Hungary)"},
    {1039, "is", "IS", "Icelandic (Iceland)"},
    {1040, "it", "IT", "Italian (Italy)"},
    {1041, "ja", "JP", "Japanese (Japan)"},
    {1042, "ko", "KR", "Korean (Korea)"},
    {1043, "nl", "NL", "Dutch (Netherlands)"},
    {1044, "nb", "NO", "Norwegian, Bokm\xc3\xa5l (Norway)"},
    {1045, "pl", "PL", "Polish (Poland)"},
    {1046, "pt", "BR", "Portuguese (Brazil)"},
    {1047, "rm", "CH", "Romansh (Switzerland)"},
    {1048, "ro", "RO", "Romanian (Romania)"},
    {1049, "ru", "RU", "Russian (Russia)"},
    {1050, "hr", "HR", "Croatian (Croatia)"},
    {1051, "sk", "SK", "Slovak (Slovakia)"},
    {1052, "sq", "AL", "Albanian (Albania)"},
    {1053, "sv", "SE", "Swedish (Sweden)"},
    {1054, "th", "TH", "Thai (Thailand)"},
    {1055, "tr", "TR", "Turkish (Turkey)"},
    {1056, "ur", "PK", "Urdu (Islamic Republic of Pakistan)"},
    {1057, "id", "ID", "Indonesian (Indonesia)"},
    {1058, "uk", "UA", "Ukrainian (Ukraine)"},
    {1059, "be", "BY", "Belarusian (Belarus)"},
    {1060, "sl", "SI", "Slovenian (Slovenia)"},
    {1061, "et", "EE", "Estonian (Estonia)"},
    {1062, "lv", "LV", "Latvian (Latvia)"},
    {1063, "lt", "LT", "Lithuanian (Lithuania)"},
    {1065, "fa", "IR", "Persian (Iran)"},
    {1066, "vi", "VN", "Vietnamese (Vietnam)"},
    {1067, "hy", "AM", "Armenian (Armenia)"},
    {1069, "eu", "ES", "Basque (Basque)"},
    {1070, "hsb", "DE", "Upper Sorbian (Germany)"},
    {1071, "mk", "MK", "Macedonian (North Macedonia)"},
    {1072, "st", "ZA", "Sesotho (South Africa)"},
    {1073, "ts", "ZA", "Xitsonga (South Africa)"},
    {1074, "tn", "ZA", "Setswana (South Africa)"},
    {1075, "ve", "ZA", "Venda (South Africa)"},
    {1076, "xh", "ZA", "isiXhosa (South Africa)"},
    {1077, "zu", "ZA", "isiZulu (South Africa)"},
    {1078, "af", "ZA", "Afrikaans (South Africa)"},
    {1079, "ka", "GE", "Georgian (Georgia)"},
    {1080, "fo", "FO", "Faroese (Faroe Islands)"},
    {1081, "hi", "IN", "Hindi (India)"},
    {1082, "mt", "MT", "Maltese (Malta)"},
    {1083, "se", "NO", "Sami, Northern (Norway)"},
    {1084, "gd", "GB", "Scottish Gaelic (United Kingdom)"},
    {1085, "yi", "001", "Yiddish (World)"},
    {1086, "ms", "MY", "Malay (Malaysia)"},
    {1087, "kk", "KZ", "Kazakh (Kazakhstan)"},
    {2049, "ar", "IQ", "Arabic (Iraq)"},
    {2052, "zh", "CN", "Chinese (Simplified, PRC)"},
    {2055, "de", "CH", "German (Switzerland)"},
    {2057, "en", "GB", "English (United Kingdom)"},
    {2058, "es", "MX", "Spanish (Mexico)"},
    {2060, "fr", "BE", "French (Belgium)"},
    {2064, "it", "CH", "Italian (Switzerland)"},
    {2067, "nl", "BE", "Dutch (Belgium)"},
    {2068, "nn", "NO", "Norwegian, Nynorsk (Norway)"},
    {2070, "pt", "PT", "Portuguese (Portugal)"},
    {2072, "ro", "MD", "Romanian (Moldova)"},
    {2073, "ru", "MD", "Russian (Moldova)"},
    {2077, "sv", "FI", "Swedish (Finland)"},
    {2108, "ga", "IE", "Irish (Ireland)"},
    {3073, "ar", "EG", "Arabic (Egypt)"},
    {3076, "zh", "HK", "Chinese (Traditional, Hong Kong S.A.R.)"},
    {3079, "de", "AT", "German (Austria)"},
    {3081, "en", "AU", "English (Australia)"},
    {3082, "es", "ES", "Spanish (Spain, International Sort)"},
    {3084, "fr", "CA", "French (Canada)"},
    {3098, "sr", "CS", "Serbian (Cyrillic, Serbia and Montenegro (Former))"},
    {4097, "ar", "LY", "Arabic (Libya)"},
    {4100, "zh", "SG", "Chinese (Simplified, Singapore)"},
    {4103, "de", "LU", "German (Luxembourg)"},
    {4105, "en", "CA", "English (Canada)"},
    {4106, "es", "GT", "Spanish (Guatemala)"},
    {4108, "fr", "CH", "French (Switzerland)"},
    {5121, "ar", "DZ", "Arabic (Algeria)"},
    {5127, "de", "LI", "German (Liechtenstein)"},
    {5129, "en", "NZ", "English (New Zealand)"},
    {5130, "es", "CR", "Spanish (Costa Rica)"},
    {5132, "fr", "LU", "French (Luxembourg)"},
    {6145, "ar", "MA", "Arabic (Morocco)"},
    {6153, "en", "IE", "English (Ireland)"},
    {6154, "es", "PA", "Spanish (Panama)"},
    {7169, "ar", "TN", "Arabic (Tunisia)"},
    {7177, "en", "ZA", "English (South Africa)"},
    {7178, "es", "DO", "Spanish (Dominican Republic)"},
    {8193, "ar", "OM", "Arabic (Oman)"},
    {8201, "en", "JM", "English (Jamaica)"},
    {8202, "es", "VE", "Spanish (Venezuela)"},
    {9217, "ar", "YE", "Arabic (Yemen)"},
    {9226, "es", "CO", "Spanish (Colombia)"},
    {10241, "ar", "SY", "Arabic (Syria)"},
    {10249, "en", "BZ", "English (Belize)"},
    {10250, "es", "PE", "Spanish (Peru)"},
    {11265, "ar", "JO", "Arabic (Jordan)"},
    {11273, "en", "TT", "English (Trinidad and Tobago)"},
    {11274, "es", "AR", "Spanish (Argentina)"},
    {12289, "ar", "LB", "Arabic (Lebanon)"},
    {12298, "es", "EC", "Spanish (Ecuador)"},
    {13313, "ar", "KW", "Arabic (Kuwait)"},
    {13322, "es", "CL", "Spanish (Chile)"},
    {14337, "ar", "AE", "Arabic (U.A.E.)"},
    {14346, "es", "UY", "Spanish (Uruguay)"},
    {15361, "ar", "BH", "Arabic (Bahrain)"},
    {15370, "es", "PY", "Spanish (Paraguay)"},
    {16385, "ar", "QA", "Arabic (Qatar)"},
    {16394, "es", "BO", "Spanish (Bolivia)"},
    {17418, "es", "SV", "Spanish (El Salvador)"},
    {18442, "es", "HN", "Spanish (Honduras)"},
    {19466, "es", "NI", "Spanish (Nicaragua)"},
    {20490, "es", "PR", "Spanish (Puerto Rico)"},
};

// Test override read on every GetUserDefaultLCID call; 0 means unset, so LCID 0 itself cannot be
// forced.
std::atomic<LCID> g_userOverride{0};

// Neutral means nonzero and below 0x400, i.e. no sublanguage bits; 0 is excluded so it never maps
// onto a row. Example: 9 is neutral, 1033 is not.
bool IsNeutral(LCID lcid) { return lcid != 0 && lcid < 0x400; }

const LocaleRow* FindRow(LCID lcid) {
  // Binary search needs kLocales sorted by lcid; a row out of order makes lookups miss. Example: 9
  // becomes 9 | 0x400 = 1033 and finds the English (United States) row, while 1064 falls between
  // 1063 and 1065 and yields null.
  if (IsNeutral(lcid))
    lcid |= 0x400;  // the default sublanguage
  const auto it = std::lower_bound(std::begin(kLocales), std::end(kLocales), lcid,
                                   [](const LocaleRow& r, LCID v) { return r.lcid < v; });
  return it != std::end(kLocales) && it->lcid == lcid ? it : nullptr;
}

// Needed before FindRow: 0x400 is not neutral by IsNeutral and has no row, so without this step
// LOCALE_USER_DEFAULT, LOCALE_SYSTEM_DEFAULT and 0 would all find nothing.
LCID Resolve(LCID lcid) {
  if (lcid == LOCALE_USER_DEFAULT || lcid == LOCALE_SYSTEM_DEFAULT || lcid == 0)
    return GetUserDefaultLCID();
  return lcid;
}

// With cch 0 it only measures and never touches out; otherwise a null out or a cch below length +
// 1 yields 0 and writes nothing. Example: "en" needs 3, so cch 2 gives 0 and cch 3 writes 'e',
// 'n', 0 and returns 3.
int CopyOut(const QString& value, LPWSTR out, int cch) {
  const int needed = static_cast<int>(value.size()) + 1;
  if (cch == 0)
    return needed;
  if (!out || cch < needed)
    return 0;
  std::copy_n(reinterpret_cast<const char16_t*>(value.utf16()), value.size(), out);
  out[value.size()] = 0;
  return needed;
}

// Cuts a display name at its first " (": "Spanish (Spain, Traditional Sort)" gives "Spanish"; a
// name without one comes back whole.
QString LanguageOnly(const char* name) {
  const QString n = QString::fromUtf8(name);
  const qsizetype p = n.indexOf(QLatin1String(" ("));
  return p < 0 ? n : n.left(p);
}

}  // namespace

// The override wins; otherwise the first set, non-empty variable decides even when it names no
// known locale (LcidFromPosixLocale then gives 1033), and later variables are not consulted.
LCID GetUserDefaultLCID() {
  if (const LCID o = g_userOverride.load())
    return o;
  for (const char* var : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const QByteArray v = qgetenv(var);
    if (!v.isEmpty())
      return win::LcidFromPosixLocale(QString::fromLocal8Bit(v));
  }
  return 1033;
}

int GetLocaleInfoW(LCID Locale, LCTYPE LCType, LPWSTR lpLCData, int cchData) {
  // Resolving first means 0 and both default pseudo-LCIDs answer for the user's locale; an unknown
  // LCID returns 0 whatever the buffer.
  const LocaleRow* row = FindRow(Resolve(Locale));
  if (!row)
    return 0;
  switch (LCType) {
    case LOCALE_SISO639LANGNAME:
      return CopyOut(QString::fromLatin1(row->iso639), lpLCData, cchData);
    case LOCALE_SISO3166CTRYNAME:
      return CopyOut(QString::fromLatin1(row->iso3166), lpLCData, cchData);
    default:
      return 0;  // abbreviated names are not in our table
  }
}

DWORD VerLanguageNameW(DWORD wLang, LPWSTR szLang, DWORD cchLang) {
  // Only the low 16 bits count, so any bits above the language ID are ignored.
  const LCID lcid = wLang & 0xFFFF;
  const LocaleRow* row = FindRow(lcid);
  // Unlike GetLocaleInfoW there is no size query: a null buffer or a zero size returns 0.
  if (!row || !szLang || cchLang == 0)
    return 0;
  // A neutral ID gets the language alone: 9 gives "English", 1033 gives "English (United States)".
  QString name = IsNeutral(lcid) ? LanguageOnly(row->name) : QString::fromUtf8(row->name);
  name.truncate(static_cast<qsizetype>(cchLang) - 1);  // Windows truncates to the buffer
  std::copy_n(reinterpret_cast<const char16_t*>(name.utf16()), name.size(), szLang);
  szLang[name.size()] = 0;
  // Example: "English" with cchLang 4 is cut to "Eng", written with its zero, and 3 is returned.
  return static_cast<DWORD>(name.size());
}

namespace win {

// Storing 0 clears the override, since GetUserDefaultLCID treats 0 as unset.
void SetUserDefaultLCID(LCID lcid) { g_userOverride.store(lcid); }

LCID LcidFromPosixLocale(const QString& posix) {
  QString s = posix;
  // Drops the codeset and then the modifier: "sr_RS@latin" gives "sr_RS", and "de_DE.UTF-8@euro"
  // is cut at the dot to "de_DE".
  for (const QChar stop : {QLatin1Char('.'), QLatin1Char('@')}) {
    const qsizetype p = s.indexOf(stop);
    if (p >= 0)
      s.truncate(p);
  }
  // Split at '_' and '-' (the locale names' two separators), empty parts kept.
  QStringList parts;
  qsizetype from = 0;
  // i runs one past the end so the last part is appended too; "en__US" gives ["en", "", "US"],
  // whose empty country matches no row.
  for (qsizetype i = 0; i <= s.size(); ++i) {
    if (i == s.size() || s[i] == QLatin1Char('_') || s[i] == QLatin1Char('-')) {
      parts << s.mid(from, i - from);
      from = i + 1;
    }
  }
  // value() yields an empty string for a missing part, so "de" alone has an empty country; case is
  // normalized, so "DE_de" matches like "de_DE".
  const QString language = parts.value(0).toLower();
  const QString country = parts.value(1).toUpper();
  const LocaleRow* main = nullptr;
  // Rows are scanned in LCID order and the first exact match wins: "es_ES" gives 1034, not 3082.
  for (const LocaleRow& r : kLocales) {
    if (language != QLatin1String(r.iso639))
      continue;
    if (country == QLatin1String(r.iso3166))
      return r.lcid;
    // Keeps the lowest sublanguage (lcid >> 10), the first row on a tie: "de_XX" compares 1031 >>
    // 10 = 1 against 2055 >> 10 = 2 and higher, so 1031 is kept.
    if (!main || (r.lcid >> 10) < (main->lcid >> 10))
      main = &r;
  }
  // A language with no row, such as "C", "POSIX" or an empty string, gives 1033.
  return main ? main->lcid : 1033;
}

}  // namespace win

namespace {
// Test override for GetSystemDefaultLangID; 0 means unset.
std::atomic<LANGID> g_systemLangOverride{0};
}  // namespace

LANGID GetSystemDefaultLangID() {
  if (const LANGID o = g_systemLangOverride.load())
    return o;
  HKEY key = nullptr;
  // Failing to open the key falls back to 1033.
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"SYSTEM\\CurrentControlSet\\Control\\Nls\\Language", 0, KEY_READ,
                    &key) != ERROR_SUCCESS)
    return 1033;
  char16_t buffer[16] = {};
  DWORD type = 0;
  // The buffer starts zeroed and the size given leaves out its last char16_t, so the text read
  // always keeps a terminating zero for fromUtf16.
  DWORD size = sizeof(buffer) - sizeof(char16_t);
  const LSTATUS status =
      RegQueryValueExW(key, u"Default", nullptr, &type, reinterpret_cast<LPBYTE>(buffer), &size);
  // Closed before the result is checked, so every path after the query releases the key.
  RegCloseKey(key);
  // Only REG_SZ text is accepted; any other type or an error status gives 1033.
  if (status != ERROR_SUCCESS || type != REG_SZ)
    return 1033;
  bool ok = false;
  // Parsed as hex after trimming: "0409" gives 0x409 = 1033. Zero, text that does not parse and
  // values above 0xFFFF, which would not fit a LANGID, give 1033.
  const uint id = QString::fromUtf16(buffer).trimmed().toUInt(&ok, 16);
  return ok && id > 0 && id <= 0xFFFF ? static_cast<LANGID>(id) : LANGID{1033};
}

namespace win {
void SetSystemDefaultLangID(LANGID langId) { g_systemLangOverride = langId; }
}  // namespace win
