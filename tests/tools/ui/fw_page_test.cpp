// The file-wiper page on a copy of the demo system, driven as a person would: pickers, drops,
// menus and buttons; the method question and the boxes answered by the test.
#include "tools/ui/FormFW.h"
#include "tools/ui/FormFWAsk.h"

#include "frame/lib/PageReport.h"
#include "frame/lib/ProjectMessages.h"
#include "frame/lib/RunFlags.h"
#include "frame/lib/global.h"
#include "frame/lib/nogui_MultiUser.h"
#include "frame/lib/stripeskins.h"
#include "frame/lib/tosk_REG.h"
#include "frame/lib/tosk_apptools2.h"
#include "frame/lib/ui/FormYesNo.h"
#include "frame/lib/ui/ToskButton2.h"
#include "frame/lib/ui/global_GUI.h"
#include "frame/lib/ui/tosk_BrowseForFolder.h"
#include "platform/inet/browser.h"
#include "platform/ui/vtree_view.h"
#include "platform/win/machine.h"
#include "platform/win/registry.h"
#include "platform/win/winreg.h"
#include "testkit/demo_system.h"
#include "testkit/drive_fixture.h"
#include "testkit/ntfs_mount.h"

#include <QAction>
#include <QLabel>
#include <QRadioButton>
#include <QDir>
#include <QDropEvent>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QMenu>
#include <QMimeData>
#include <QProgressBar>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QUrl>

#include <gtest/gtest.h>

#include <memory>

#include <sys/stat.h>
#include <unistd.h>

