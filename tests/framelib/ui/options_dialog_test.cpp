// The options dialog as the run's option store, over a demo Windows system's registry (read
// back with hivex) and a program folder with real translation and data files.
#include "frame/lib/ui/FormOptions.h"

#include "frame/lib/ProjectMessages.h"
#include "frame/lib/SafeCookies.h"
#include "frame/lib/global.h"
#include "frame/lib/nLang3.h"
#include "frame/lib/tosk_REG.h"
#include "frame/lib/tosk_apptools2.h"
#include "frame/lib/ui/PelgarMouseImage3State.h"
#include "frame/lib/ui/ToskButton2.h"
#include "platform/ui/htmlabel.h"
#include "platform/win/registry.h"
#include "testkit/registry_fixture.h"

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QListWidget>
#include <QStackedWidget>
#include <QTabBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <memory>

namespace {

const QString kOptionsInHive = QStringLiteral("Velmoran\\Velmoran Quintrel 3\\Options");
const QString kProfilesKey = kOptionsKey + QStringLiteral("\\DisabledBrowserProfile");
const QString kProfilesInHive = kOptionsInHive + QStringLiteral("\\DisabledBrowserProfile");

// Off in the design; every other box starts checked.
const QStringList kOffByDesign = {
    "CheckBox_IC_FireFox_Passwords",  "CheckBox_IC_Chrome_Passwords",      "CheckBox_IC_EdgeChrome_Passwords",
    "CheckBox_KeepCookies_WebsiteData_V2", "CheckBox_Undeleter_DontShowLost", "CheckBox_Undeleter_DontShowIcon",
    "CheckBox_Undeleter_IgnoreFolderStructures", "CheckBox_IC_IE", "CheckBox_IC_Opera", "CheckBox_IC_Edge",
    "CheckBox_IC_IE_Passwords", "CheckBox_IC_Opera_Passwords", "CheckBox_IC_Edge_Passwords"};

class OptionsDialog : public ::testing::Test {
 protected:
  // One demo system for the suite (building one takes seconds); each test starts without options.
  static void SetUpTestSuite() { shared_ = new testkit::DemoMachine(); }
  static void TearDownTestSuite() {
    delete shared_;
    shared_ = nullptr;
  }
  void SetUp() override {
    ASSERT_TRUE(machine_.ok());
    Reg_Initialize();
    Reg_DeleteKey(HKEY_LOCAL_MACHINE, kOptionsKey);
    savedAppDir_ = AppDir;
    app_ = dir_.path() + "/Program";
    AppDir = app_;
    ASSERT_TRUE(QDir(app_).mkpath("data"));
    ASSERT_TRUE(QDir(app_).mkpath("translation"));
    ASSERT_TRUE(QDir(app_).mkpath("skins/default"));
    Write(app_ + "/skins/default/skin.ini", "[SkinInfo]\r\nDisplayName=Default\r\n");
    SkinFolder = app_ + "/skins/default";
    Set_FormOptions_Hooks({});
  }
  void TearDown() override {
    dialog_.reset();
    Set_FormOptions_Hooks({});
    ProjectMessages_Reset();
    SkinFolder.clear();
    AppDir = savedAppDir_;
  }
  static void Write(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
  }
  static QByteArray Read(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("(missing)");
  }
  TForm_Options& Open() {
    dialog_ = std::make_unique<TForm_Options>();
    return *dialog_;
  }
  QMap<QString, std::uint32_t> Stored() {
    EXPECT_TRUE(win::RegFlushAll());
    return testkit::HiveDwordValues(machine_.software(), kOptionsInHive);
  }
  void StoreDword(const QString& name, DWORD v, const QString& key = kOptionsKey) {
    ASSERT_TRUE(Reg_WriteValue(HKEY_LOCAL_MACHINE, key, name, &v, sizeof v, REG_DWORD));
  }
  std::string OffProfiles() {
    EXPECT_TRUE(win::RegFlushAll());
    return testkit::HiveDwordValues(machine_.software(), kProfilesInHive).keys().join('|').toStdString();
  }
  QList<QCheckBox*> Boxes(TForm_Options& d) {
    QList<QCheckBox*> out;
    for (QCheckBox* b : d.findChildren<QCheckBox*>())
      if (b->objectName().startsWith("CheckBox_"))
        out << b;
    return out;
  }

