// Date and time texts follow the program's language, not the locale the process runs in.
#include "frame/lib/DateTime.h"
#include "frame/lib/global.h"

#include <gtest/gtest.h>

namespace {

class LanguageScope {
 public:
  explicit LanguageScope(const QString& name) : saved_(UI_LanguageName) { UI_LanguageName = name; }
  ~LanguageScope() { UI_LanguageName = saved_; }

 private:
  QString saved_;
};

TEST(DateTimeText, FollowsTheProgramLanguage) {
  const QDateTime when(QDate(2026, 3, 5), QTime(14, 7, 9));
  const struct {
    const char* language;
    QLocale expected;
  } cases[] = {
      {"de-de", QLocale(QLocale::German, QLocale::Germany)},
      {"de", QLocale(QLocale::German)},
      {"en-us", QLocale(QLocale::English, QLocale::UnitedStates)},
      {"fr-FR", QLocale(QLocale::French, QLocale::France)},
      {"", QLocale()},           // no language chosen: the default locale
      {"zz-qq", QLocale()},      // not a locale's name
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.language);
    const LanguageScope language(QLatin1String(c.language));
    EXPECT_EQ(ProgramLocale().name(), c.expected.name());
    EXPECT_EQ(DateTimeText(when), c.expected.toString(when, QLocale::ShortFormat));
    EXPECT_EQ(DateTimeText(DateTimeFromQDateTime(when)), c.expected.toString(when, QLocale::ShortFormat));
    EXPECT_EQ(DateLongTimeText(when), c.expected.toString(when.date(), QLocale::ShortFormat) + QLatin1Char(' ') +
                                          c.expected.toString(when.time(), QLocale::LongFormat));
    EXPECT_TRUE(DateTimeText(QDateTime()).isEmpty());
    EXPECT_TRUE(DateTimeText(TDateTime(0)).isEmpty());
  }
  // Day, month and year as a German reader writes them.
  {
    const LanguageScope language(QStringLiteral("de-de"));
    EXPECT_EQ(DateTimeText(when), QStringLiteral("05.03.26 14:07"));
  }
  // The language may change while the program runs.
  const LanguageScope english(QStringLiteral("en-us"));
  EXPECT_EQ(ProgramLocale().language(), QLocale::English);
  UI_LanguageName = QStringLiteral("de-de");
  EXPECT_EQ(ProgramLocale().language(), QLocale::German);
}

}  // namespace
