// The installed translations and the conversions between language tags and LCIDs.
#include "frame/lib/nLang3.h"

#include "platform/win/paths.h"
#include "platform/win/winnls.h"

#include <array>
#include <utility>

// Three parallel lists filled by Get_Available_nLangFiles. Entry i of each describes the same
// translation file: its LCID as decimal text, its lower-cased base file name, and its language
// tag.
QStringList nLang_LCIDs;
QStringList nLang_Names;
QStringList nLang_Codes;

namespace {

// One tag-to-LCID pair. Several tags may share an LCID: "nl" and "nl-nl" are both 1043, and "s",
// "sl" and "sl-si" are all 1060.
struct TagRow {
  const char* tag;
  std::int32_t lcid;
};

// Historic tags ("s", "es-c", "in", "ji", "ge" ...) stay as they were written.
constexpr std::array<TagRow, 130> kTags = {{
    {"af", 1078},     {"sq", 1052},     {"ar-sa", 1025},  {"ar-iq", 2049},  {"ar-eg", 3073},
    {"ar-ly", 4097},  {"ar-dz", 5121},  {"ar-ma", 6145},  {"ar-tn", 7169},  {"ar-om", 8193},
    {"ar-ye", 9217},  {"ar-sy", 10241}, {"ar-jo", 11265}, {"ar-lb", 12289}, {"ar-kw", 13313},
    {"ar-ae", 14337}, {"ar-bh", 15361}, {"ar-qa", 16385}, {"hy", 1067},     {"eu", 1069},
    {"bg", 1026},     {"be", 1059},     {"ca", 1027},     {"zh-tw", 1028},  {"zh-cn", 2052},
    {"zh-hk", 3076},  {"zh-sg", 4100},  {"hr", 1050},     {"cs", 1029},     {"da", 1030},
    {"nl", 1043},     {"nl-nl", 1043},  {"nl-be", 2067},  {"en", 9},        {"en-us", 1033},
    {"en-gb", 2057},  {"en-au", 3081},  {"en-ca", 4105},  {"en-nz", 5129},  {"en-ie", 6153},
    {"en-za", 7177},  {"en-jm", 8201},  {"en-bz", 10249}, {"en-tt", 11273}, {"et", 1061},
    {"fo", 1080},     {"fa", 1065},     {"fi", 1035},     {"fr", 1036},     {"fr-be", 2060},
    {"fr-ca", 3084},  {"fr-ch", 4108},  {"fr-lu", 5132},  {"mk", 1071},     {"gd", 1084},
    {"gd-ie", 2108},  {"de", 1031},     {"de-ch", 2055},  {"de-at", 3079},  {"de-lu", 4103},
    {"de-li", 5127},  {"el", 1032},     {"he", 1037},     {"hi", 1081},     {"hu", 1038},
    {"is", 1039},     {"in", 1057},     {"it", 1040},     {"it-ch", 2064},  {"ja", 1041},
    {"ko", 1042},     {"lv", 1062},     {"lt", 1063},     {"ms", 1086},     {"mt", 1082},
    {"no", 1044},     {"no-no", 1044},  {"nb-no", 1044},  {"nn-no", 2068},  {"pl", 1045},
    {"pt-br", 1046},  {"pt", 2070},     {"rm", 1047},     {"ro", 1048},     {"ro-mo", 2072},
    {"ru", 1049},     {"ru-mo", 2073},  {"sz", 1083},     {"sr", 3098},     {"sk", 1051},
    {"s", 1060},      {"sb", 1070},     {"es", 1034},     {"es-mx", 2058},  {"es-gt", 4106},
    {"es-cr", 5130},  {"es-pa", 6154},  {"es-do", 7178},  {"es-ve", 8202},  {"es-co", 9226},
    {"es-pe", 10250}, {"es-ar", 11274}, {"es-ec", 12298}, {"es-c", 13322},  {"es-uy", 14346},
    {"es-py", 15370}, {"es-bo", 16394}, {"es-sv", 17418}, {"es-hn", 18442}, {"es-ni", 19466},
    {"es-pr", 20490}, {"sx", 1072},     {"sv", 1053},     {"sv-fi", 2077},  {"th", 1054},
    {"ts", 1073},     {"tn", 1074},     {"tr", 1055},     {"uk", 1058},     {"ur", 1056},
    {"ve", 1075},     {"vi", 1066},     {"xh", 1076},     {"ji", 1085},     {"zu", 1077},
    {"ge", 1079},     {"ka-ge", 1079},  {"sl", 1060},     {"sl-si", 1060},  {"kk-kz", 1087},
}};

// The first call asks for the needed length, counting the terminating null. The second call fills
// a buffer of that length, and the null is dropped from the result: a length of 3 yields two
// characters. Either call failing gives an empty string.
QString LocaleInfo(LCID lcid, LCTYPE type) {
  const int size = GetLocaleInfoW(lcid, type, nullptr, 0);
  if (size <= 0)
    return {};
  std::u16string buffer(static_cast<size_t>(size), u'\0');
  if (GetLocaleInfoW(lcid, type, buffer.data(), size) <= 0)
    return {};
  return QString::fromUtf16(buffer.data(), size - 1);
}

// ISO name of the user's locale, else the first two letters of its abbreviated name.
QString UserCode(LCTYPE iso, LCTYPE abbreviated) {
  // The ISO name is preferred. Only when it comes back empty is the abbreviated name used.
  const QString name = LocaleInfo(LOCALE_USER_DEFAULT, iso);
  if (!name.isEmpty())
    return name;
  // A three-letter abbreviation is cut to its first two letters. An empty one stays empty.
  return LocaleInfo(LOCALE_USER_DEFAULT, abbreviated).left(2);
}

// True only for a non-empty run of ASCII digits, with no sign or spaces. This tells numeric file
// codes such as "1031" apart from tags.
bool IsDecimal(const QString& s) {
  if (s.isEmpty())
    return false;
  for (const QChar c : s)
    if (c < QLatin1Char('0') || c > QLatin1Char('9'))
      return false;
  return true;
}

// Splits at the first dash only: "pt-br" gives {"pt", "br"}, "en" gives {"en", ""}, and "a-b-c"
// gives {"a", "b-c"}.
std::pair<QString, QString> SplitCode(const QString& code) {
  const qsizetype dash = code.indexOf(QLatin1Char('-'));
  if (dash < 0)
    return {code, {}};
  return {code.left(dash), code.mid(dash + 1)};
}

}  // namespace