namespace {

const QByteArray kMarker("QX-WIPE-MARKER-7f3a:");

QByteArray Marked(qsizetype size) {
  QByteArray b;
  while (b.size() < size)
    b.append(kMarker);
  b.truncate(size);
  return b;
}

bool ImageHolds(const QString& image, const QByteArray& needle) {
  QFile f(image);
  if (!f.open(QIODevice::ReadOnly))
    return true;
  QByteArray carry;
  while (!f.atEnd()) {
    const QByteArray chunk = carry + f.read(1 << 20);
    if (chunk.contains(needle))
      return true;
    carry = chunk.right(needle.size());
  }
  return false;
}

class FWPageTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    pristine_ = new QTemporaryDir;
    QString error;
    ASSERT_TRUE(testkit::BuildDemoSystem(pristine_->path(), {}, &error)) << error.toStdString();
  }
  static void TearDownTestSuite() {
    delete pristine_;
    pristine_ = nullptr;
  }

  void SetUp() override {
    STOP_NOW = false;
    PROGRAM_IS_CLOSING = false;
    ASSERT_TRUE(copy_.isValid() && app_.isValid());
    ASSERT_EQ(QProcess::execute(QStringLiteral("cp"),
                                {QStringLiteral("-a"), pristine_->path() + QStringLiteral("/."), copy_.path()}),
              0);
    win::RegCloseAll();
    win::SetMachine(win::MachineForFolder(copy_.path(), {}, QStringLiteral("Alex")));
    InitAppTools2();
    Reg_Initialize();
    BuildUserList();
    savedSid_ = ConsoleUserSid;
    ConsoleUserSid = testkit::DemoAccounts().first().sid;
    savedAppDir_ = AppDir;
    const QString source = QStringLiteral(QX_SOURCE_DIR);
    for (const char* sub : {"translation", "skins", "data"}) {
      const QString name = QLatin1String(sub);
      QDir().mkpath(app_.path() + QLatin1Char('/') + name);
      for (const QFileInfo& f : QDir(source + QLatin1Char('/') + name).entryInfoList(QDir::Files))
        QFile::copy(f.filePath(), app_.path() + QLatin1Char('/') + name + QLatin1Char('/') + f.fileName());
    }
    AppDir = app_.path();
    SkinFolder = app_.path() + QStringLiteral("/skins");
    UseLanguage(QStringLiteral("en-us"));
    StripeSkinner_CreateInstance();
  }

  void TearDown() override {
    TForm_FW_Ask::Driver = nullptr;
    TForm_FW::FilesDialog = nullptr;
    TForm_FW::SetContextRecycleBin(false);
    Set_FolderPicker({});
    STOP_NOW = false;
    AppDir = savedAppDir_;
    ConsoleUserSid = savedSid_;
    ProjectMessages_Reset();
    win::RegCloseAll();
    win::SetMachine({});
  }

  void UseLanguage(const QString& name) {
    UI_LanguageName = name;
    ProjectMessages_Reset();
    LOAD_INTERNAL_ONLY(app_.path() + QStringLiteral("/translation"), UI_LanguageName);
  }

  QString Host(const QString& rel) const { return copy_.path() + QLatin1Char('/') + rel; }
  QString Put(const QString& rel, const QByteArray& data) {
    EXPECT_TRUE(testkit::PutFile(Host(rel), data));
    return Host(rel);
  }
  QString Bin() const { return Host(QStringLiteral("$Recycle.Bin/") + testkit::DemoAccounts().first().sid); }
  // The demo's second account has deleted files of its own; the bin is every account's, so a
  // test of an empty bin empties that one first.
  void EmptyOtherAccountsBins() const {
    for (const auto& a : testkit::DemoAccounts())
      if (a.sid != testkit::DemoAccounts().first().sid)
        QDir(Host(QStringLiteral("$Recycle.Bin/") + a.sid)).removeRecursively();
  }
  QStringList BinFiles() const {
    return QDir(Bin()).entryList(QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
  }

  std::unique_ptr<TForm_FW> Page() {
    auto page = std::make_unique<TForm_FW>();
    page->resize(900, 560);
    page->show();
    page->onShow();
    return page;
  }
  // The method question answered with a radio and Yes, or No (radio -1).
  static void AnswerMethod(int radio) {
    TForm_FW_Ask::Driver = [radio](TForm_FW_Ask& ask) {
      if (radio < 0) {
        ask.Button_No->Click();
        return;
      }
      ask.RadioButton_Method[std::size_t(radio)]->setChecked(true);
      ask.Button_Yes->Click();
    };
  }
  static void Drop(QWidget* on, const QStringList& hostPaths) {
    auto* mime = new QMimeData;
    QList<QUrl> urls;
    for (const QString& p : hostPaths)
      urls << QUrl::fromLocalFile(p);
    mime->setUrls(urls);
    QDragEnterEvent enter(QPoint(20, 20), Qt::CopyAction, mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(on, &enter);
    QDropEvent drop(QPointF(20, 20), Qt::CopyAction, mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(on, &drop);
    delete mime;
  }
  static int StoredMethod() { return Reg_ReadInteger(HKEY_CURRENT_USER, kOptionsKey, QStringLiteral("FW_Method")); }
  static int Rows(TForm_FW& page) { return page.VirtualDrawTree_FW->Store().RootNodeCount(); }

  inline static QTemporaryDir* pristine_ = nullptr;
  QTemporaryDir copy_;
  QTemporaryDir app_;
  QString savedAppDir_, savedSid_;
};

// A person adds a folder and a file through the pickers, drops two files, adds the bin (and,
// where ntfs-3g mounts, the free space of a small NTFS drive D:), wipes with DoD: what was
// chosen is gone, nothing else is, the method is stored, the box says how many, the list is
// empty, and the protocol holds what was wiped with every outside text escaped.
TEST_F(FWPageTest, WipesWhatAPersonChoseAndWritesTheProtocol) {
  testkit::NtfsMount volume(16);
  if (volume.ok()) {
    win::MachineSettings m = win::Machine();
    m.drives.append(win::DriveMapping{QLatin1Char('D'), volume.root(), volume.image(), {}, {}, {}});
    win::SetMachine(m);
    ASSERT_TRUE(testkit::PutFile(volume.root() + QStringLiteral("/old.bin"), Marked(512 * 1024)));
    ::sync();
    ASSERT_TRUE(QFile::remove(volume.root() + QStringLiteral("/old.bin")));
  }
  const QString folder = Host(QStringLiteral("Users/Alex/Documents/Secret"));
  Put(QStringLiteral("Users/Alex/Documents/Secret/a.txt"), Marked(5000));
  Put(QStringLiteral("Users/Alex/Documents/Secret/sub/b.bin"), Marked(300000));
  Put(QStringLiteral("Users/Alex/Documents/Secret/.cache/c.tmp"), Marked(2000));   // a dot folder goes too
  const QString plan = Put(QStringLiteral("Users/Alex/Desktop/R&D's plan.txt"), Marked(700));
  const QString keep = Put(QStringLiteral("Users/Alex/Desktop/keep.txt"), "not chosen");
  const QString drop1 = Put(QStringLiteral("Users/Alex/Downloads/one.txt"), Marked(100));
  const QString drop2 = Put(QStringLiteral("Users/Alex/Downloads/two.txt"), Marked(100));
  EmptyOtherAccountsBins();
  testkit::FillRecycleBin(copy_.path(), testkit::DemoAccounts().first().sid,
                          {{QStringLiteral("C:\\Users\\Alex\\Desktop\\old.txt"), Marked(900)}});
  ASSERT_EQ(BinFiles().size(), 2);

  TScriptedBoxes boxes;
  auto page = Page();
  EXPECT_TRUE(page->Panel_Nothing->isVisible());
  EXPECT_FALSE(page->ToskButton_Start->isEnabled());
  Set_FolderPicker([&](const FolderPickerRequest&) { return folder; });
  TForm_FW::FilesDialog = [&](const QString&) { return QStringList{plan}; };
  page->MenuItem_AddFolder->trigger();
  page->MenuItem_AddFiles->trigger();
  Drop(page.get(), {drop1, drop2});
  page->MenuItem_AddRecycleBin->trigger();
  if (volume.ok()) {
    page->Rebuild_FreeSpaceMenu();
    QAction* d = page->PopupMenu_FreeSpace->findChild<QAction*>(QStringLiteral("MenuItem_FreeSpace_D"));
    ASSERT_NE(d, nullptr);
    d->trigger();
  }
  EXPECT_EQ(Rows(*page), volume.ok() ? 6 : 5);
  EXPECT_FALSE(page->Panel_Nothing->isVisible());
  EXPECT_TRUE(page->ToskButton_Start->isEnabled());

  AnswerMethod(2);
  boxes.Answer(TForm_YesNo::kOk);
  QTest::mouseClick(page->ToskButton_Start, Qt::LeftButton);

  for (const QString& gone : {plan, drop1, drop2, folder + QStringLiteral("/a.txt"), folder + QStringLiteral("/sub/b.bin"),
                              folder + QStringLiteral("/.cache/c.tmp")})
    EXPECT_FALSE(QFileInfo::exists(gone)) << gone.toStdString();
  EXPECT_FALSE(QFileInfo::exists(folder));
  EXPECT_EQ(testkit::FileBytes(keep), QByteArray("not chosen"));
  EXPECT_EQ(BinFiles(), QStringList());
  EXPECT_EQ(StoredMethod(), 3);
  ASSERT_EQ(boxes.Shown().size(), 1u);
  EXPECT_EQ(boxes.Shown()[0].text, FormatMessageHtml(MESSAGE_FW_RESULT_ALLDONE, {QStringLiteral("8")}));
  EXPECT_EQ(Rows(*page), 0);
  EXPECT_TRUE(page->Panel_Nothing->isVisible());
  EXPECT_TRUE(page->ToskButton_Protocol->isEnabled());
  EXPECT_TRUE(page->Protocol_Errors.isEmpty());
  if (volume.ok()) {
    EXPECT_EQ(QDir(volume.root()).entryList(QDir::Files).filter(QStringLiteral("crappydata")), QStringList());
    ASSERT_TRUE(volume.Unmount());
    EXPECT_FALSE(ImageHolds(volume.image(), kMarker));
  }

  // The protocol over the fixture template, with a fixed duration and date.
  page->Protocol_Duration_ms = 83000;
  page->Protocol_Others.removeAll(page->Protocol_Others.value(1));   // the free-space row, when there was one
  const QString html = page->ProtocolHtml(QStringLiteral(QX_SOURCE_DIR "/tests/tools/ui/data/fw_template.html"),
                                          QStringLiteral("16.12.2026 14:00:00"), QStringLiteral("<b>x</b>"));
  QFile golden(QStringLiteral(QX_SOURCE_DIR "/tests/tools/ui/data/fw_protocol.golden.html"));
  if (qEnvironmentVariableIsSet("QX_WRITE_GOLDEN") && golden.open(QIODevice::WriteOnly))
    golden.write(html.toUtf8());
  golden.close();
  ASSERT_TRUE(golden.open(QIODevice::ReadOnly));
  EXPECT_EQ(html.toUtf8(), golden.readAll());
  EXPECT_TRUE(html.contains(QStringLiteral("R&amp;D&#39;s plan.txt")) || html.contains(QStringLiteral("R&amp;D&#x27;s plan.txt")));
  EXPECT_TRUE(html.contains(QStringLiteral("&lt;b&gt;x&lt;/b&gt;")));
  EXPECT_TRUE(html.contains(HtmlEscape(FormatMessageText(MESSAGE_FW_PROTOCOL_DOTFOLDERS, {QStringLiteral("1")}))));
}

// No on the question: nothing stored, nothing wiped, the list as it was, no box.
TEST_F(FWPageTest, CancelChangesNothing) {
  const QString file = Put(QStringLiteral("Users/Alex/Desktop/a.txt"), "still here");
  auto page = Page();
  TForm_FW::FilesDialog = [&](const QString&) { return QStringList{file}; };
  page->MenuItem_AddFiles->trigger();
  TScriptedBoxes boxes;
  AnswerMethod(-1);
  page->ToskButton_Start->Click();
  EXPECT_EQ(testkit::FileBytes(file), QByteArray("still here"));
  EXPECT_EQ(StoredMethod(), 0);
  EXPECT_EQ(Rows(*page), 1);
  EXPECT_TRUE(boxes.Shown().empty());
  EXPECT_FALSE(page->ToskButton_Protocol->isEnabled());
}

// Stored values check their radio; Yes stores the radio's value and hands the engine its method.
TEST_F(FWPageTest, MethodTableBothWays) {
  struct Row {
    int radio, engine, passes, stored;
  };
  for (const Row r : {Row{0, 1, 1, 1}, Row{1, 0, 3, 2}, Row{2, 2, 7, 3}, Row{3, 3, 35, 4}}) {
    SCOPED_TRACE(r.radio);
    const TFWMethod m = FW_MethodOfRadio(r.radio);
    EXPECT_EQ(m.Engine, r.engine);
    EXPECT_EQ(m.Passes, r.passes);
    EXPECT_EQ(int(WipePasses(m.Engine, false).size()), r.passes);
    EXPECT_EQ(m.Stored, r.stored);
    EXPECT_EQ(FW_RadioOfStored(r.stored), r.radio);
    // Through the dialog: the stored value preselects, Yes keeps it.
    const DWORD v = DWORD(r.stored);
    ASSERT_TRUE(Reg_WriteValue(HKEY_CURRENT_USER, kOptionsKey, QStringLiteral("FW_Method"), &v, sizeof v, REG_DWORD));
    int seen = -2;
    TForm_FW_Ask::Driver = [&seen](TForm_FW_Ask& ask) {
      seen = ask.CheckedRadio();
      ask.Button_Yes->Click();
    };
    int engine = -1;
    QString caption;
    ASSERT_TRUE(FW_AskMethod(nullptr, false, engine, caption));
    EXPECT_EQ(seen, r.radio);
    EXPECT_EQ(engine, r.engine);
    EXPECT_EQ(caption, FW_MethodCaption(r.radio));
    EXPECT_EQ(StoredMethod(), r.stored);
  }
  for (const int other : {0, 5, -1, 99})
    EXPECT_EQ(FW_RadioOfStored(other), 2) << other;
  EXPECT_EQ(FW_MethodOfRadio(-1).Stored, 3);
}

TEST_F(FWPageTest, ResultBoxChoice) {
  struct Row {
    bool stopped;
    std::uint32_t errors, deleted;
    TFWResultBox box;
  };
  for (const Row r : {Row{true, 0, 0, TFWResultBox::Abort}, Row{true, 2, 5, TFWResultBox::Abort},
                      Row{false, 1, 5, TFWResultBox::Errors}, Row{false, 1, 0, TFWResultBox::Errors},
                      Row{false, 0, 3, TFWResultBox::AllDone}, Row{false, 0, 0, TFWResultBox::None}})
    EXPECT_EQ(FW_ResultBox(r.stopped, r.errors, r.deleted), r.box) << r.stopped << r.errors << r.deleted;
}

// Total hours past a day; percent with the locale's decimal sign.
TEST_F(FWPageTest, TimeAndPercentDisplay) {
  EXPECT_EQ(FW_FormatClock(0), QStringLiteral("00:00:00"));
  EXPECT_EQ(FW_FormatClock(30 * 3600 + 4 * 60 + 10), QStringLiteral("30:04:10"));
  EXPECT_EQ(FW_FormatClock(123 * 3600 + 59), QStringLiteral("123:00:59"));
  EXPECT_EQ(FW_RemainingSeconds(0, 100, 5000), -1);
  EXPECT_EQ(FW_RemainingSeconds(25, 100, 10000), 30);
  const QLocale saved;
  QLocale::setDefault(QLocale(QLocale::German));
  EXPECT_EQ(FW_FormatPercent(1, 3), QStringLiteral("33,33%"));
  QLocale::setDefault(QLocale(QLocale::English));
  EXPECT_EQ(FW_FormatPercent(1, 3), QStringLiteral("33.33%"));
  EXPECT_EQ(FW_FormatPercent(3, 3), QStringLiteral("100.00%"));
  QLocale::setDefault(saved);
}

// The submenu lists the fixed and removable drives; one already listed is disabled.
TEST_F(FWPageTest, FreeSpaceSubmenuPerDrive) {
  testkit::TempDrive stick;
  win::MachineSettings m = win::MachineForFolder(copy_.path(), {}, QStringLiteral("Alex"));
  m.drives.append(win::DriveMapping{QLatin1Char('E'), stick.root(), {}, {}, {}, {}});
  win::SetMachine(m);
  auto page = Page();
  page->Rebuild_FreeSpaceMenu();
  auto item = [&](char l) {
    return page->PopupMenu_FreeSpace->findChild<QAction*>(QStringLiteral("MenuItem_FreeSpace_%1").arg(QLatin1Char(l)));
  };
  ASSERT_NE(item('C'), nullptr);
  EXPECT_EQ(item('C')->text(), MESSAGE_FW_FREEDISKSPACE_DISPLAYTEXT + QStringLiteral(" C:\\"));
  EXPECT_EQ(item('A'), nullptr);
  EXPECT_EQ(item('Q'), nullptr);
  EXPECT_TRUE(item('C')->isEnabled());
  // The Windows drive: the box first, then the row; the rebuilt menu disables it.
  TScriptedBoxes boxes;
  boxes.Answer(TForm_YesNo::kOk);
  item('C')->trigger();
  ASSERT_EQ(boxes.Shown().size(), 1u);
  EXPECT_EQ(boxes.Shown()[0].text, MESSAGEHTML_FW_INFO_WIPEFREESPACE_WINDRV);
  EXPECT_EQ(Rows(*page), 1);
  page->Rebuild_FreeSpaceMenu();
  EXPECT_FALSE(item('C')->isEnabled());
}

// Started from the bin's context menu: an empty bin says so and wipes nothing; a filled one is
// wiped after the method question.
TEST_F(FWPageTest, ContextRecycleBinSwitch) {
  EmptyOtherAccountsBins();
  for (const bool filled : {false, true}) {
    SCOPED_TRACE(filled);
    if (filled)
      testkit::FillRecycleBin(copy_.path(), testkit::DemoAccounts().first().sid,
                              {{QStringLiteral("C:\\Users\\Alex\\x.doc"), "x"}, {QStringLiteral("C:\\y"), "y"}});
    TScriptedBoxes boxes;
    boxes.Answer(TForm_YesNo::kOk);
    bool asked = false;
    TForm_FW_Ask::Driver = [&asked](TForm_FW_Ask& ask) {
      asked = true;
      ask.Button_Yes->Click();
    };
    TForm_FW::SetContextRecycleBin(true);
    auto page = Page();
    // The timer starts the wipe after the show; its end box comes when it is done.
    QElapsedTimer waited;
    waited.start();
    while (boxes.Shown().empty() && waited.elapsed() < 60000)
      QTest::qWait(20);
    EXPECT_EQ(asked, filled);
    ASSERT_EQ(boxes.Shown().size(), 1u);
    EXPECT_EQ(boxes.Shown()[0].text, filled ? FormatMessageHtml(MESSAGE_FW_RESULT_ALLDONE, {QStringLiteral("4")})
                                            : MESSAGE_FW_RECYLEBIN_EMPTY);
    EXPECT_EQ(BinFiles(), QStringList());
    EXPECT_EQ(Rows(*page), 0);
  }
}

// While a wipe runs, a drop and the Delete key change nothing; refused drops name the path.
TEST_F(FWPageTest, DropAndDeleteKeyDuringAWipeAreIgnored) {
  const QString big = Put(QStringLiteral("Users/Alex/big.bin"), Marked(24 << 20));
  const QString other = Put(QStringLiteral("Users/Alex/other.txt"), "other");
  const QString late = Put(QStringLiteral("Users/Alex/late.txt"), "late");
  auto page = Page();
  TForm_FW::FilesDialog = [&](const QString&) { return QStringList{big, other}; };
  page->MenuItem_AddFiles->trigger();
  page->VirtualDrawTree_FW->Store().SetSelected(page->VirtualDrawTree_FW->Store().GetFirst(), true);
  int rowsDuring = -1;
  bool wipingSeen = false;
  QTimer poke;
  poke.setInterval(0);
  QObject::connect(&poke, &QTimer::timeout, [&] {
    if (!page->Wiping() || wipingSeen)
      return;
    wipingSeen = true;
    Drop(page.get(), {late});
    QTest::keyClick(page.get(), Qt::Key_Delete);
    page->ToskButton_Clear->Click();
    page->ToskButton_Start->Click();
    rowsDuring = Rows(*page);
  });
  poke.start();
  TScriptedBoxes boxes;
  boxes.Answer(TForm_YesNo::kOk);
  AnswerMethod(0);
  page->ToskButton_Start->Click();
  poke.stop();
  ASSERT_TRUE(wipingSeen);
  EXPECT_EQ(rowsDuring, 2);
  EXPECT_FALSE(QFileInfo::exists(big));
  EXPECT_FALSE(QFileInfo::exists(other));
  EXPECT_EQ(testkit::FileBytes(late), QByteArray("late"));
  EXPECT_EQ(Rows(*page), 0);
  EXPECT_EQ(boxes.Shown().size(), 1u);

  // Outside every drive: refused with a box naming it, never listed.
  QTemporaryDir outside;
  const QString stray = outside.path() + QStringLiteral("/stray.txt");
  ASSERT_TRUE(testkit::PutFile(stray, "x"));
  TScriptedBoxes refused;
  refused.Answer(TForm_YesNo::kOk);
  Drop(page.get(), {stray});
  EXPECT_EQ(Rows(*page), 0);
  ASSERT_EQ(refused.Shown().size(), 1u);
  EXPECT_TRUE(refused.Shown()[0].text.contains(HtmlEscape(stray)));
}

// Stop during a wipe: the box says so, and the rows not wiped completely (here a free-space row)
// stay listed.
TEST_F(FWPageTest, StopKeepsWhatWasNotWipedCompletely) {
  auto page = Page();
  page->FW->DriveFreeSpace = [](QChar, std::int64_t& f, std::int64_t& t) {
    f = 48 << 20;
    t = 100 << 20;
    return true;
  };
  TScriptedBoxes boxes;
  boxes.Answer(TForm_YesNo::kOk);   // the Windows drive's note
  boxes.Answer(TForm_YesNo::kOk);   // the result
  page->AddFreeSpace(QLatin1Char('C'));
  ASSERT_EQ(Rows(*page), 1);
  QTimer poke;
  poke.setInterval(0);
  QObject::connect(&poke, &QTimer::timeout, [&] {
    if (page->Wiping() && page->ProgressBar_FW->value() > 0)
      page->ToskButton_Stop->Click();
  });
  poke.start();
  AnswerMethod(3);
  page->ToskButton_Start->Click();
  poke.stop();
  EXPECT_EQ(Rows(*page), 1);
  ASSERT_EQ(boxes.Shown().size(), 2u);
  EXPECT_TRUE(boxes.Shown()[1].text.startsWith(MESSAGE_FW_RESULT_ABORT.left(8))) << boxes.Shown()[1].text.toStdString();
  EXPECT_EQ(QDir(copy_.path()).entryList(QDir::Files).filter(QStringLiteral("crappydata")), QStringList());
}

// A row whose file cannot be wiped stays, the result box counts it and the protocol gives the
// reason in the language in use.
TEST_F(FWPageTest, ErrorsStayListedAndAreReported) {
  const QString a = Put(QStringLiteral("Users/Alex/a.txt"), "a");
  const QString linked = Put(QStringLiteral("Users/Alex/linked.txt"), "linked");
  ASSERT_EQ(::link(QFile::encodeName(linked).constData(),
                   QFile::encodeName(Host(QStringLiteral("Users/Alex/second-name.txt"))).constData()),
            0);
  UseLanguage(QStringLiteral("de-de"));
  auto page = Page();
  TForm_FW::FilesDialog = [&](const QString&) { return QStringList{a, linked}; };
  page->MenuItem_AddFiles->trigger();
  TScriptedBoxes boxes;
  boxes.Answer(TForm_YesNo::kOk);
  AnswerMethod(0);
  page->ToskButton_Start->Click();
  EXPECT_FALSE(QFileInfo::exists(a));
  EXPECT_EQ(Rows(*page), 1);
  ASSERT_EQ(boxes.Shown().size(), 1u);
  EXPECT_EQ(boxes.Shown()[0].text,
            FormatMessageHtml(MESSAGE_FW_RESULT_ERRORS, {QStringLiteral("1"), QStringLiteral("1")}));
  ASSERT_FALSE(page->Protocol_Errors.isEmpty());
  const QString html = page->ProtocolHtml(QStringLiteral(QX_SOURCE_DIR "/tests/tools/ui/data/fw_template.html"),
                                          QStringLiteral("x"), QStringLiteral("y"));
  EXPECT_TRUE(html.contains(HtmlEscape(MESSAGE_FW_ERROR_HARDLINK))) << html.toStdString();
  EXPECT_TRUE(html.contains(QStringLiteral("Nicht gelöscht")));
}

// Two wipes in a row: the second protocol holds the second wipe only (no files, folders, free
// space or failures of the first), and the one protocol file, readable by its owner only, is
// replaced rather than joined by another.
TEST_F(FWPageTest, EachWipeHasItsOwnProtocolInOneFile) {
  QTemporaryDir home;
  ASSERT_TRUE(home.isValid() && QDir().mkpath(home.path() + QStringLiteral("/Documents")));
  const QByteArray savedHome = qgetenv("HOME"), savedConfig = qgetenv("XDG_CONFIG_HOME");
  qputenv("HOME", QFile::encodeName(home.path()));
  qputenv("XDG_CONFIG_HOME", QFile::encodeName(home.path() + QStringLiteral("/.config")));
  QStringList opened;
  inet::SetFileOpener([&opened](const QString& file, QString*) {
    opened << file;
    return true;
  });
  const QString folder = ReportPlace().Folder;
  ASSERT_FALSE(folder.isEmpty());

  const QString secret = Host(QStringLiteral("Users/Alex/Documents/Secret"));
  Put(QStringLiteral("Users/Alex/Documents/Secret/a.txt"), Marked(3000));
  const QString first = Put(QStringLiteral("Users/Alex/first.txt"), Marked(200));
  const QString linked = Put(QStringLiteral("Users/Alex/linked.txt"), "linked");
  ASSERT_EQ(::link(QFile::encodeName(linked).constData(),
                   QFile::encodeName(Host(QStringLiteral("Users/Alex/other-name.txt"))).constData()),
            0);
  const QString second = Put(QStringLiteral("Users/Alex/second.txt"), Marked(100));
  auto page = Page();
  page->FW->DriveFreeSpace = [](QChar, std::int64_t& f, std::int64_t& t) {
    f = 1 << 20;
    t = 100 << 20;
    return true;
  };
  TScriptedBoxes boxes;
  for (int i = 0; i < 6; ++i)
    boxes.Answer(TForm_YesNo::kOk);
  Set_FolderPicker([&](const FolderPickerRequest&) { return secret; });
  page->MenuItem_AddFolder->trigger();
  TForm_FW::FilesDialog = [&](const QString&) { return QStringList{first, linked}; };
  page->MenuItem_AddFiles->trigger();
  page->AddFreeSpace(QLatin1Char('C'));   // the Windows drive's note
  ASSERT_EQ(Rows(*page), 4);
  AnswerMethod(2);
  page->ToskButton_Start->Click();
  ASSERT_EQ(Rows(*page), 1);   // the linked file is not wiped
  EXPECT_EQ(page->Protocol_Files.size(), 2);
  EXPECT_EQ(page->Protocol_Folders.size(), 1);
  EXPECT_EQ(page->Protocol_Others.size(), 1);
  EXPECT_EQ(page->Protocol_Errors.size(), 1);
  page->ToskButton_Protocol->Click();
  ASSERT_EQ(opened.size(), 1);
  EXPECT_EQ(opened[0], folder + QLatin1Char('/') + TForm_FW::ProtocolFileName());
  EXPECT_TRUE(testkit::FileBytes(opened[0]).contains("first.txt"));

  page->VirtualDrawTree_FW->Store().SetSelected(page->VirtualDrawTree_FW->Store().GetFirst(), true);
  page->ToskButton_Remove->Click();
  TForm_FW::FilesDialog = [&](const QString&) { return QStringList{second}; };
  page->MenuItem_AddFiles->trigger();
  AnswerMethod(0);
  page->ToskButton_Start->Click();
  EXPECT_FALSE(QFileInfo::exists(second));
  EXPECT_EQ(page->Protocol_Files, QStringList{QStringLiteral("C:\\Users\\Alex\\second.txt")});
  EXPECT_TRUE(page->Protocol_Folders.isEmpty());
  EXPECT_TRUE(page->Protocol_Others.isEmpty());
  EXPECT_TRUE(page->Protocol_Errors.isEmpty());
  EXPECT_EQ(page->Protocol_Methode, MESSAGE_FW_SUREDIALOG_METHOD0);
  page->ToskButton_Protocol->Click();
  ASSERT_EQ(opened.size(), 2);
  EXPECT_EQ(opened[1], opened[0]);
  const QByteArray html = testkit::FileBytes(opened[1]);
  EXPECT_TRUE(html.contains("second.txt"));
  for (const QString& old : {QStringLiteral("first.txt"), QStringLiteral("Secret"), MESSAGE_FW_FREEDISKSPACE_DISPLAYTEXT,
                             MESSAGE_FW_PROTOCOL_TABLE_ERRORS, MESSAGE_FW_PROTOCOL_TABLE_FOLDERS})
    EXPECT_FALSE(html.contains(HtmlEscape(old).toUtf8())) << old.toStdString();
  struct stat st {};
  ASSERT_EQ(::stat(QFile::encodeName(opened[1]).constData(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden), QStringList{TForm_FW::ProtocolFileName()});
  EXPECT_EQ(boxes.Shown().size(), 3u);   // the note and the two results

  inet::SetFileOpener(nullptr);
  qputenv("HOME", savedHome);
  if (savedConfig.isNull())
    qunsetenv("XDG_CONFIG_HOME");
  else
    qputenv("XDG_CONFIG_HOME", savedConfig);
}

// "Add the Recycle Bin": an empty bin says so and adds nothing; a filled one is a row that
// wipes the bin's files.
TEST_F(FWPageTest, RecycleBinEmptyOrFilled) {
  EmptyOtherAccountsBins();
  for (const bool filled : {false, true}) {
    SCOPED_TRACE(filled);
    if (filled)
      testkit::FillRecycleBin(copy_.path(), testkit::DemoAccounts().first().sid,
                              {{QStringLiteral("C:\\Users\\Alex\\x.doc"), "x"}, {QStringLiteral("C:\\y"), "y"}});
    auto page = Page();
    TScriptedBoxes boxes;
    boxes.Answer(TForm_YesNo::kOk);
    page->MenuItem_AddRecycleBin->trigger();
    EXPECT_EQ(Rows(*page), filled ? 1 : 0);
    EXPECT_EQ(page->ToskButton_Start->isEnabled(), filled);
    ASSERT_EQ(boxes.Shown().size(), filled ? 0u : 1u);
    if (!filled) {
      EXPECT_EQ(boxes.Shown()[0].text, MESSAGE_FW_RECYLEBIN_EMPTY);
      continue;
    }
    AnswerMethod(0);
    page->ToskButton_Start->Click();
    EXPECT_EQ(BinFiles(), QStringList());
    EXPECT_EQ(Rows(*page), 0);
    ASSERT_EQ(boxes.Shown().size(), 1u);
    EXPECT_EQ(boxes.Shown()[0].text, FormatMessageHtml(MESSAGE_FW_RESULT_ALLDONE, {QStringLiteral("4")}));
  }
}

// The method question names the page and asks the question of the translation.
TEST_F(FWPageTest, MethodQuestionCaptionAndHeading) {
  UseLanguage(QStringLiteral("de-de"));
  TForm_FW_Ask ask;
  EXPECT_EQ(ask.windowTitle(), MESSAGE_MODULNAME_FW);
  EXPECT_FALSE(MESSAGEHTML_DF_ASKER_SURETODELETE_OBEN.isEmpty());
  EXPECT_EQ(ask.Label_Header->text(), MESSAGEHTML_DF_ASKER_SURETODELETE_OBEN);
}

// Counts read as sentences in both languages, one and more.
TEST_F(FWPageTest, CountSentences) {
  struct Row {
    const char* language;
    const QString* message;   // nullptr: the duration
    QStringList values;
    const char* text;
  };
  const Row rows[] = {
      {"en-us", &MESSAGE_FW_RESULT_ALLDONE, {"1"}, "1 file was wiped."},
      {"en-us", &MESSAGE_FW_RESULT_ALLDONE, {"2"}, "2 files were wiped."},
      {"en-us", &MESSAGE_FW_RESULT_ALLDONE, {"11"}, "11 files were wiped."},
      {"en-us", &MESSAGE_FW_RESULT_ABORT, {"1", "1"}, "Stopped. 1 file was wiped, 1 error occurred."},
      {"en-us", &MESSAGE_FW_RESULT_ABORT, {"0", "3"}, "Stopped. 0 files were wiped, 3 errors occurred."},
      {"en-us", &MESSAGE_FW_RESULT_ERRORS, {"1", "2"}, "1 file was wiped; 2 could not be wiped."},
      {"en-us", &MESSAGEHTML_FW_STATUS_WIPE_DELETECRAPPYFILES, {"1"}, "<b>Removing 1 fill file...</b>"},
      {"en-us", &MESSAGE_FW_PROTOCOL_LEFTOVERS, {"1"}, "1 fill file left by an earlier wipe that was broken off was removed."},
      {"en-us", &MESSAGE_FW_PROTOCOL_LEFTOVERS, {"5"}, "5 fill files left by an earlier wipe that was broken off were removed."},
      {"en-us", nullptr, {"1000"}, "1 second"},
      {"en-us", nullptr, {"0"}, "1 second"},
      {"en-us", nullptr, {"2500"}, "2 seconds"},
      {"de-de", &MESSAGE_FW_RESULT_ALLDONE, {"1"}, "1 Datei wurde sicher gelöscht."},
      {"de-de", &MESSAGE_FW_RESULT_ALLDONE, {"3"}, "3 Dateien wurden sicher gelöscht."},
      {"de-de", &MESSAGE_FW_RESULT_ABORT, {"1", "1"}, "Abgebrochen. 1 Datei wurde gelöscht, 1 Fehler ist aufgetreten."},
      {"de-de", &MESSAGE_FW_RESULT_ABORT, {"2", "0"}, "Abgebrochen. 2 Dateien wurden gelöscht, 0 Fehler sind aufgetreten."},
      {"de-de", &MESSAGE_FW_RESULT_ERRORS, {"1", "1"}, "1 Datei wurde sicher gelöscht; 1 konnte nicht gelöscht werden."},
      {"de-de", &MESSAGE_FW_RESULT_ERRORS, {"4", "2"}, "4 Dateien wurden sicher gelöscht; 2 konnten nicht gelöscht werden."},
      {"de-de", &MESSAGEHTML_FW_STATUS_WIPE_DELETECRAPPYFILES, {"1"}, "<b>1 Fülldatei wird entfernt...</b>"},
      {"de-de", &MESSAGE_FW_PROTOCOL_LEFTOVERS, {"2"}, "2 Fülldateien eines früher abgebrochenen Löschvorgangs wurden entfernt."},
      {"de-de", nullptr, {"1999"}, "1 Sekunde"},
      {"de-de", nullptr, {"59000"}, "59 Sekunden"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(std::string(r.language) + " " + r.values.join(QLatin1Char(',')).toStdString());
    UseLanguage(QString::fromLatin1(r.language));
    const QString text = r.message ? FormatMessageHtml(*r.message, r.values) : FormatDuration(r.values[0].toLongLong());
    EXPECT_EQ(text, QString::fromUtf8(r.text));
  }
}

// Every account's bin goes with "the Recycle Bin", and the method question names whose.
TEST_F(FWPageTest, BinsOfEveryAccountAreNamedInTheQuestionAndWiped) {
  const auto accounts = testkit::DemoAccounts();
  ASSERT_GE(accounts.size(), 2);
  // The demo's second account has two deleted files (four in its bin); the first gets one.
  testkit::FillRecycleBin(copy_.path(), accounts[0].sid, {{QStringLiteral("C:\\Users\\Alex\\a.doc"), "a"}});
  const QString samBin = Host(QStringLiteral("$Recycle.Bin/") + accounts[1].sid);
  auto page = Page();
  TScriptedBoxes boxes;
  boxes.Answer(TForm_YesNo::kOk);
  page->MenuItem_AddRecycleBin->trigger();
  ASSERT_EQ(Rows(*page), 1);
  QString named;
  bool shownNamed = false;
  TForm_FW_Ask::Driver = [&](TForm_FW_Ask& ask) {
    named = ask.Label_BinAccounts->text();
    shownNamed = ask.Label_BinAccounts->isVisible();
    ask.RadioButton_Method[0]->setChecked(true);
    ask.Button_Yes->Click();
  };
  page->ToskButton_Start->Click();
  EXPECT_TRUE(shownNamed);
  EXPECT_EQ(named, FormatMessageText(MESSAGE_FW_SUREDIALOG_BINACCOUNTS,
                                     {accounts[0].name + QStringLiteral(", ") + accounts[1].name, QStringLiteral("2")}));
  EXPECT_EQ(BinFiles(), QStringList());
  EXPECT_EQ(QDir(samBin).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot), QStringList());
  EXPECT_EQ(Rows(*page), 0);
  ASSERT_EQ(boxes.Shown().size(), 1u);
  EXPECT_EQ(boxes.Shown()[0].text, FormatMessageHtml(MESSAGE_FW_RESULT_ALLDONE, {QStringLiteral("6")}));
  // Without a bin row the question names nobody.
  TForm_FW_Ask plain;
  EXPECT_FALSE(plain.Label_BinAccounts->isVisibleTo(&plain));
}

// Remove is there only for selected rows; the menus carry their pictures, with a separator
// before "Wipe"; rows have their pictures and the counts their icons.
TEST_F(FWPageTest, RemoveFollowsTheSelectionAndTheMenusCarryPictures) {
  const QString a = Put(QStringLiteral("Users/Alex/a.txt"), "a");
  const QString b = Put(QStringLiteral("Users/Alex/b.txt"), "b");
  auto page = Page();
  page->AddDropped({a, b});
  VTreeStore& s = page->VirtualDrawTree_FW->Store();
  ASSERT_EQ(Rows(*page), 2);
  EXPECT_FALSE(page->ToskButton_Remove->isEnabled());
  s.SetSelected(s.GetFirst(), true);
  EXPECT_TRUE(page->ToskButton_Remove->isEnabled());
  page->ToskButton_Remove->Click();
  EXPECT_EQ(Rows(*page), 1);
  EXPECT_FALSE(page->ToskButton_Remove->isEnabled());
  EXPECT_EQ(page->Label_Files->text(), MESSAGE_FW_COUNT_FILES + QStringLiteral(": 1"));
  EXPECT_EQ(page->Label_Folders->text(), MESSAGE_FW_COUNT_FOLDERS + QStringLiteral(": 0"));
  for (const char* icon : {"Image_Files", "Image_Folders"}) {
    const auto* l = page->findChild<QLabel*>(QLatin1String(icon));
    ASSERT_NE(l, nullptr) << icon;
    EXPECT_FALSE(l->pixmap().isNull()) << icon;
  }
  EXPECT_FALSE(page->findChild<QLabel*>(QStringLiteral("Image_Percent"))->isVisible());
  const QList<QAction*> items = page->PopupMenu_List->actions();
  ASSERT_GE(items.size(), 2);
  EXPECT_EQ(items.last(), page->MenuItem_Wipe);
  EXPECT_TRUE(items[items.size() - 2]->isSeparator());
  for (QAction* item : {page->MenuItem_AddFolder, page->MenuItem_AddFiles, page->MenuItem_AddRecycleBin,
                        page->PopupMenu_FreeSpace->menuAction(), page->MenuItem_ClearList, page->MenuItem_Remove,
                        page->MenuItem_Wipe})
    EXPECT_FALSE(item->icon().isNull()) << item->objectName().toStdString();
  page->VirtualDrawTree_FW->grab();   // the rows' pictures are drawn without a fault
}

}  // namespace
