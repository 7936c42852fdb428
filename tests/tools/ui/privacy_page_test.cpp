// The privacy settings page as a person uses it, on copies of the demo system: tiles, boxes,
// apply with its backup pair, the secure preset, Windows defaults, the hosts buttons, the
// layouts of each release, failures that change nothing, and the German texts.
#include "tools/ui/FormKDWin10.h"

#include "frame/lib/ProjectMessages.h"
#include "frame/lib/RunFlags.h"
#include "frame/lib/global.h"
#include "frame/lib/nLang3.h"
#include "frame/lib/stripeskins.h"
#include "frame/lib/tosk_REG.h"
#include "frame/lib/tosk_apptools2.h"
#include "frame/lib/ui/FormYesNo.h"
#include "frame/lib/ui/PelgarMouseImage3State.h"
#include "frame/lib/ui/ToskButton2.h"
#include "platform/ui/htmlabel.h"
#include "platform/win/fileapi.h"
#include "platform/win/process.h"
#include "platform/win/regexport.h"
#include "platform/win/registry.h"
#include "platform/win/registry_format.h"
#include "testkit/hive_check.h"
#include "testkit/registry_fixture.h"
#include "tests/tools/hive_tools.h"
#include "tools/nogui_Hosts.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QMap>
#include <QRadioButton>
#include <QStackedWidget>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <set>

