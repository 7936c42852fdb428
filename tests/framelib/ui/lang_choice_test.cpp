// The language choice at start-up, the language list with flags and the online addresses, over
// a demo Windows system's registry and a program folder with real translation and flag files.
#include "frame/lib/SprachenHilfe.h"
#include "frame/lib/global.h"
#include "frame/lib/nLang3.h"
#include "frame/lib/tosk_REG.h"
#include "frame/lib/tosk_apptools2.h"
#include "platform/model/pngimagelist.h"
#include "platform/win/debugout.h"
#include "platform/win/winnls.h"
#include "testkit/registry_fixture.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <QUrlQuery>

#include <gtest/gtest.h>

#include <memory>

namespace {

const QString kForced = QStringLiteral("ForceLanguage_LCID");

class LangChoice : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(machine_ && machine_->ok());
    Reg_Initialize();
    savedAppDir_ = AppDir;
    AppDir = dir_.path();
    ASSERT_TRUE(QDir(AppDir).mkpath(QStringLiteral("translation")));
    ASSERT_TRUE(QDir(AppDir).mkpath(QStringLiteral("Flags")));
    Reg_DeleteValue(HKEY_LOCAL_MACHINE, kOptionsKey, kForced);
    UI_LanguageName.clear();
    UI_LCID = 0;
  }
  void TearDown() override {
    win::SetUserDefaultLCID(0);
    win::SetSystemDefaultLangID(0);
    AppDir = savedAppDir_;
    UI_LanguageName.clear();
    UI_LCID = 0;
    nLang_LCIDs.clear();
    nLang_Names.clear();
    nLang_Codes.clear();
  }
  void Translations(const QStringList& names) {
    for (const QString& n : names) {
      QFile f(AppDir + QStringLiteral("/translation/") + n + QStringLiteral(".nlang3"));
      ASSERT_TRUE(f.open(QIODevice::WriteOnly));
      f.write("\xFF\xFE", 2);
    }
  }
  void Flag(const QString& name, QRgb colour) {
    QImage flag(16, 16, QImage::Format_RGB32);
    flag.fill(qRgb(255, 255, 255));
    for (int y = 4; y < 12; ++y)
      for (int x = 0; x < 16; ++x)
        flag.setPixel(x, y, colour);
    ASSERT_TRUE(flag.save(AppDir + QStringLiteral("/Flags/") + name + QStringLiteral(".bmp"), "BMP"));
  }
  // One demo system for the suite: building it is the slow part.
  static void SetUpTestSuite() { machine_ = std::make_unique<testkit::DemoMachine>(); }
  static void TearDownTestSuite() { machine_.reset(); }
  static inline std::unique_ptr<testkit::DemoMachine> machine_;
  QTemporaryDir dir_;
  QString savedAppDir_;
};

