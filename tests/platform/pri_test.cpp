// Package resource indexes: strings found by name and language in files the testkit writes,
// and damaged files refused without a read outside them.
#include "platform/win/pri.h"
#include "testkit/pri_writer.h"

#include <QtEndian>

#include <gtest/gtest.h>

namespace {

QByteArray DemoPri() {
  return testkit::BuildPri(
      QStringLiteral("Demo.Res"),
      {{QStringLiteral("Resources\\AppName"),
        {{QString(), QStringLiteral("Demo Resources")},
         {QStringLiteral("de-DE"), QStringLiteral("Demo-Ressourcen")},
         {QStringLiteral("en-US"), QStringLiteral("Demo Resources (US)")}}},
       {QStringLiteral("Resources\\Übersicht"), {{QStringLiteral("de-DE"), QStringLiteral("Überblick")}}},
       {QStringLiteral("Resources\\Sub\\Tip"), {{QString(), QStringLiteral("A tip")}}},
       {QStringLiteral("Files\\Note"), {{QStringLiteral("fr-FR"), QStringLiteral("Remarque")}}}});
}

TEST(PriIndex, StringsByPathAndLanguage) {
  const QByteArray pri = DemoPri();
  struct Case {
    const char* path;
    const char* language;
    std::optional<QString> text;
  };
  const Case cases[] = {
      {"resources/AppName", "en-US", QStringLiteral("Demo Resources (US)")},
      {"/Resources/appname", "de-DE", QStringLiteral("Demo-Ressourcen")},
      {"\\RESOURCES\\APPNAME", "de-AT", QStringLiteral("Demo-Ressourcen")},   // the main language
      {"resources/AppName", "fr-FR", QStringLiteral("Demo Resources")},       // the neutral one
      {"resources/AppName", "", QStringLiteral("Demo Resources")},
      {"resources/Übersicht", "en-US", QStringLiteral("Überblick")},          // the only one
      {"resources/sub/tip", "en-US", QStringLiteral("A tip")},
      {"files/note", "fr-CA", QStringLiteral("Remarque")},
      {"resources/Missing", "en-US", std::nullopt},
      {"resources", "en-US", std::nullopt},                                   // a scope, no item
      {"resources/AppName/x", "en-US", std::nullopt},
  };
  for (const Case& c : cases)
    EXPECT_EQ(win::PriString(pri, QString::fromUtf8(c.path), QString::fromUtf8(c.language)), c.text) << c.path;
}

TEST(PriIndex, DamagedFilesGiveNothing) {
  const QByteArray pri = DemoPri();
  ASSERT_TRUE(win::PriString(pri, QStringLiteral("resources/AppName"), QString()).has_value());
  QByteArray wrongSize = pri;
  qToLittleEndian<std::uint32_t>(std::uint32_t(pri.size() + 8), wrongSize.data() + 12);
  QByteArray sectionPastEnd = pri;
  qToLittleEndian<std::uint32_t>(0x7FFFFFF0u, sectionPastEnd.data() + 32 + 24);
  const QList<std::pair<const char*, QByteArray>> cases = {
      {"empty", QByteArray()},
      {"not a pri file", QByteArray(200, 'x')},
      {"cut", pri.left(pri.size() / 2)},
      {"size field wrong", wrongSize},
      {"section beyond the file", sectionPastEnd},
  };
  for (const auto& [name, bytes] : cases)
    EXPECT_FALSE(win::PriString(bytes, QStringLiteral("resources/AppName"), QString()).has_value()) << name;
  // Any single damaged byte gives a string or nothing, never a read outside the file (the
  // sanitizer run checks the reads).
  for (qsizetype i = 0; i < pri.size(); ++i) {
    for (const char v : {char(0x00), char(0xFF), char(0x7F)}) {
      QByteArray damaged = pri;
      damaged[i] = v;
      (void)win::PriString(damaged, QStringLiteral("resources/AppName"), QStringLiteral("de-DE"));
      (void)win::PriString(damaged, QStringLiteral("resources/sub/tip"), QString());
    }
  }
}

}  // namespace
