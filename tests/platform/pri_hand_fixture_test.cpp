// Package resource indexes against a file written by hand (tests/fixtures/pri): the testkit
// writer writes exactly its bytes and the reader finds the strings worked out by hand.
#include "platform/win/pri.h"
#include "testkit/hive_check.h"
#include "testkit/pri_writer.h"
#include "tests/hand_fixture.h"

#include <gtest/gtest.h>

#include <optional>

namespace {

QByteArray Notes() { return HandFixture(QStringLiteral("pri/notes.hex")); }

TEST(PriHandFixture, TheWriterWritesTheHandCheckedBytes) {
  const QByteArray got = testkit::BuildPri(
      QStringLiteral("Demo"), {{QStringLiteral("Resources\\AppName"),
                                {{QString(), QStringLiteral("Notes")}, {QStringLiteral("de-DE"), QStringLiteral("Notizen")}}}});
  const QByteArray want = Notes();
  EXPECT_EQ(got, want) << testkit::Diff(got, want);
}

TEST(PriHandFixture, TheReaderFindsTheHandCheckedStrings) {
  const struct {
    const char* path;
    const char* language;
    std::optional<QString> want;
  } cases[] = {
      {"Resources\\AppName", "de-DE", QStringLiteral("Notizen")},
      {"/resources/appname", "de-AT", QStringLiteral("Notizen")},   // the main language
      {"Resources\\AppName", "fr-FR", QStringLiteral("Notes")},     // the neutral candidate
      {"Resources\\AppName", "", QStringLiteral("Notes")},
      {"Resources\\Other", "de-DE", std::nullopt},
      {"AppName", "de-DE", std::nullopt},
  };
  const QByteArray pri = Notes();
  ASSERT_EQ(pri.size(), 904);
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.path) + " " + c.language);
    EXPECT_EQ(win::PriString(pri, QLatin1String(c.path), QLatin1String(c.language)), c.want);
  }
}

}  // namespace