TEST_F(LangChoice, FilesLocaleSystemAndForcedValueDecide) {
  struct Case {
    const char* what;
    QStringList files;
    LCID user;
    LANGID system;
    const char* forced;  // nullptr: no value
    const char* chosen;
    int lcid;
  };
  const QStringList enDe{QStringLiteral("en-us"), QStringLiteral("de-de")};
  const Case cases[] = {
      {"user locale and country", enDe, 1031, 1033, nullptr, "de-de", 1031},
      {"no match: English default", enDe, 1036, 1036, nullptr, "en-us", 1033},
      {"Swiss German on a Swiss system", enDe, 2055, 2055, nullptr, "de-de", 1031},
      {"Swiss German on an English system", enDe, 2055, 1033, nullptr, "en-us", 1033},
      {"Austrian system, only neutral German", {QStringLiteral("en-us"), QStringLiteral("de")}, 3079, 3079, nullptr,
       "de", 1031},
      {"language alone", {QStringLiteral("en-us"), QStringLiteral("de")}, 1031, 1033, nullptr, "de", 1031},
      {"forced in upper case", enDe, 1036, 1033, "DE-DE", "de-de", 1031},
      {"forced beats the locale", enDe, 1031, 1033, "en-us", "en-us", 1033},
      {"first English file is the default", {QStringLiteral("en-gb"), QStringLiteral("en-us")}, 1036, 1033, nullptr,
       "en-gb", 2057},
      {"no English, no match", {QStringLiteral("de-de")}, 1036, 1033, nullptr, "", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    QDir(AppDir + QStringLiteral("/translation")).removeRecursively();
    QDir(AppDir).mkpath(QStringLiteral("translation"));
    Translations(c.files);
    win::SetUserDefaultLCID(c.user);
    win::SetSystemDefaultLangID(c.system);
    Reg_DeleteValue(HKEY_LOCAL_MACHINE, kOptionsKey, kForced);
    if (c.forced)
      SaveForcedLanguage(QString::fromLatin1(c.forced));
    UI_LanguageName.clear();
    UI_LCID = 0;
    ChooseLanguage();
    EXPECT_EQ(UI_LanguageName, QString::fromLatin1(c.chosen));
    EXPECT_EQ(UI_LCID, c.lcid);
    if (c.forced) {
      EXPECT_EQ(Reg_ReadString(HKEY_LOCAL_MACHINE, kOptionsKey, kForced), QString::fromLatin1(c.forced));
    }
  }
}

TEST_F(LangChoice, ForcedLanguageWithoutAFileIsDeletedAndTheLocaleDecides) {
  Translations({QStringLiteral("en-us"), QStringLiteral("de-de")});
  SaveForcedLanguage(QStringLiteral("fr-fr"));
  win::SetUserDefaultLCID(1031);
  ChooseLanguage();
  EXPECT_EQ(UI_LanguageName, QStringLiteral("de-de"));
  EXPECT_TRUE(Reg_ReadString(HKEY_LOCAL_MACHINE, kOptionsKey, kForced).isEmpty());
  EXPECT_FALSE(Reg_ValueExists(HKEY_LOCAL_MACHINE, kOptionsKey, kForced));
}

TEST_F(LangChoice, LanguageMenuChecksTheLanguageInUseAndFindsFlags) {
  Translations({QStringLiteral("de-at"), QStringLiteral("en-us"), QStringLiteral("fr-fr")});
  Flag(QStringLiteral("en-us"), qRgb(0, 0, 200));
  Flag(QStringLiteral("de-ch"), qRgb(200, 0, 0));  // Austrian German only through de-*.bmp
  Get_Available_nLangFiles(AppDir + QStringLiteral("\\translation"));
  UI_LCID = 1033;
  QObject owner;
  TPngImageList images(16, 16);
  QAction* clicked = nullptr;
  const QList<QAction*> items = FillLanguageMenu(&owner, images, [&](QAction* a) { clicked = a; });
  ASSERT_EQ(items.size(), 3);
  EXPECT_EQ(nLang_Codes, (QStringList{QStringLiteral("de-at"), QStringLiteral("en-us"), QStringLiteral("fr-fr")}));
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(items[i]->data().toInt(), i + 1);
    EXPECT_TRUE(items[i]->isCheckable());
    EXPECT_EQ(items[i]->isChecked(), i == 1);
    EXPECT_EQ(items[i]->text(), GetLanguageDisplayName(nLang_LCIDs[i].toInt()));
  }
  EXPECT_EQ(items[0]->property("ImageIndex").toInt(), 0);  // de-ch.bmp by the wildcard
  EXPECT_EQ(items[1]->property("ImageIndex").toInt(), 1);
  EXPECT_EQ(items[2]->property("ImageIndex").toInt(), -1);  // no flag
  ASSERT_EQ(images.Count(), 2);
  // White is transparent; the flag's colour stays.
  EXPECT_EQ(qAlpha(images.Image(0).pixel(0, 0)), 0);
  EXPECT_EQ(images.Image(0).pixel(8, 8), qRgba(200, 0, 0, 255));
  items[2]->trigger();
  EXPECT_EQ(clicked, items[2]);
  EXPECT_TRUE(items[2]->isChecked());
  EXPECT_FALSE(items[1]->isChecked());
}

