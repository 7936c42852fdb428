/*
 * Tests the string helpers from tosk_strings: wildcard matching, parent paths and tails, list
 * splitting, size texts, name/value splitting, text between markers and environment expansion.
 * Most tests run a table of cases through one routine and print the input on a failure. The
 * environment test first writes a long value into a user hive of a demo machine and loads the
 * accounts. Only then does it expand, and it resets the process environment at the end.
 */
#include "frame/lib/tosk_strings.h"
#include "platform/win/environment.h"
#include "testkit/hive_builder.h"
#include "testkit/registry_fixture.h"
#include "testkit/system_fixture.h"

#include <gtest/gtest.h>

namespace {

TEST(StringRoutines, WildcardMatch) {
  struct Case {
    const char* text;
    const char* pattern;
    bool match;
  };
  // Matching is case-sensitive and must cover the whole text, so "A.TXT.BAK" fails "*.TXT". A "?"
  // takes exactly one character, so "AC" fails "A?C". "ab" fails "a?*?" because that pattern needs
  // at least three characters. "EXAMPLE.COM" fails "*.EXAMPLE.*" because the dot before EXAMPLE is
  // literal.
  const Case cases[] = {
      {"A.TXT", "*.TXT", true},  {".TXT", "*.TXT", true},   {"A.TXT.BAK", "*.TXT", false},
      {"ABC", "A?C", true},      {"AC", "A?C", false},      {"", "*", true},
      {"", "", true},            {"A", "", false},          {"ABC", "abc", false},
      {"abcc", "*?c", true},     {"abc", "a**c", true},     {"abcbd", "a*b?", true},
      {"WWW.EXAMPLE.COM", "*.EXAMPLE.*", true},             {"EXAMPLE.COM", "*.EXAMPLE.*", false},
      {"ab", "a?*?", false},     {"abcd", "a*?d", true},
  };
  for (const Case& c : cases)
    EXPECT_EQ(WildcardMatch(QString::fromLatin1(c.text), QString::fromLatin1(c.pattern)), c.match)
        << c.text << " ~ " << c.pattern;
}

TEST(StringRoutines, PathsAndTails) {
  struct Case {
    const char* in;
    const char* parent;
    const char* afterBackslash;
  };
  // ExtractParentPath cuts at the last '\\' or '/' after dropping one trailing backslash, so
  // "C:\\A\\B\\" gives "C:\\A" and "x/y" gives "x". A name with no separator, or with only a
  // leading one, gives empty. TextAfterLastChar skips a trailing backslash the same way, so
  // "C:\\A\\B\\" gives "B\\", while "x/y" gives empty because '/' is not the searched character.
  const Case cases[] = {
      {"C:\\A", "C:", "A"},        {"C:\\A\\B\\", "C:\\A", "B\\"}, {"x/y", "x", ""},
      {"name", "", ""},            {"\\a", "", "a"},              {"C:\\A\\", "C:", "A\\"},
      {"a", "", ""},               {"", "", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ExtractParentPath(QString::fromLatin1(c.in)), QString::fromLatin1(c.parent)) << c.in;
    EXPECT_EQ(TextAfterLastChar(QString::fromLatin1(c.in), QLatin1Char('\\')), QString::fromLatin1(c.afterBackslash))
        << c.in;
  }
  // A separator of several characters is found at its last occurrence, so "a::b::c" gives "c". A
  // separator at the very end gives an empty QString.
  EXPECT_EQ(TextAfterLast(QStringLiteral("x::y"), QStringLiteral("::")), QStringLiteral("y"));
  EXPECT_EQ(TextAfterLast(QStringLiteral("x::"), QStringLiteral("::")), QString());
  EXPECT_EQ(TextAfterLast(QStringLiteral("a::b::c"), QStringLiteral("::")), QStringLiteral("c"));
  EXPECT_EQ(TextAfterLast(QStringLiteral("::"), QStringLiteral("::")), QString());
  EXPECT_EQ(TextAfterLast(QStringLiteral("a.b"), QStringLiteral(".")), QStringLiteral("b"));
  // The tail after the one 'a' is 100005 characters long, but 99999 come back, so the result is
  // capped at that length.
  EXPECT_EQ(TextAfterLastChar(QStringLiteral("a") + QString(100005, QLatin1Char('x')), QLatin1Char('a')).size(), 99999);
}

TEST(StringRoutines, SplitLists) {
  struct Case {
    const char* text;
    QStringList upper;
  };
  // Items are trimmed and upper-cased, and empty middle items stay, so " x , y ,zz " gives X, Y,
  // ZZ and "a,,bb" keeps the empty one. Text without a separator gives one item, and empty text
  // gives none.
  const Case cases[] = {
      {"a,,b", {"A", ""}},     // the one-character last item goes, as for a,b,c
      {"a,,bb", {"A", "", "BB"}},
      {"a,b,c", {"A", "B"}},
      {"a,b,cd", {"A", "B", "CD"}},
      {" x , y ,zz ", {"X", "Y", "ZZ"}},
      {"", {}},
      {"ab", {"AB"}},
  };
  for (const Case& c : cases) {
    QStringList list;
    SplitToListUpper(QString::fromLatin1(c.text), QStringLiteral(","), list);
    EXPECT_EQ(list, c.upper) << c.text;
  }
  // SplitToList appends to what the list already holds instead of clearing it, and it keeps the
  // letter case and the non-ASCII "ä" as written.
  QStringList kept{QStringLiteral("first")};
  SplitToList(QStringLiteral("äb,cd"), QStringLiteral(","), kept);
  EXPECT_EQ(kept, (QStringList{QStringLiteral("first"), QStringLiteral("äb"), QStringLiteral("cd")}));
}

TEST(StringRoutines, FormatSizeText) {
  // Below 10240 the raw count is printed with the given unit word, negatives included. From 10240
  // the value is shown in KB and from 10485760 in MB, and halves go to the even number: 10752 is
  // 10.5 KB and shows 10, while 11776 is 11.5 KB and shows 12. 10485759 bytes is just under 10240
  // KB and rounds up to it, yet it stays in KB.
  const std::pair<std::int64_t, const char*> cases[] = {
      {0, "0 Bytes"},           {10239, "10239 Bytes"},   {-5, "-5 Bytes"},       {10240, "10 KB"},
      {10752, "10 KB"},         {11776, "12 KB"},         {10485759, "10240 KB"}, {10485760, "10 MB"},
      {11010048, "10 MB"},      {12058624, "12 MB"},      {1, "1 Bytes"},
  };
  for (const auto& [bytes, text] : cases)
    EXPECT_EQ(FormatSizeText(QStringLiteral("Bytes"), bytes), QString::fromLatin1(text)) << bytes;
}

TEST(StringRoutines, SplitNameValueAndTextBetween) {
  struct Case {
    const char* text;
    const char* name;
    const char* value;
  };
  // The call returns false in every case here and still fills name and value. The split is at the
  // first separator, so the value "b:c" keeps its colon. Quotes are removed only when they close,
  // and an unquoted value such as 12 is taken as is. Without a separator both outputs keep their
  // old text.
  const Case cases[] = {
      {"\"user\":\"bob\"", "user", "bob"},
      {" \"a\" : \"b:c\" ", "a", "b:c"},
      {"\"user\":\"bo", "user", "\"bo"},   // a value cut short keeps every character
      {"\"x\":12", "x", "12"},
      {"no separator", "old", "old"},
  };
  for (const Case& c : cases) {
    QString name = QStringLiteral("old"), value = QStringLiteral("old");
    EXPECT_FALSE(SplitNameValue(QString::fromLatin1(c.text), QLatin1Char(':'), true, name, value));
    EXPECT_EQ(name, QString::fromLatin1(c.name)) << c.text;
    EXPECT_EQ(value, QString::fromLatin1(c.value)) << c.text;
  }
  // The text after the first start marker up to the next end marker is returned, and a missing
  // marker gives empty. The end marker is searched only after the start, so the leading '>' of
  // ">a<b>" is passed over and "b" comes back.
  EXPECT_EQ(TextBetween(QStringLiteral("VID_1234&PID_99"), QStringLiteral("VID_"), QStringLiteral("&")),
            QStringLiteral("1234"));
  EXPECT_EQ(TextBetween(QStringLiteral("a<b>c"), QStringLiteral("["), QStringLiteral(">")), QString());
  EXPECT_EQ(TextBetween(QStringLiteral("a<b>c"), QStringLiteral("<"), QStringLiteral("]")), QString());
  EXPECT_EQ(TextBetween(QStringLiteral(">a<b>"), QStringLiteral("<"), QStringLiteral(">")), QStringLiteral("b"));
}

TEST(StringRoutines, ExpandEnvVars) {
  // The hive is committed inside its own scope before UseAccounts loads the accounts, so QX_LONG
  // is part of the environment that ExpandEnvVars sees.
  testkit::DemoMachine demo;
  ASSERT_TRUE(demo.ok());
  const QString longValue(3000, QLatin1Char('v'));
  {
    testkit::HiveBuilder h(testkit::UserHive(demo.root(), QStringLiteral("Alex")));
    h.setSz(QStringLiteral("Environment"), QStringLiteral("QX_LONG"), longValue);
    ASSERT_TRUE(h.commit());
  }
  testkit::UseAccounts(demo, {}, {});
  EXPECT_EQ(ExpandEnvVars(QStringLiteral("%SystemRoot%\\System32")), QStringLiteral("C:\\Windows\\System32"));
  // An unknown name stays in the text with its percent signs.
  EXPECT_EQ(ExpandEnvVars(QStringLiteral("%NO_SUCH_NAME%\\x")), QStringLiteral("%NO_SUCH_NAME%\\x"));
  EXPECT_EQ(ExpandEnvVars(QStringLiteral("%QX_LONG%%QX_LONG%")), longValue + longValue);   // never cut
  // Runs after the checks, so the environment loaded for this test is reset before later tests.
  win::ResetEnvironment();
}

}  // namespace