// A linear, case-sensitive scan. The first matching row wins, and an unknown tag gives 0. Every
// tag in the table is lower case, so callers must pass lower-case tags.
std::int32_t LanguageTagToLCID(const QString& tag) {
  for (const TagRow& row : kTags)
    if (tag == QLatin1String(row.tag))
      return row.lcid;
  return 0;
}

QString LCIDToLanguageTag(std::int32_t lcid) {
  // 1044 skips the locale data and returns "no-no", which kTags maps back to 1044.
  if (lcid == 1044)
    return QStringLiteral("no-no");
  const QString language = LocaleInfo(static_cast<LCID>(lcid), LOCALE_SISO639LANGNAME);
  const QString country = LocaleInfo(static_cast<LCID>(lcid), LOCALE_SISO3166CTRYNAME);
  // An LCID that the locale data does not know has no tag (not a lone "-").
  if (language.isEmpty() && country.isEmpty())
    return {};
  // The two parts are joined and lower-cased. For 1033 the locale data gives "en" and "US", so the
  // tag is "en-us". If only one part is known, the dash is left at that end.
  return (language + QLatin1Char('-') + country).toLower();
}

QString GetUserLanguageCode() { return UserCode(LOCALE_SISO639LANGNAME, LOCALE_SABBREVLANGNAME); }

QString GetUserCountryCode() { return UserCode(LOCALE_SISO3166CTRYNAME, LOCALE_SABBREVCTRYNAME); }

// VerLanguageNameW fills the 512-character buffer and returns the number of characters written. A
// return of 0 yields an empty string.
QString GetLanguageDisplayName(std::int32_t lcid) {
  std::u16string buffer(512, u'\0');
  const DWORD n = VerLanguageNameW(static_cast<DWORD>(lcid), buffer.data(), 512);
  return QString::fromUtf16(buffer.data(), static_cast<qsizetype>(n));
}

// Rebuilds the three parallel lists from the translation files in `folder`. A file whose code
// resolves to no LCID is skipped and added to none of the lists.
void Get_Available_nLangFiles(const QString& folder) {
  nLang_LCIDs.clear();
  nLang_Names.clear();
  nLang_Codes.clear();
  const QString dir = win::WithBackslash(folder);
  for (const QString& fileName : nLang_ListTranslationFiles(dir)) {
    const QString lower = fileName.toLower();
    // The lower-cased name up to its first dot, or the whole name if it has no dot (left(-1) keeps
    // everything). For example, "app_de-at.lng" becomes "app_de-at".
    const QString base = lower.left(lower.indexOf(QLatin1Char('.')));
    const qsizetype underscore = base.indexOf(QLatin1Char('_'));
    // The code is the text after the first underscore, or the whole base if there is none:
    // "app_de-at" gives "de-at".
    QString code = underscore < 0 ? base : base.mid(underscore + 1);
    auto [language, country] = SplitCode(code);
    std::int32_t lcid = 0;
    bool ok = false;
    // A numeric code is taken as the LCID itself, and the tag is then rebuilt from the locale
    // data. "0" or a number too large for int leaves lcid at 0, so the file falls through to the
    // tag branch and is normally skipped.
    const int number = IsDecimal(code) ? code.toInt(&ok) : 0;
    if (ok && number != 0) {
      lcid = number;
      code = LCIDToLanguageTag(lcid);
      std::tie(language, country) = SplitCode(code);
    } else if (!language.isEmpty()) {
      // Tags are tried in order: the full code, the language alone, then the language doubled. For
      // example, "de-xx" misses, then "de" gives 1031.
      QStringList tags;
      if (!country.isEmpty())
        tags << language + QLatin1Char('-') + country;
      tags << language << language + QLatin1Char('-') + language;
      for (const QString& tag : tags)
        if ((lcid = LanguageTagToLCID(tag)) != 0)
          break;
    }
    // Skipping before any append is what keeps the three lists the same length.
    if (lcid == 0)
      continue;
    nLang_LCIDs.append(QString::number(lcid));
    nLang_Names.append(base);
    // For a tag file this is the lower-cased code as written. For a numeric file it is the tag
    // derived from the locale data, which may be empty.
    nLang_Codes.append(code);
  }
}