namespace {

using testkit::DemoOptions;
using testkit::WindowsRelease;

const QString kStats = QStringLiteral("SOFTWARE\\Velmoran\\Velmoran Quintrel 3\\Stats");

QByteArray ReadAll(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

class PrivacyPage : public ::testing::Test {
 protected:
  void Start(WindowsRelease release = WindowsRelease::Win10, int controlSet = 1) {
    DemoOptions o;
    o.release = release;
    o.controlSet = controlSet;
    machine_ = std::make_unique<testkit::DemoMachine>(o);
    ASSERT_TRUE(machine_->ok());
    ASSERT_TRUE(app_.isValid());
    Reg_Initialize();
    InitAppTools2();
    const QString source = QStringLiteral(QX_SOURCE_DIR);
    QDir().mkpath(app_.path() + QStringLiteral("/translation"));
    QDir().mkpath(app_.path() + QStringLiteral("/data"));
    for (const QFileInfo& f : QDir(source + QStringLiteral("/translation")).entryInfoList(QDir::Files))
      QFile::copy(f.filePath(), app_.path() + QStringLiteral("/translation/") + f.fileName());
    QFile::copy(source + QStringLiteral("/data/hosts-telemetry.txt"), app_.path() + QStringLiteral("/data/hosts-telemetry.txt"));
    savedAppDir_ = AppDir;
    AppDir = app_.path();
    SkinFolder = source + QStringLiteral("/skins/default");
    UI_LanguageName = QStringLiteral("en-us");
    ProjectMessages_Reset();
    LOAD_INTERNAL_ONLY(AppDir + QStringLiteral("/translation"), UI_LanguageName);
    StripeSkinner_CreateInstance();
    win::RegisterRegExe();
    STOP_NOW = false;
    PROGRAM_IS_CLOSING = false;
  }
  void TearDown() override {
    page_.reset();
    win::UnregisterBuiltinProgram(QStringLiteral("system32\\reg.exe"));
    Reg_Use64BitView = false;
    AppDir = savedAppDir_;
    ProjectMessages_Reset();
    machine_.reset();
  }
  TForm_KDWin10& Page() {
    page_ = std::make_unique<TForm_KDWin10>();
    page_->resize(960, 680);
    page_->show();
    QTest::qWait(20);
    return *page_;
  }
  QString Backups() const { return app_.path() + QStringLiteral("/Backups"); }
  QStringList BackupFiles() const { return QDir(Backups()).entryList(QDir::Files, QDir::Name); }
  static std::int64_t Created() {
    return Reg_ReadInt64(HKEY_LOCAL_MACHINE, kStats, QStringLiteral("Backups_Created"));
  }
  static void Click(QWidget* w) { QTest::mouseClick(w, Qt::LeftButton, {}, QPoint(8, w->height() / 2)); }
  // The backup `reg` of the Backups folder, merged into copies of the changed hives: what differs
  // from the hives of `before`, empty when it gives back the old content.
  QString MergedBack(const QString& tool, const testtools::HiveCopies& before, const QString& reg) const {
    const testtools::HiveCopies after{machine_->software(), machine_->system(), machine_->userHive(),
                                      machine_->root() + QStringLiteral("/after")};
    if (!QDir().mkpath(after.folder) || !after.take())
      return QStringLiteral("cannot copy the hives");
    const testtools::HiveCopies merged{after.folder + QStringLiteral("/SOFTWARE"), after.folder + QStringLiteral("/SYSTEM"),
                                       after.folder + QStringLiteral("/NTUSER"), before.folder};
    return merged.restoredBy(tool, Backups() + u'/' + reg);
  }

  std::unique_ptr<testkit::DemoMachine> machine_;
  QTemporaryDir app_;
  QString savedAppDir_;
  std::unique_ptr<TForm_KDWin10> page_;
};

// The keys of the sections in which two hives differ (as the hivex tools show them).
std::set<QString> ChangedKeys(const QString& tool, const QString& now, const QString& before) {
  std::set<QString> keys;
  for (const QString& line : testtools::HiveDifferences(tool, now, before).split(u'\n', Qt::SkipEmptyParts))
    keys.insert(line.section(QStringLiteral("]: "), 0, 0).section(u'\\', -1));
  return keys;
}

TEST_F(PrivacyPage, APersonChangesThreeTabsAppliesThenTakesThePresetAndTheDefaults) {
  const QString tool = QStandardPaths::findExecutable(QStringLiteral("hivexregedit"));
  ASSERT_FALSE(tool.isEmpty());
  Start();
  TForm_KDWin10& page = Page();
  // Every tile: pressed and disabled, its sheet shown.
  for (TPelgarMouseImage3State* tile : page.Tiles()) {
    if (!tile->isVisible())
      continue;
    Click(tile);
    EXPECT_FALSE(tile->isEnabled()) << tile->objectName().toStdString();
    EXPECT_EQ(page.PageControl1->currentWidget(), page.TileSheet(tile));
    EXPECT_EQ(tile->Picture(), tile->Picture_Pressed());
    for (TPelgarMouseImage3State* other : page.Tiles()) {
      if (other != tile && other->isVisible()) {
        EXPECT_TRUE(other->isEnabled());
      }
    }
  }
  ASSERT_TRUE(win::RegFlushAll());
  const testtools::HiveCopies before{machine_->software(), machine_->system(), machine_->userHive(),
                                     machine_->root() + QStringLiteral("/before")};
  ASSERT_TRUE(QDir().mkpath(before.folder));
  ASSERT_TRUE(before.take());
  const std::int64_t created = Created();

  // Camera on Apps, all settings on Sync, usage data on Media Player.
  Click(page.Tile(2));
  Click(page.CheckBoxOf(9));
  Click(page.Tile(6));
  Click(page.CheckBoxOf(21));
  Click(page.Tile(14));
  Click(page.CheckBoxOf(72));
  EXPECT_TRUE(page.CheckBoxOf(9)->isChecked() && page.CheckBoxOf(21)->isChecked() && !page.CheckBoxOf(72)->isChecked());
  {
    TScriptedBoxes boxes;
    boxes.Answer(TForm_YesNo::kOk);
    Click(page.ToskButton_Apply);
    ASSERT_EQ(boxes.Shown().size(), 1u);
    EXPECT_EQ(boxes.Shown()[0].text, MESSAGEHTML_REBOOT_NEEDED_V2);
  }
  EXPECT_TRUE(page.ToskButton_Apply->isEnabled());
  ASSERT_TRUE(win::RegFlushAll());
  EXPECT_EQ(ChangedKeys(tool, machine_->software(), before.folder + QStringLiteral("/SOFTWARE")),
            std::set<QString>{QStringLiteral("SettingSync")});
  EXPECT_EQ(ChangedKeys(tool, machine_->system(), before.folder + QStringLiteral("/SYSTEM")), std::set<QString>{});
  EXPECT_EQ(ChangedKeys(tool, machine_->userHive(), before.folder + QStringLiteral("/NTUSER")),
            (std::set<QString>{QStringLiteral("{E5323777-F976-4f5b-9B55-B94699C46E44}"), QStringLiteral("Preferences")}));
  const QStringList pair = BackupFiles();
  ASSERT_EQ(pair.size(), 2);
  EXPECT_TRUE(pair[0].endsWith(QLatin1String(".ini")) && pair[1].endsWith(QLatin1String(".reg")));
  EXPECT_EQ(Created(), created + 1);
  // The backup, merged into copies of the changed hives, gives back the old content.
  EXPECT_EQ(MergedBack(tool, before, pair[1]), QString());

  // Nothing changed since: no file, the note, and the counter still counts the pair.
  {
    TScriptedBoxes boxes;
    boxes.Answer(TForm_YesNo::kOk);
    Click(page.ToskButton_Apply);
    ASSERT_EQ(boxes.Shown().size(), 1u);
    EXPECT_EQ(boxes.Shown()[0].text, MESSAGEHTML_BACKUP_NIX);
  }
  EXPECT_EQ(BackupFiles(), pair);
  EXPECT_EQ(Created(), created + 2);

  // The secure preset: its count in the note, every preset row at its target.
  const std::uint32_t differing = page.LastKnown_SubOptimal_Settings;
  EXPECT_EQ(differing, 27u);   // counted at the last read: stock Windows 10 differs in 27
  {
    TScriptedBoxes boxes;
    boxes.Answer(TForm_YesNo::kYes);
    boxes.Answer(TForm_YesNo::kOk);
    boxes.Answer(TForm_YesNo::kOk);
    Click(page.ToskButton_SetToSecureSettings);
    ASSERT_EQ(boxes.Shown().size(), 3u);
    EXPECT_EQ(boxes.Shown()[0].text, MESSAGE_KD_SURETO_AUTO_ZV14);
    EXPECT_EQ(boxes.Shown()[1].text, QString(MESSAGE_KD_ASSISTENT_DONE_ZV14).replace(QStringLiteral("%1"), QStringLiteral("26")));
    EXPECT_EQ(boxes.Shown()[2].text, MESSAGEHTML_REBOOT_NEEDED_V2);
  }
  ASSERT_TRUE(win::RegFlushAll());
  {
    TPrivacySettings read(TPrivacyOs::Current());
    read.GET_INFOS(false);
    EXPECT_EQ(read.LastKnown_SubOptimal_Settings, 0u);
  }
  {
    TScriptedBoxes boxes;
    boxes.Answer(TForm_YesNo::kYes);
    boxes.Answer(TForm_YesNo::kOk);
    Click(page.ToskButton_SetToSecureSettings);
    ASSERT_EQ(boxes.Shown().size(), 2u);
    EXPECT_EQ(boxes.Shown()[1].text, MESSAGE_KD_ASSISTENT_DONE_NIX_ZV14);
  }

  // Windows defaults: error reporting, the task and the error-reporting service stay.
  const QString wer = QStringLiteral("SYSTEM\\CurrentControlSet\\Services\\WerSvc");
  const QString report = QStringLiteral("SOFTWARE\\Microsoft\\PCHealth\\ErrorReporting");
  const int radio = page.RadioButton_Report(3)->isChecked() ? 3 : page.RadioButton_Report(2)->isChecked() ? 2 : 1;
  const bool task = page.CheckBoxOf(34)->isChecked();
  {
    TScriptedBoxes boxes;
    boxes.Answer(TForm_YesNo::kYes);
    boxes.Answer(TForm_YesNo::kOk);
    Click(page.ToskButton_SetToDefaults);
    ASSERT_EQ(boxes.Shown().size(), 2u);
    EXPECT_EQ(boxes.Shown()[0].text, MESSAGE_KDWIN10_SURETORESET);
  }
  EXPECT_EQ(Reg_ReadInteger(HKEY_LOCAL_MACHINE, wer, QStringLiteral("Start")), 4);
  EXPECT_EQ(Reg_ReadInteger(HKEY_LOCAL_MACHINE, report, QStringLiteral("DoReport")), 1);
  EXPECT_TRUE(page.RadioButton_Report(radio)->isChecked());
  EXPECT_EQ(page.CheckBoxOf(34)->isChecked(), task);
  EXPECT_FALSE(page.CheckBoxOf(9)->isChecked());   // reset to Windows' own state
  ASSERT_TRUE(win::RegFlushAll());
  for (const QString& hive : {machine_->software(), machine_->system(), machine_->userHive()})
    EXPECT_EQ(testkit::AllHiveFaults(hive), QString()) << hive.toStdString();
}

// A SYSTEM change is backed up under CurrentControlSet, as the registry editor imports it on the
// running Windows. Merged back offline with CurrentControlSet taken as the set the hive's
// Select\Current names (here 2, with an older set 1 beside it), the hive is as before.
TEST_F(PrivacyPage, ABackupOfASystemChangeMergesBackIntoTheCurrentControlSet) {
  const QString tool = QStandardPaths::findExecutable(QStringLiteral("hivexregedit"));
  ASSERT_FALSE(tool.isEmpty());
  Start(WindowsRelease::Win10, 2);
  ASSERT_EQ(testtools::CurrentControlSetOf(machine_->system()), QStringLiteral("ControlSet002"));
  TForm_KDWin10& page = Page();
  ASSERT_TRUE(win::RegFlushAll());
  const testtools::HiveCopies before{machine_->software(), machine_->system(), machine_->userHive(),
                                     machine_->root() + QStringLiteral("/before")};
  ASSERT_TRUE(QDir().mkpath(before.folder));
  ASSERT_TRUE(before.take());

  // Remote Desktop on the Shares sheet: fDenyTSConnections of the current control set.
  Click(page.Tile(11));
  ASSERT_FALSE(page.CheckBoxOf(57)->isChecked());
  Click(page.CheckBoxOf(57));
  {
    TScriptedBoxes boxes;
    boxes.Answer(TForm_YesNo::kOk);
    Click(page.ToskButton_Apply);
    ASSERT_EQ(boxes.Shown().size(), 1u);
    EXPECT_EQ(boxes.Shown()[0].text, MESSAGEHTML_REBOOT_NEEDED_V2);
  }
  ASSERT_TRUE(win::RegFlushAll());
  EXPECT_EQ(ChangedKeys(tool, machine_->system(), before.folder + QStringLiteral("/SYSTEM")),
            std::set<QString>{QStringLiteral("Terminal Server")});
  const QString changed = testtools::HiveDifferences(tool, machine_->system(), before.folder + QStringLiteral("/SYSTEM"));
  EXPECT_TRUE(changed.contains(QLatin1String("\\ControlSet002\\Control\\Terminal Server]"))) << changed.toStdString();
  const QStringList pair = BackupFiles();
  ASSERT_EQ(pair.size(), 2);
  const QByteArray reg = ReadAll(Backups() + u'/' + pair[1]);
  const QString text = QString(reinterpret_cast<const QChar*>(reg.constData()), reg.size() / 2);
  EXPECT_TRUE(text.contains(QStringLiteral("[HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Control\\Terminal Server]\r\n"
                                           "\"fDenyTSConnections\"=dword:00000001\r\n")))
      << text.toStdString();
  EXPECT_EQ(MergedBack(tool, before, pair[1]), QString());
}

// The bottom buttons are back before the box that closes an action shows (apply, preset).
TEST_F(PrivacyPage, TheButtonsAreBackBeforeTheClosingBox) {
  Start();
  TForm_KDWin10& page = Page();
  struct Seen {
    QString text;
    bool buttons;
  };
  std::vector<Seen> seen;
  SetBoxDriver([&](TForm_YesNo& box) {
    bool all = true;
    for (TToskButton2* b : {page.ToskButton_Apply, page.ToskButton_Refresh, page.ToskButton_SetToSecureSettings,
                            page.ToskButton_SetToDefaults})
      all = all && b->isEnabled();
    seen.push_back({box.HTMLabel1->HTMLText(), all});
    if (box.Button_Ja->isVisibleTo(&box))
      box.Button_Ja->Click();
    else
      box.Button_Ok->Click();
  });
  page.CheckBoxOf(9)->setChecked(!page.CheckBoxOf(9)->isChecked());
  Click(page.ToskButton_Apply);   // the reboot hint
  Click(page.ToskButton_Apply);   // nothing changed
  Click(page.ToskButton_SetToSecureSettings);   // question, its count, the reboot hint
  Click(page.ToskButton_SetToSecureSettings);   // question, nothing to do
  SetBoxDriver(nullptr);
  const std::vector<QString> texts = {MESSAGEHTML_REBOOT_NEEDED_V2, MESSAGEHTML_BACKUP_NIX, MESSAGE_KD_SURETO_AUTO_ZV14,
                                      QString(), MESSAGEHTML_REBOOT_NEEDED_V2, MESSAGE_KD_SURETO_AUTO_ZV14,
                                      MESSAGE_KD_ASSISTENT_DONE_NIX_ZV14};
  ASSERT_EQ(seen.size(), texts.size());
  for (size_t i = 0; i < seen.size(); ++i) {
    if (!texts[i].isEmpty()) {
      EXPECT_EQ(seen[i].text, texts[i]) << i;
    }
    EXPECT_TRUE(seen[i].buttons) << i << ' ' << seen[i].text.toStdString();
  }
}

// A ticked box and the chosen radio button read as such in both skins: their mark stands out
// from the box it is drawn in, and a box that does not apply looks off.
TEST_F(PrivacyPage, TicksAndChosenRadioButtonsStandOutInBothSkins) {
  Start();
  for (const char* skin : {"default", "light"}) {
    SCOPED_TRACE(skin);
    SkinFolder = QStringLiteral(QX_SOURCE_DIR "/skins/") + QLatin1String(skin);
    TForm_KDWin10& page = Page();
    Click(page.Tile(10));   // Services: the radio buttons and boxes
    QCheckBox* box = page.CheckBoxOf(61);
    box->setChecked(true);
    QRadioButton* radio = page.RadioButton_Report(2);
    radio->setChecked(true);
    QTest::qWait(20);
    for (QAbstractButton* b : {static_cast<QAbstractButton*>(box), static_cast<QAbstractButton*>(radio)}) {
      SCOPED_TRACE(b->objectName().toStdString());
      const QPalette& pal = b->palette();
      const auto lightness = [](const QColor& c) { return c.toHsl().lightnessF(); };
      EXPECT_GT(std::abs(lightness(pal.color(QPalette::Active, QPalette::Text)) - lightness(pal.color(QPalette::Active, QPalette::Base))),
                0.6);
      // The drawn indicator holds pixels of the mark's colour, not only of the box.
      const QImage on = b->grab().toImage();
      b->setChecked(false);
      if (b == radio)
        page.RadioButton_Report(1)->setChecked(true);
      const QImage off = b->grab().toImage();
      b->setChecked(true);
      int dark = 0;
      const int side = qMin(on.height(), 24);
      for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x)
          if (qGray(on.pixel(x, y)) < 90 && qGray(off.pixel(x, y)) > 150)
            ++dark;
      EXPECT_GE(dark, 4);
    }
    box->setEnabled(false);
    EXPECT_LT(box->palette().color(QPalette::Disabled, QPalette::WindowText).alphaF(), 0.6);
  }
}

// An action holds the page: a second one, even a click made by code, is refused meanwhile (the
// first time the window turns while the apply runs; its closing box comes after it).
TEST_F(PrivacyPage, ASecondActionWhileOneRunsIsRefused) {
  Start();
  TForm_KDWin10& page = Page();
  page.CheckBoxOf(9)->setChecked(true);
  int boxes = 0, tries = 0;
  SetBoxDriver([&](TForm_YesNo& box) {
    ++boxes;
    box.Button_Ok->Click();
  });
  QTimer::singleShot(0, &page, [&] {
    ++tries;
    EXPECT_TRUE(page.IsBusy());
    page.ToskButton_Apply->Click();
    page.ToskButton_Refresh->Click();
  });
  page.ToskButton_Apply->Click();
  SetBoxDriver(nullptr);
  EXPECT_EQ(tries, 1);
  EXPECT_EQ(boxes, 1);
  EXPECT_EQ(BackupFiles().size(), 2);
  EXPECT_FALSE(page.IsBusy());
}

TEST_F(PrivacyPage, EachReleaseHasItsTilesPlacesAndFirstSheet) {
  struct Case {
    const char* name;
    WindowsRelease release;
    std::vector<int> tiles;   // shown, top to bottom
    const char* first;
    std::uint32_t presetLength;
  };
  const Case cases[] = {
      {"Windows 10", WindowsRelease::Win10, {1, 2, 3, 4, 5, 6, 8, 10, 11, 12, 14, 15, 13}, "TabSheet0", 28},
      {"Windows 11", WindowsRelease::Win11, {1, 2, 3, 4, 5, 6, 8, 10, 11, 12, 14, 15}, "TabSheet0", 25},
      {"Windows 7", WindowsRelease::Win7, {10, 11, 12, 13, 14}, "TabSheet_Services", 19},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Start(c.release);
    TForm_KDWin10& page = Page();
    std::vector<std::pair<int, int>> shown;
    for (TPelgarMouseImage3State* tile : page.Tiles())
      if (tile->isVisible())
        shown.emplace_back(tile->y(), tile->objectName().mid(QStringLiteral("PelgarMouseImage3State").size()).toInt());
    std::sort(shown.begin(), shown.end());
    std::vector<int> order;
    for (size_t i = 0; i < shown.size(); ++i) {
      order.push_back(shown[i].second);
      EXPECT_EQ(shown[i].first, 8 + 40 * int(i));
    }
    EXPECT_EQ(order, c.tiles);
    EXPECT_EQ(page.PageControl1->currentWidget()->objectName(), QLatin1String(c.first));
    EXPECT_EQ(page.LastKnown_MaxCount_Settings, c.presetLength);
    const bool w10 = c.release != WindowsRelease::Win7;
    for (const char* name : {"Label_Other_Small1_QX2", "CheckBox_AdvertisingInfo_HKLM", "CheckBox_Bluetooth_AllowAdvertising",
                             "CheckBox_DisableInventory", "Label_Other_Small2"})
      EXPECT_EQ(page.findChild<QWidget*>(QLatin1String(name))->isVisibleTo(page.Sheet(QStringLiteral("TabSheet_System"))), w10)
          << name;
    EXPECT_TRUE(page.CheckBoxOf(53)->isVisibleTo(page.Sheet(QStringLiteral("TabSheet_System"))));
    TearDown();
  }
}

// No backup, no change: the error names the folder, the hives stay, the buttons come back. A
// hive that refuses writes is named under the sheets, and nothing that writes can be pressed.
TEST_F(PrivacyPage, FailuresChangeNothingAndSaySo) {
  Start();
  const QString data = PrivacyBackupFolders().value(1);
  for (const QString& folder : {Backups(), win::HostPathOf(data)}) {
    ASSERT_TRUE(QDir().mkpath(QFileInfo(folder).absolutePath()));
    QFile plain(folder);
    ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
  }
  TForm_KDWin10& page = Page();
  ASSERT_TRUE(win::RegFlushAll());
  const QByteArray user = ReadAll(machine_->userHive());
  page.CheckBoxOf(9)->setChecked(true);
  {
    TScriptedBoxes boxes;
    boxes.Answer(TForm_YesNo::kOk);
    page.ToskButton_Apply->Click();
    ASSERT_EQ(boxes.Shown().size(), 1u);
    EXPECT_TRUE(boxes.Shown()[0].text.startsWith(QStringLiteral("Error creating backup-file!")));
    EXPECT_TRUE(boxes.Shown()[0].text.contains(data.toHtmlEscaped())) << boxes.Shown()[0].text.toStdString();
  }
  ASSERT_TRUE(win::RegFlushAll());
  EXPECT_EQ(ReadAll(machine_->userHive()), user);
  EXPECT_TRUE(page.ToskButton_Apply->isEnabled() && page.ToskButton_Refresh->isEnabled());
  page_.reset();

  // A SYSTEM hive with changes Windows left in its logs.
  win::RegCloseAll();
  QByteArray image = ReadAll(machine_->system());
  namespace regf = win::reg::regf;
  regf::Put32(image.data() + regf::kBaseSequence2, regf::Get32(image.constData() + regf::kBaseSequence1) + 1);
  regf::SealBaseBlock(image.data());
  {
    QFile out(machine_->system());
    ASSERT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
    out.write(image);
  }
  TForm_KDWin10& dirty = Page();
  EXPECT_TRUE(dirty.HTMLabel_ReadOnly->isVisible());
  EXPECT_TRUE(dirty.HTMLabel_ReadOnly->HTMLText().contains(machine_->system())) << dirty.HTMLabel_ReadOnly->HTMLText().toStdString();
  EXPECT_FALSE(dirty.ToskButton_Apply->isEnabled());
  EXPECT_FALSE(dirty.ToskButton_SetToDefaults->isEnabled());
  EXPECT_FALSE(dirty.ToskButton_SetToSecureSettings->isEnabled());
  EXPECT_TRUE(dirty.ToskButton_Refresh->isEnabled());
}

// The hosts buttons on the demo system's hosts file: block, remove, and the copy put back.
TEST_F(PrivacyPage, HostsButtonsBlockRemoveAndRestore) {
  Start();
  const QString hosts = machine_->root() + QStringLiteral("/Windows/System32/drivers/etc/hosts");
  const QByteArray original = ReadAll(hosts);
  TForm_KDWin10& page = Page();
  const auto states = [&] {
    return std::vector<bool>{page.Button_Telemetry_Hostsfile_Set->isEnabled(),
                             page.Button_Telemetry_Hostsfile_Remove->isEnabled(),
                             page.Button_Telemetry_Hostsfile_Backup->isEnabled()};
  };
  EXPECT_EQ(states(), (std::vector<bool>{true, false, false}));
  {
    TScriptedBoxes boxes;
    boxes.Answer(TForm_YesNo::kOk);
    page.Button_Telemetry_Hostsfile_Set->Click();
    ASSERT_EQ(boxes.Shown().size(), 1u);
    EXPECT_EQ(boxes.Shown()[0].text, MESSAGE_KDWIN10_HOSTS_DONE.toHtmlEscaped());
  }
  EXPECT_TRUE(ReadAll(hosts).contains(HostsBlockBegin.toLatin1()));
  EXPECT_EQ(states(), (std::vector<bool>{false, true, true}));
  {
    TScriptedBoxes boxes;
    boxes.Answer(TForm_YesNo::kYes);
    boxes.Answer(TForm_YesNo::kOk);
    page.Button_Telemetry_Hostsfile_Remove->Click();
    ASSERT_EQ(boxes.Shown().size(), 2u);
    EXPECT_EQ(boxes.Shown()[1].text, MESSAGE_KDWIN10_HOSTS_REVERT_DONE.toHtmlEscaped());
  }
  EXPECT_FALSE(ReadAll(hosts).contains(HostsBlockBegin.toLatin1()));
  EXPECT_EQ(states(), (std::vector<bool>{true, false, true}));
  {
    TScriptedBoxes boxes;
    boxes.Answer(TForm_YesNo::kYes);
    page.Button_Telemetry_Hostsfile_Backup->Click();
    ASSERT_EQ(boxes.Shown().size(), 1u);
  }
  EXPECT_EQ(ReadAll(hosts), original);
  EXPECT_EQ(states(), (std::vector<bool>{true, false, false}));
}

// In German every caption, title and explanation of the page is the German one.
TEST_F(PrivacyPage, EveryTextIsGermanInGerman) {
  Start();
  UI_LanguageName = QStringLiteral("de-de");
  ProjectMessages_Reset();
  LOAD_INTERNAL_ONLY(AppDir + QStringLiteral("/translation"), UI_LanguageName);
  // The shipped German block, read from the file itself.
  QFile file(AppDir + QStringLiteral("/translation/de-de.nlang3"));
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  const QByteArray raw = file.readAll();
  const QString text = QString::fromUtf16(reinterpret_cast<const char16_t*>(raw.constData() + 2), (raw.size() - 2) / 2);
  QMap<QString, QString> german;
  for (const QString& line : text.split(QStringLiteral("\r\n")))
    if (line.startsWith(QLatin1String("Form_KDWin10.")))
      german[line.section(u'=', 0, 0).mid(13)] = line.section(u'=', 1);
  TForm_KDWin10& page = Page();
  int checked = 0;
  for (QWidget* w : page.findChildren<QWidget*>()) {
    if (!w->property("Tag").isValid())
      continue;
    QString shown;
    if (auto* b = qobject_cast<QAbstractButton*>(w))
      shown = b->text();
    else if (auto* l = qobject_cast<QLabel*>(w))
      shown = l->text();
    else if (auto* h = qobject_cast<THTMLabel*>(w))
      shown = h->HTMLText();
    else if (auto* t = qobject_cast<TToskButton2*>(w))
      shown = t->Caption();
    ASSERT_TRUE(german.contains(w->objectName())) << w->objectName().toStdString();
    EXPECT_EQ(shown, german.value(w->objectName())) << w->objectName().toStdString();
    ++checked;
  }
  EXPECT_EQ(checked, german.size());
  EXPECT_EQ(MESSAGE_KDWIN10_NAVI1_ZV15, QStringLiteral("Telemetrie"));
}

}  // namespace
