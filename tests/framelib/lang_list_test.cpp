/*
 * Checks the language list and locale helpers. Get_Available_nLangFiles scans a folder and fills
 * three parallel globals, nLang_Names, nLang_LCIDs and nLang_Codes, with one entry per accepted
 * .nlang3 file. nLang_FileExists resolves Windows-style paths through the emulated machine set
 * with win::SetMachine. LanguageTagToLCID, LCIDToLanguageTag and GetLanguageDisplayName convert
 * between tags, numbers and names. The user locale comes from an override set with
 * win::SetUserDefaultLCID, or else from LC_ALL; tests that change the machine or the override put
 * them back, since both are process-wide.
 */
#include "frame/lib/nLang3.h"
#include "lang_test_util.h"
#include "platform/win/machine.h"
#include "platform/win/winnls.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace langtest;

namespace {

TEST(LangList, FileNamesGiveLcidsNamesAndCodes) {
  QTemporaryDir dir;
  // The expected lists keep five of these names: 1031, de-de, deutsch_de-de, EN-US and en. The
  // names xx, 0, readme.txt and the .bak copy are dropped, and so is the fr.nlang3 folder made
  // below.
  for (const char* name : {"de-de.nlang3", "deutsch_de-de.nlang3", "1031.nlang3", "xx.nlang3",
                           "en.nlang3", "EN-US.NLANG3", "readme.txt", "de-ch.nlang3.bak", "0.nlang3"})
    WriteBytes(dir.filePath(QString::fromLatin1(name)), Utf16File({}));
  QDir(dir.path()).mkdir(QStringLiteral("fr.nlang3"));  // a folder is no translation

  // A stale entry goes in first, so the test can show that a scan replaces the list rather than
  // adding to it.
  nLang_LCIDs = {QStringLiteral("stale")};
  Get_Available_nLangFiles(dir.path());
  // Listed in the order NTFS gives: by upper-cased name.
  EXPECT_EQ(nLang_Names, (QStringList{QStringLiteral("1031"), QStringLiteral("de-de"),
                                      QStringLiteral("deutsch_de-de"), QStringLiteral("en-us"),
                                      QStringLiteral("en")}));
  // Entries match by index across all three lists. "1031" keeps the number as its name and gets
  // the code de-de. A prefix before "_" is ignored for the tag. "en" maps to 9 and "en-us" to
  // 1033, as LanguageTagToLCID does below.
  EXPECT_EQ(nLang_LCIDs, (QStringList{QStringLiteral("1031"), QStringLiteral("1031"),
                                      QStringLiteral("1031"), QStringLiteral("1033"), QStringLiteral("9")}));
  EXPECT_EQ(nLang_Codes, (QStringList{QStringLiteral("de-de"), QStringLiteral("de-de"),
                                      QStringLiteral("de-de"), QStringLiteral("en-us"), QStringLiteral("en")}));

  // A folder that does not exist empties all three lists instead of keeping the previous scan.
  Get_Available_nLangFiles(dir.filePath(QStringLiteral("none")));
  EXPECT_TRUE(nLang_LCIDs.isEmpty() && nLang_Names.isEmpty() && nLang_Codes.isEmpty());
}

// The program folder may lie on a mapped drive: Windows paths resolve without regard to case.
TEST(LangList, TranslationFolderOnAWindowsDrive) {
  QTemporaryDir dir;
  QDir(dir.path()).mkpath(QStringLiteral("Program Files/Q/translation"));
  WriteBytes(dir.filePath(QStringLiteral("Program Files/Q/translation/de-de.nlang3")), Utf16File({}));
  // The emulated machine is shared by the whole process; it is saved so the last step can restore
  // it for later tests.
  const win::MachineSettings before = win::Machine();
  // The path below only works if drive C: resolves to the temporary folder through this machine.
  win::SetMachine(win::MachineForFolder(dir.path()));
  // Every folder name here differs in letter case from the folders on disk, and the scan still
  // finds de-de.
  Get_Available_nLangFiles(QStringLiteral("C:\\program files\\q\\Translation"));
  EXPECT_EQ(nLang_Names, QStringList{QStringLiteral("de-de")});
  // The same file in other letter case counts as existing.
  EXPECT_TRUE(nLang_FileExists(QStringLiteral("c:\\PROGRAM FILES\\Q\\translation\\DE-DE.nlang3")));
  EXPECT_FALSE(nLang_FileExists(QStringLiteral("D:\\translation\\de-de.nlang3")));  // no drive D:
  EXPECT_FALSE(nLang_FileExists(QStringLiteral("C:\\Program Files\\Q\\translation")));  // a folder
  win::SetMachine(before);
}

TEST(LangList, TagsAndLcids) {
  struct Case {
    const char* tag;
    std::int32_t lcid;
  };
  // Historic tags stay as written; tags are compared exactly, in lower case.
  const Case tags[] = {{"en", 9},        {"en-us", 1033}, {"de", 1031},  {"de-de", 0},
                       {"DE", 0},        {"s", 1060},     {"es-c", 13322}, {"in", 1057},
                       {"ji", 1085},     {"ge", 1079},    {"ka-ge", 1079}, {"kk-kz", 1087},
                       {"gd-ie", 2108},  {"nb-no", 1044}, {"", 0}};
  // Lookup is exact. "de" gives 1031, but "DE" and "de-de" give 0. The old tags "in", "ji" and
  // "ge" have entries of their own, and the empty tag gives 0.
  for (const Case& c : tags)
    EXPECT_EQ(LanguageTagToLCID(QString::fromLatin1(c.tag)), c.lcid) << c.tag;

  const std::pair<std::int32_t, const char*> lcids[] = {
      {1031, "de-de"}, {2055, "de-ch"}, {1044, "no-no"}, {2068, "nn-no"}, {2052, "zh-cn"},
      {7, "de-de"},    {9, "en-us"},    {3098, "sr-cs"}, {99999, ""},     {1042, "ko-kr"}};
  // In the other direction, the neutral numbers 7 and 9 give a full language-country tag, and an
  // unknown number gives the empty string.
  for (const auto& [lcid, tag] : lcids)
    EXPECT_EQ(LCIDToLanguageTag(lcid), QString::fromLatin1(tag)) << lcid;

  EXPECT_EQ(GetLanguageDisplayName(1031), QStringLiteral("German (Germany)"));
  EXPECT_EQ(GetLanguageDisplayName(9), QStringLiteral("English"));
  // An unknown number gives a null QString, not a placeholder name.
  EXPECT_EQ(GetLanguageDisplayName(0x7F7F), QString());
}

TEST(LangList, UserLocale) {
  // A name parses as language_COUNTRY with an optional .codeset and @modifier, and a hyphen works
  // like the underscore. "C", "POSIX" and the empty name all give 1033. A language with no
  // country, or an empty country as in "de_", gives that language's default ("pt" gives 1046).
  const std::pair<const char*, LCID> posix[] = {
      {"de_DE.UTF-8", 1031}, {"de_CH", 2055}, {"de_BE.UTF-8@euro", 1031}, {"pt_PT", 2070},
      {"pt", 1046},          {"C", 1033},     {"POSIX", 1033},            {"", 1033},
      {"de-CH", 2055},       {"de_", 1031}};
  for (const auto& [name, lcid] : posix)
    EXPECT_EQ(win::LcidFromPosixLocale(QString::fromLatin1(name)), lcid) << name;

  // Without a locale set by a test, the Linux locale of the user counts.
  const QByteArray saved = qgetenv("LC_ALL");
  // LC_ALL is changed for this one check only.
  qputenv("LC_ALL", "de_AT.UTF-8");
  EXPECT_EQ(GetUserDefaultLCID(), 3079u);
  // An unset variable is unset again rather than left empty, so later tests see the environment as
  // it was.
  if (saved.isNull())
    qunsetenv("LC_ALL");
  else
    qputenv("LC_ALL", saved);

  // An override set by a test wins over LC_ALL, and the language and country codes are both
  // derived from it.
  win::SetUserDefaultLCID(2055);
  EXPECT_EQ(GetUserDefaultLCID(), 2055u);
  EXPECT_EQ(GetUserLanguageCode(), QStringLiteral("de"));
  EXPECT_EQ(GetUserCountryCode(), QStringLiteral("CH"));
  // Zero ends the override, so later reads go back to the environment.
  win::SetUserDefaultLCID(0);
}

}  // namespace