  static inline testkit::DemoMachine* shared_ = nullptr;
  testkit::DemoMachine& machine_ = *shared_;
  QTemporaryDir dir_;
  QString app_;
  QString savedAppDir_;
  std::unique_ptr<TForm_Options> dialog_;
};

TEST_F(OptionsDialog, FirstStartShowsTheDesignAndTheTrustListOfTheFile) {
  Write(app_ + "/data/SafeCookies.txt", "zeta.org\r\n*.Bank.com\r\nalpha.net\r\n");
  TForm_Options& d = Open();
  const QList<QCheckBox*> boxes = Boxes(d);
  EXPECT_EQ(boxes.size(), 84);  // 53 offered, 2 shown only, 29 on the sheets no tab leads to
  for (QCheckBox* b : boxes)
    EXPECT_EQ(b->isChecked(), !kOffByDesign.contains(b->objectName())) << b->objectName().toStdString();
  QStringList listed;
  for (int i = 0; i < d.ListBox_Cookies->count(); ++i)
    listed << d.ListBox_Cookies->item(i)->text();
  EXPECT_EQ(listed, QStringList({"*.Bank.com", "alpha.net", "zeta.org"}));
  // The browsers never offered stay off, so their category boxes are shown disabled.
  EXPECT_FALSE(d.CheckBox_IC_Opera_Cache->isEnabled());
  EXPECT_TRUE(d.CheckBox_IC_Chrome_Cache->isEnabled());
}

TEST_F(OptionsDialog, EveryBoxRoundTripsThroughTheRegistry) {
  TForm_Options& d = Open();
  for (QCheckBox* b : Boxes(d))
    b->setChecked(!b->isChecked());
  d.SAVE_OPTIONS();
  const QMap<QString, std::uint32_t> stored = Stored();
  int storedBoxes = 0;
  for (QCheckBox* b : Boxes(d)) {
    const QString name = TForm_Options::OptionValueName(b);
    const std::string what = b->objectName().toStdString();
    if (name.isEmpty()) {
      EXPECT_FALSE(stored.contains(b->objectName())) << what;
      continue;
    }
    ++storedBoxes;
    ASSERT_TRUE(stored.contains(name)) << what;
    const bool inverted = name != b->objectName();
    EXPECT_EQ(stored[name], (b->isChecked() != inverted) ? 1u : 0u) << what;
  }
  EXPECT_EQ(storedBoxes, 79);
  EXPECT_EQ(stored.value("IC_Hide_Message_FireFox"), 1u);  // the Firefox warning was unchecked

  // A new instance loads what was stored; the boxes never stored keep the design.
  std::unique_ptr<TForm_Options> again = std::make_unique<TForm_Options>();
  for (QCheckBox* b : Boxes(*again)) {
    const bool flipped = !TForm_Options::OptionValueName(b).isEmpty();
    EXPECT_EQ(b->isChecked(), kOffByDesign.contains(b->objectName()) == flipped) << b->objectName().toStdString();
  }
}

TEST_F(OptionsDialog, OnlyZeroAndOneChangeABox) {
  struct Case {
    const char* box;
    int stored;  // -1: no value
    bool checked;
  } cases[] = {{"CheckBox_MultiUser_WebSites", 0, false},  {"CheckBox_MultiUser_WebSites", 1, true},
               {"CheckBox_MultiUser_WebSites", 2, true},   {"CheckBox_MultiUser_WebSites", -1, true},
               {"CheckBox_IC_Chrome_Passwords", 1, true},  {"CheckBox_IC_Chrome_Passwords", 7, false},
               {"CheckBox_IC_Chrome_Passwords", -1, false}, {"CheckBox_IC_Chrome_Warning", -1, true}};
  for (const Case& c : cases) {
    Reg_DeleteKey(HKEY_LOCAL_MACHINE, kOptionsKey);
    if (c.stored >= 0)
      StoreDword(c.box, DWORD(c.stored));
    TForm_Options& d = Open();
    EXPECT_EQ(d.findChild<QCheckBox*>(c.box)->isChecked(), c.checked) << c.box << " " << c.stored;
  }
  // The warning boxes read their own, inverted values.
  StoreDword("IC_Hide_Message_Chrome", 1);
  EXPECT_FALSE(Open().CheckBox_IC_Chrome_Warning->isChecked());
}

TEST_F(OptionsDialog, ABrowserSwitchedOffShowsItsSheetDisabled) {
  StoreDword("CheckBox_IC_Chrome", 0);
  TForm_Options& d = Open();
  for (QCheckBox* b : d.TabSheet_IC_Chrome->findChildren<QCheckBox*>())
    EXPECT_EQ(b->isEnabled(), b == d.CheckBox_IC_Chrome) << b->objectName().toStdString();
  EXPECT_TRUE(d.CheckBox_IC_FireFox_Cache->isEnabled());
  d.CheckBox_IC_Chrome->click();
  EXPECT_TRUE(d.CheckBox_IC_Chrome_Cookies->isEnabled());
}

TEST_F(OptionsDialog, ClosingWithoutOkRestoresTheStoredStateAndLaterSavesStoreOnlyTheirOwnValue) {
  StoreDword("CheckBox_MultiUser_WebSites", 0);
  TForm_Options& d = Open();
  d.show();
  d.CheckBox_IC_Chrome_Passwords->setChecked(true);  // no stored value, design off
  d.CheckBox_MultiUser_WebSites->setChecked(true);   // stored 0
  d.ListBox_Cookies->addItem("added.example");
  d.reject();
  EXPECT_FALSE(d.CheckBox_IC_Chrome_Passwords->isChecked());
  EXPECT_FALSE(d.CheckBox_MultiUser_WebSites->isChecked());
  EXPECT_EQ(d.ListBox_Cookies->count(), 0);

  // A page's first-use box stores that one value and nothing else.
  d.CheckBox_Other_Info_DNS->setChecked(false);
  d.SAVE_OPTION(d.CheckBox_Other_Info_DNS);
  const QMap<QString, std::uint32_t> stored = Stored();
  EXPECT_EQ(stored.keys(), QStringList({"CheckBox_MultiUser_WebSites", "CheckBox_Other_Info_DNS"}));
  EXPECT_EQ(stored.value("CheckBox_Other_Info_DNS"), 0u);

  // The next showing starts from the stored state as well.
  d.show();
  EXPECT_FALSE(d.CheckBox_Other_Info_DNS->isChecked());
  d.Button_OkClick();
  EXPECT_EQ(d.result(), QDialog::Accepted);
  EXPECT_EQ(Stored().value("CheckBox_IC_Chrome_Passwords", 9), 0u);
}

TEST_F(OptionsDialog, OnlyListedProfilesChangeTheirOffState) {
  const QString a = "C:\\Users\\Alex\\AppData\\Local\\Google\\Chrome\\User Data\\Default";
  const QString b = "C:\\Users\\Alex\\AppData\\Roaming\\Mozilla\\Firefox\\Profiles\\x.default";
  const QString gone = "C:\\Users\\Old\\AppData\\Local\\Google\\Chrome\\User Data\\Default";
  StoreDword(gone, 1, kProfilesKey);
  StoreDword(b, 1, kProfilesKey);
  TForm_Options_Hooks hooks;
  hooks.BrowserProfiles = [&] {
    return QList<TOptionsProfileRow>{{1, "[Alex] Default", a, !Reg_ValueExists(HKEY_LOCAL_MACHINE, kProfilesKey, a)},
                                     {0, "[Alex] x.default", b, !Reg_ValueExists(HKEY_LOCAL_MACHINE, kProfilesKey, b)}};
  };
  Set_FormOptions_Hooks(hooks);
  TForm_Options& d = Open();
  ASSERT_EQ(d.ListView_BrowserProfile->topLevelItemCount(), 2);  // the Chrome and Firefox groups
  QTreeWidgetItem* rowA = d.ListView_BrowserProfile->topLevelItem(0)->child(0);
  QTreeWidgetItem* rowB = d.ListView_BrowserProfile->topLevelItem(1)->child(0);
  ASSERT_EQ(rowA->text(1), a);
  EXPECT_EQ(rowA->checkState(0), Qt::Checked);
  EXPECT_EQ(rowB->checkState(0), Qt::Unchecked);

  rowA->setCheckState(0, Qt::Unchecked);
  rowB->setCheckState(0, Qt::Checked);
  d.SAVE_OPTIONS();
  EXPECT_TRUE(win::RegFlushAll());
  EXPECT_EQ(OffProfiles(), QStringList({a, gone}).join('|').toStdString());
  d.ListView_BrowserProfile->topLevelItem(0)->child(0)->setCheckState(0, Qt::Checked);
  d.SAVE_OPTIONS();
  EXPECT_TRUE(win::RegFlushAll());
  EXPECT_EQ(OffProfiles(), gone.toStdString());
}

TEST_F(OptionsDialog, ResetWipesTheKeyRestoresTheDataFilesAndRecreates) {
  Write(app_ + "/data/DC-Files2.txt", "changed files");
  Write(app_ + "/data/DC-Files2_default.txt", "default files");
  Write(app_ + "/data/DC-Folders2.txt", "changed folders");  // no default copy: stays
  Write(app_ + "/data/SafeCookies.txt", "keep.me\r\n");
  StoreDword("CheckBox_IC_Chrome", 0);
  StoreDword("x", 1, kProfilesKey);
  int asked = 0;
  bool answer = false;
  TForm_Options_Hooks hooks;
  hooks.AskYesOrNo = [&](QWidget*, const QString&) { return ++asked, answer; };
  Set_FormOptions_Hooks(hooks);

  TForm_Options& d = Open();
  d.show();
  QTest::mouseClick(d.ToskButton_Reset, Qt::LeftButton);
  EXPECT_EQ(asked, 1);
  EXPECT_TRUE(d.isVisible());  // No: nothing happens
  EXPECT_FALSE(d.SIGNAL_RECREATE_FORM);
  EXPECT_TRUE(Reg_KeyExists(HKEY_LOCAL_MACHINE, kOptionsKey));

  answer = true;
  QTest::mouseClick(d.ToskButton_Reset, Qt::LeftButton);
  EXPECT_TRUE(d.SIGNAL_RECREATE_FORM);
  EXPECT_FALSE(d.isVisible());
  EXPECT_TRUE(win::RegFlushAll());
  EXPECT_FALSE(testkit::HiveKeyExists(machine_.software(), kOptionsInHive));
  EXPECT_EQ(Read(app_ + "/data/DC-Files2.txt"), "default files");
  EXPECT_EQ(Read(app_ + "/data/DC-Folders2.txt"), "changed folders");
  EXPECT_EQ(Read(app_ + "/data/SafeCookies.txt"), "keep.me\r\n");

  // The re-created dialog shows the design; its OK stores the design.
  TForm_Options& fresh = Open();
  EXPECT_TRUE(fresh.CheckBox_IC_Chrome->isChecked());
  fresh.Button_OkClick();
  const QMap<QString, std::uint32_t> stored = Stored();
  EXPECT_EQ(stored.size(), 79);
  EXPECT_EQ(stored.value("CheckBox_IC_Chrome"), 1u);
  EXPECT_EQ(stored.value("CheckBox_IC_FireFox_Passwords"), 0u);
  EXPECT_EQ(stored.value("IC_Hide_Message_Chrome"), 0u);
}

TEST_F(OptionsDialog, TilesOfferTheirSheetsAndTheCurrentPageChoosesTheGroup) {
  QString page;
  TForm_Options_Hooks hooks;
  hooks.CurrentPageClassName = [&] { return page; };
  Set_FormOptions_Hooks(hooks);
  TForm_Options& d = Open();
  const auto tabs = [&] {
    QStringList out;
    for (int i = 0; i < d.AdvOfficeTabSet1->count(); ++i)
      out << d.PageControl1->widget(d.AdvOfficeTabSet1->tabData(i).toInt())->objectName();
    return out;
  };
  EXPECT_EQ(tabs(), QStringList({"TabSheet_LANG", "TabSheet_MultiUser", "TabSheet_BrowserProfile", "TabSheet_OTHER"}));
  EXPECT_EQ(d.PageControl1->currentWidget(), d.TabSheet_LANG);
  EXPECT_FALSE(d.PelgarMouseImage3State1->isEnabled());

  QTest::mouseClick(d.PelgarMouseImage3State5, Qt::LeftButton);
  EXPECT_EQ(tabs(), QStringList({"TabSheet_IC_FireFox", "TabSheet_IC_Chrome", "TabSheet_IC_EdgeChrome",
                                 "TabSheet_IC_SafeCookies"}));
  EXPECT_TRUE(d.PelgarMouseImage3State1->isEnabled());
  d.AdvOfficeTabSet1->setCurrentIndex(3);
  EXPECT_EQ(d.PageControl1->currentWidget(), d.TabSheet_IC_SafeCookies);

  struct Case {
    const char* page;
    TPelgarMouseImage3State* tile;
  } cases[] = {{"TForm_UNDELETE", d.PelgarMouseImage3State10}, {"TFORM_IC", d.PelgarMouseImage3State5},
               {"TForm_Websites", d.PelgarMouseImage3State5}};  // any other page: the last group stays
  for (const Case& c : cases) {
    page = c.page;
    d.show();
    EXPECT_EQ(d.SelectedTile(), c.tile) << c.page;
    d.reject();
  }
  EXPECT_EQ(tabs(), QStringList({"TabSheet_IC_FireFox", "TabSheet_IC_Chrome", "TabSheet_IC_EdgeChrome",
                                 "TabSheet_IC_SafeCookies"}));
}

TEST_F(OptionsDialog, BrowserDescriptionsNameTheirBrowserEverywhere) {
  MESSAGE_IC_OPTIONS_BROWSERDESC_GENERAL = "Traces of %1; %1 again.";
  MESSAGE_IC_OPTIONS_BROWSERDESC_ADD_MUSTBECLOSED = "Close %1.";
  MESSAGE_IC_OPTIONS_BROWSERDESC_ADD_NOSAFECOOKIES = "No trust list for %1.";
  MESSAGE_IC_FILTER_BROWSER1 = "IE";
  MESSAGE_IC_FILTER_BROWSER4 = "Chrome <b>";
  MESSAGE_IC_FILTER_BROWSER6 = "Edge";
  TForm_Options& d = Open();
  EXPECT_EQ(d.HTMLabel_IC_IE_Desc->HTMLText(), "Traces of IE; IE again.");
  EXPECT_EQ(d.HTMLabel_IC_Chrome_Desc->HTMLText(),
            "Traces of Chrome &lt;b&gt;; Chrome &lt;b&gt; again. Close Chrome &lt;b&gt;.");
  EXPECT_EQ(d.HTMLabel_IC_Edge_Desc->HTMLText(), "Traces of Edge; Edge again. Close Edge. No trust list for Edge.");
}

// With the shipped translations: the Firefox sheet has its description line, and the language
// list speaks the language the program shows.
TEST_F(OptionsDialog, TheShippedTranslationsDescribeFirefoxAndNameTheLanguagesInTheShownOne) {
  for (const QFileInfo& f : QDir(QStringLiteral(QX_SOURCE_DIR "/translation")).entryInfoList(QDir::Files))
    ASSERT_TRUE(QFile::copy(f.filePath(), app_ + "/translation/" + f.fileName()));
  const QString savedName = UI_LanguageName;
  const std::int32_t savedLcid = UI_LCID;
  struct Case {
    const char* base;
    std::int32_t lcid;
    QStringList headers;
    QStringList names;   // rows in file order: de-de, en-us
    const char* firefox;
  } cases[] = {
      {"en-us", 1033, {"Language", "Translator"}, {"German (Germany)", "English (United States)"}, "traces of Mozilla Firefox"},
      {"de-de", 1031, {"Sprache", "Übersetzer"}, {"Deutsch (Deutschland)", "Englisch (Vereinigte Staaten)"},
       "Spuren von Mozilla Firefox"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.base);
    UI_LanguageName = QLatin1String(c.base);
    UI_LCID = c.lcid;
    ProjectMessages_Reset();
    LOAD_INTERNAL_ONLY(app_ + "/translation", UI_LanguageName);
    TForm_Options& d = Open();
    EXPECT_TRUE(d.HTMLabel_IC_FireFox_Desc->HTMLText().contains(QString::fromUtf8(c.firefox)))
        << d.HTMLabel_IC_FireFox_Desc->HTMLText().toStdString();
    QTreeWidget* list = d.ListView_Options_Language;
    EXPECT_EQ((QStringList{list->headerItem()->text(0), list->headerItem()->text(1)}), c.headers);
    ASSERT_EQ(list->topLevelItemCount(), 2);
    EXPECT_EQ((QStringList{list->topLevelItem(0)->text(0), list->topLevelItem(1)->text(0)}), c.names);
  }
  UI_LanguageName = savedName;
  UI_LCID = savedLcid;
}

TEST_F(OptionsDialog, LanguageListShowsEachFilesTranslatorAndNoSelection) {
  const auto language = [&](const QString& base, const QString& translator) {
    TTextFileLines lines{{"MESSAGES.MESSAGE_TRANSLATOR_NAME=" + translator}, TTextEncoding::Utf16LE};
    ASSERT_TRUE(WriteTextFileLines(app_ + "/translation/" + base + ".nlang3", lines, nullptr));
  };
  language("de-de", "Jörg Übersetzer");
  language("en-us", "Velmoran");
  TTextFileLines index{{"MESSAGES.MESSAGE_TRANSLATOR_NAME=TEXT,100,3.00.10"}, TTextEncoding::Utf16LE};
  ASSERT_TRUE(WriteTextFileLines(app_ + "/translation/index.txt", index, nullptr));
  QString forced;
  TForm_Options_Hooks hooks;
  hooks.SaveForcedLanguage = [&](const QString& base) { forced = base; };
  Set_FormOptions_Hooks(hooks);
  TForm_Options& d = Open();
  QMap<QString, QString> translators;
  ASSERT_EQ(d.ListView_Options_Language->topLevelItemCount(), 2);
  for (int i = 0; i < 2; ++i)
    translators.insert(d.ListView_Options_Language->topLevelItem(i)->text(1),
                       d.ListView_Options_Language->topLevelItem(i)->text(0));
  EXPECT_TRUE(translators.contains("Jörg Übersetzer"));
  EXPECT_TRUE(translators.contains("Velmoran"));
  EXPECT_TRUE(d.ListView_Options_Language->selectedItems().isEmpty());
  d.SAVE_OPTIONS();
  EXPECT_TRUE(forced.isEmpty());

  // A row chosen and then cancelled is not stored by a later save.
  d.show();
  d.ListView_Options_Language->topLevelItem(0)->setSelected(true);
  d.reject();
  d.SAVE_OPTIONS();
  EXPECT_TRUE(forced.isEmpty());
  d.ListView_Options_Language->topLevelItem(1)->setSelected(true);
  d.Button_OkClick();
  EXPECT_FALSE(forced.isEmpty());
}

TEST_F(OptionsDialog, TrustedSitesManagerReplacesAndStoresOnlyTheList) {
  Write(app_ + "/data/SafeCookies.txt", "b.org\r\n");
  QStringList given;
  TForm_Options_Hooks hooks;
  hooks.ManageSafeSites = [&](QWidget*, QStringList& list) {
    given = list;
    list = {"z.net", "A.com"};
    return true;
  };
  Set_FormOptions_Hooks(hooks);
  TForm_Options& d = Open();
  d.CheckBox_IC_Chrome_Cookies->setChecked(false);
  QTest::mouseClick(d.Button_SafeCookies_ZV20, Qt::LeftButton);
  EXPECT_EQ(given, QStringList{"b.org"});
  EXPECT_EQ(d.ListBox_Cookies->item(0)->text(), "A.com");
  EXPECT_EQ(Load_SafeCookies(), QStringList({"A.com", "z.net"}));
  EXPECT_TRUE(Stored().isEmpty());
}

// --- the trusted-sites file ---

class SafeCookiesFile : public OptionsDialog {};

TEST_F(SafeCookiesFile, KeepsItsEncodingAndANewFileIsUtf8WithMark) {
  const QString file = app_ + "/data/SafeCookies.txt";
  struct Case {
    const char* what;
    QByteArray before;  // empty: no file
    QByteArray after;
  } cases[] = {
      {"utf-8", QByteArray("\xEF\xBB\xBF") + "b.com\r\n", QByteArray("\xEF\xBB\xBF") + "a.com\r\nb.com\r\nm\xC3\xBC.de\r\n"},
      {"ansi", "b.com\r\n", "a.com\r\nb.com\r\nm\xFC.de\r\n"},
      {"new", "", QByteArray("\xEF\xBB\xBF") + "a.com\r\nb.com\r\nm\xC3\xBC.de\r\n"},
  };
  for (const Case& c : cases) {
    QFile::remove(file);
    if (!c.before.isEmpty())
      Write(file, c.before);
    EXPECT_TRUE(Save_SafeCookies({QString::fromUtf8("m\xC3\xBC.de"), "b.com", "a.com"})) << c.what;
    EXPECT_EQ(Read(file), c.after) << c.what;
    EXPECT_EQ(Load_SafeCookies(), QStringList({"a.com", "b.com", QString::fromUtf8("m\xC3\xBC.de")})) << c.what;
  }
  // A new file keeps characters no code page has, which in ANSI would widen into "?".
  QFile::remove(file);
  EXPECT_TRUE(Save_SafeCookies({QString::fromUtf8("\xE4\xBE\x8B.jp")}));
  EXPECT_EQ(Load_SafeCookies(), QStringList{QString::fromUtf8("\xE4\xBE\x8B.jp")});
}

TEST_F(SafeCookiesFile, AFailedWriteKeepsTheOldList) {
  const QString file = app_ + "/data/SafeCookies.txt";
  Write(file, "trusted.example\r\n");
  QFile::setPermissions(file, QFile::ReadOwner | QFile::ReadGroup);
  TForm_Options& d = Open();
  d.ListBox_Cookies->clear();
  EXPECT_FALSE(d.SAVE_SAFECOOKIES());
  QFile::setPermissions(file, QFile::ReadOwner | QFile::WriteOwner);
  EXPECT_EQ(Read(file), "trusted.example\r\n");
  EXPECT_EQ(Load_SafeCookies(), QStringList{"trusted.example"});
  const QStringList leftovers = QDir(app_ + "/data").entryList(QDir::Files | QDir::Hidden);
  EXPECT_EQ(leftovers, QStringList{"SafeCookies.txt"});
}

}  // namespace