TEST_F(LangChoice, FlagSearchOrder) {
  Flag(QStringLiteral("de-de"), qRgb(1, 1, 1));
  Flag(QStringLiteral("de-ch"), qRgb(2, 2, 2));
  Flag(QStringLiteral("es-mx"), qRgb(3, 3, 3));
  Flag(QStringLiteral("es-ar"), qRgb(4, 4, 4));
  const auto name = [](const QString& file) { return file.section(QLatin1Char('\\'), -1).section('/', -1); };
  EXPECT_EQ(name(LanguageFlagFile(QStringLiteral("de-ch"))), QStringLiteral("de-ch.bmp"));
  EXPECT_EQ(name(LanguageFlagFile(QStringLiteral("de-at"))), QStringLiteral("de-de.bmp"));
  // Only the wildcard finds these: the first in name order wins.
  EXPECT_EQ(name(LanguageFlagFile(QStringLiteral("es-cl"))), QStringLiteral("es-ar.bmp"));
  EXPECT_EQ(name(LanguageFlagFile(QStringLiteral("es"))), QStringLiteral("es-ar.bmp"));
  EXPECT_TRUE(LanguageFlagFile(QStringLiteral("fr-fr")).isEmpty());
}

TEST_F(LangChoice, HelpAddressNamesLanguageAndKeyword) {
  std::vector<QUrl> opened;
  const TUrlOpener previous = SetUrlOpener([&](const QUrl& u) { opened.push_back(u); });
  win::DebugCapture debug;
  UI_LCID = 1031;
  OpenOnlineHelp(QStringLiteral("dns"));
  UI_LCID = 9;  // a neutral translation
  OpenOnlineHelp(QStringLiteral("main"));
  SetUrlOpener(previous);
  ASSERT_EQ(opened.size(), 2u);
  EXPECT_EQ(opened[0].scheme(), QStringLiteral("https"));
  EXPECT_TRUE(opened[0].path().endsWith(QStringLiteral("/de-de/dns"))) << opened[0].toString().toStdString();
  EXPECT_TRUE(opened[1].path().endsWith(QStringLiteral("/en-us/main"))) << opened[1].toString().toStdString();
  EXPECT_TRUE(debug.lines().contains(QStringLiteral("Call Online Help ; URL=") + opened[0].toString(QUrl::FullyEncoded)))
      << debug.lines().join(QLatin1Char('\n')).toStdString();
}

TEST_F(LangChoice, LinkTargetEncodesEveryValue) {
  Reg_WriteString(HKEY_LOCAL_MACHINE, kVendorKey, QStringLiteral("Edition"), QStringLiteral("pro&target=evil #1"));
  win::SetUserDefaultLCID(1036);
  UI_LCID = 1031;
  const QUrl url = LinkTargetAddress(QStringLiteral("translation"));
  EXPECT_EQ(url.scheme(), QStringLiteral("https"));
  EXPECT_EQ(url.path(), QStringLiteral("/linktarget/"));
  EXPECT_TRUE(url.fragment().isEmpty());
  const QUrlQuery query(url);
  EXPECT_EQ(query.allQueryItemValues(QStringLiteral("target"), QUrl::FullyDecoded),
            QStringList{QStringLiteral("translation")});
  EXPECT_EQ(query.queryItemValue(QStringLiteral("edition"), QUrl::FullyDecoded), QStringLiteral("pro&target=evil #1"));
  EXPECT_EQ(query.queryItemValue(QStringLiteral("version")), QStringLiteral("3.00.10"));
  EXPECT_EQ(query.queryItemValue(QStringLiteral("syslang")), QStringLiteral("fr-fr"));
  EXPECT_EQ(query.queryItemValue(QStringLiteral("lang")), QStringLiteral("de-de"));
  Reg_DeleteValue(HKEY_LOCAL_MACHINE, kVendorKey, QStringLiteral("Edition"));
  EXPECT_EQ(QUrlQuery(LinkTargetAddress(QStringLiteral("eula"))).queryItemValue(QStringLiteral("edition")), QString());
}

}  // namespace
