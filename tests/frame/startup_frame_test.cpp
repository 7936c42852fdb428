// The frame start-up on a demo system: the order of its steps (from the debugger lines), the
// first-page rules and the translator mode's template over a program folder of its own.
#include "frame/FrameStartup.h"
#include "frame/ProgramStart.h"
#include "frame/Unit1.h"
#include "frame/lib/ProjectMessages.h"
#include "frame/lib/ToskThreadTimer.h"
#include "frame/lib/global.h"
#include "frame/lib/nLang3.h"
#include "frame/lib/tosk_REG.h"
#include "frame/lib/tosk_apptools2.h"
#include "frame/lib/ui/FormOptions.h"
#include "frame/lib/ui/FormYesNo.h"
#include "frame/lib/ui/ToskButton2.h"
#include "platform/win/debugout.h"
#include "testkit/demo_system.h"
#include "testkit/system_fixture.h"
#include "tools/ui/FormFWAsk.h"
#include "tools/ui/FormUNDELETE.h"
#include "frame/lib/ui/FormDriveSelect.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QApplication>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <memory>

namespace {

// Each test gets the demo machine, a runtime folder and a program folder of its own with
// translation and data subfolders.
class FrameStart : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(m_.ok());
    ASSERT_TRUE(runtime_.ok());
    app_ = dir_.path() + "/Program";
    ASSERT_TRUE(QDir(app_).mkpath("translation"));
    ASSERT_TRUE(QDir(app_).mkpath("data"));
  }
  void TearDown() override {
    // Messages and language are reset so the next test starts from the built-in texts.
    ProjectMessages_Reset();
    UI_LanguageName.clear();
    UI_LCID = 0;
  }

  // What one start produced: its outcome, the step names from the "Startup: " debug lines, the
  // texts of any boxes and whether the options form exists.
  struct Result {
    StartOutcome outcome = StartOutcome::Started;
    QStringList steps;
    QStringList notes;
    bool optionsForm = false;
  };
  // Boxes are recorded instead of shown; AppDir points at the fixture's program folder, and the OS
  // version globals are set, for mainBlock only.
  Result start(const QString& argument, DWORD major = 10, DWORD minor = 0) {
    Result r;
    ProgramStart::Hooks hooks;
    hooks.messageBox = [&r](const QString& text, const QString&) { r.notes << text; };
    hooks.infoBox = [&r](const QString& text, const QString&) {
      r.notes << text;
      // The note's modal loop serves timers: nothing armed during the template may fire.
      QElapsedTimer t;
      t.start();
      while (t.elapsed() < 60)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    };
    ProgramStart p(hooks);
    EXPECT_EQ(p.initialize(), StartOutcome::Started);
    const QString savedAppDir = AppDir;
    AppDir = app_;
    Os_MajorVersion = major;
    Os_MinorVersion = minor;
    {
      // The capture covers mainBlock alone; mid(9) strips the nine-character "Startup: " prefix.
      win::DebugCapture capture;
      r.outcome = p.mainBlock(argument);
      for (const QString& line : capture.lines())
        if (line.startsWith("Startup: "))
          r.steps << line.mid(9);
    }
    // Read right after mainBlock, before AppDir is restored.
    r.optionsForm = Form_Options != nullptr;
    AppDir = savedAppDir;
    return r;
  }

  // A start without boxes over the fixture's program folder; null when it did not start.
  std::unique_ptr<ProgramStart> startQuietly(const QString& argument) {
    ProgramStart::Hooks hooks;
    hooks.messageBox = [](const QString&, const QString&) {};
    auto p = std::make_unique<ProgramStart>(hooks);
    // An empty pointer when initialisation does not report Started.
    if (p->initialize() != StartOutcome::Started)
      return {};
    const QString savedAppDir = AppDir;
    AppDir = app_;
    const StartOutcome o = p->mainBlock(argument);
    AppDir = savedAppDir;
    // The start object is handed out only when mainBlock started, and lives as long as the test
    // holds it.
    return o == StartOutcome::Started ? std::move(p) : nullptr;
  }

  testkit::DemoMachine m_;
  testkit::ScopedRuntimeFolder runtime_;
  QTemporaryDir dir_;
  QString app_;
};

TEST_F(FrameStart, StepsRunInTheirOrderAndTheArgumentDecidesTheFirstPage) {
  const QStringList common = {"Form_ZV7", "ChooseLanguage", "LOAD_INTERNAL_ONLY", "ResolveSkinFolder",
                              "Perform_EveryThingAfterOnCreate", "Form_Options", "ToolTips"};
  struct Case {
    const char* argument;
    DWORD major, minor;
    const char* page;  // the last step; empty: no page
  } cases[] = {{"", 10, 0, "ShowMainmenu_Real"},         {"-NOVERSION", 10, 0, "ShowMainmenu_Real"},
               {"-showallproblems", 6, 1, "ShowMainmenu_Real"}, {"", 6, 0, "ShowMainmenu"},
               {"-TASK", 10, 0, ""},                     {"-CONTEXTFWRECYCLE", 10, 0, "OpenEntry_FW"},
               {"other", 10, 0, ""}};
  // Any argument, empty or unknown, keeps the common steps; only the last step, the first page,
  // differs between cases.
  for (const Case& c : cases) {
    const Result r = start(c.argument, c.major, c.minor);
    EXPECT_EQ(r.outcome, StartOutcome::Started) << c.argument;
    QStringList expected = common;
    // An empty page name adds no page step.
    if (*c.page)
      expected << c.page;
    // The joined strings are compared so a failure prints both step orders.
    EXPECT_EQ(r.steps.join(", ").toStdString(), expected.join(", ").toStdString()) << c.argument;
    EXPECT_TRUE(r.optionsForm) << c.argument;
  }
  // Without translation files the two byte words still have their English texts.
  EXPECT_EQ(MESSAGE_BYTE, "Byte");
  EXPECT_EQ(MESSAGE_BYTES, "Bytes");
}

TEST_F(FrameStart, TheOptionsFormHoldsTheStoredOptionsFromTheStart) {
  ProgramStart::Hooks hooks;
  hooks.messageBox = [](const QString&, const QString&) {};
  ProgramStart p(hooks);
  ASSERT_EQ(p.initialize(), StartOutcome::Started);
  const DWORD zero = 0;
  // A zero is stored for one checkbox before the start; an option never written keeps its checked
  // state.
  ASSERT_TRUE(Reg_WriteValue(HKEY_LOCAL_MACHINE, kOptionsKey, "CheckBox_MultiUser_WebSites", &zero, sizeof zero, REG_DWORD));
  const QString savedAppDir = AppDir;
  AppDir = app_;
  ASSERT_EQ(p.mainBlock("-TASK"), StartOutcome::Started);
  ASSERT_NE(Form_Options, nullptr);
  EXPECT_FALSE(Form_Options->CheckBox_MultiUser_WebSites->isChecked());
  EXPECT_TRUE(Form_Options->CheckBox_MultiUser_WebVisits->isChecked());
  // The profile list comes from the demo system's own browser profiles.
  EXPECT_GT(Form_Options->findChild<QTreeWidget*>("ListView_BrowserProfile")->topLevelItemCount(), 0);
  AppDir = savedAppDir;
}

// The bin's context command opens the file wiper at start, which lists the bin and asks for the
// method; No wipes nothing.
TEST_F(FrameStart, TheBinsContextCommandOpensTheWiperWhichAsksBeforeWiping) {
  // One file is put in the demo user's recycle bin; the two paths returned must survive the test.
  const QStringList bin = testkit::FillRecycleBin(m_.root(), testkit::DemoMachine::sid(),
                                                  {{QStringLiteral("C:\\Users\\Alex\\old.txt"), "old"}});
  ASSERT_EQ(bin.size(), 2);
  int asked = 0;
  // The ask dialog is driven by this hook: it counts each ask and answers No.
  TForm_FW_Ask::Driver = [&asked](TForm_FW_Ask& ask) {
    ++asked;
    ask.Button_No->Click();
  };
  // The argument is given in lower case here and still opens TForm_FW.
  const auto p = startQuietly("-contextfwrecycle");
  ASSERT_TRUE(p && MainForm_Ref);
  TModulePage* page = MainForm_Ref->CurrentModuleForm();
  ASSERT_TRUE(page);
  EXPECT_STREQ(page->metaObject()->className(), "TForm_FW");
  EXPECT_TRUE(QTest::qWaitFor([&] { return asked == 1; }, 5000));
  // The hook is cleared so later tests get the dialog's normal behaviour.
  TForm_FW_Ask::Driver = nullptr;
  for (const QString& f : bin)
    EXPECT_TRUE(QFile::exists(f)) << f.toStdString();
}

// The undeleter's bin command opens its page at start, which asks for a drive as for every
// search and keeps the bins-only search for the drive chosen.
TEST_F(FrameStart, TheUndeletersBinCommandOpensItsPageWhichAsksForADrive) {
  int dialogs = 0;
  QTimer poll;
  // Every 20 ms any drive-select dialog open as the modal widget is counted and rejected, so its
  // modal loop cannot hold the test.
  QObject::connect(&poll, &QTimer::timeout, [&] {
    if (auto* d = qobject_cast<TForm_DriveSelect*>(QApplication::activeModalWidget())) {
      ++dialogs;
      d->reject();
    }
  });
  poll.start(20);
  const auto p = startQuietly("-contextundeleterecycle");
  ASSERT_TRUE(p && MainForm_Ref);
  auto* page = qobject_cast<TForm_UNDELETE*>(MainForm_Ref->CurrentModuleForm());
  ASSERT_TRUE(page);
  // Waits up to 5 s for a drive dialog to have been seen and the page to be in its bins-only mode.
  EXPECT_TRUE(QTest::qWaitFor([&] { return dialogs >= 1 && page->SPECIAL_RECYCLER_MODE; }, 5000));
  poll.stop();
  // The start argument kept by the undelete page class is cleared for later tests.
  TForm_UNDELETE::SetStartArgument(QString());
}

TEST_F(FrameStart, TheInfoChannelButtonOpensTheLibrarysInfoChannelBox) {
  const auto p = startQuietly("-TASK");
  ASSERT_TRUE(p);
  ASSERT_NE(Form_Options, nullptr);
  MESSAGEHTML_INET_INFOCHANNELS = QStringLiteral("This edition has no info channels.");
  TScriptedBoxes boxes;
  // The click lands inside the button; exactly one box must appear, showing the library's text and
  // not asking a question.
  QTest::mouseClick(Form_Options->Button_ConfigChannels, Qt::LeftButton, {}, QPoint(20, 15));
  ASSERT_EQ(boxes.Shown().size(), 1u);
  EXPECT_EQ(boxes.Shown()[0].text, "This edition has no info channels.");
  EXPECT_FALSE(boxes.Shown()[0].question);
}

TEST_F(FrameStart, TranslatorModeWritesTheTemplateKeepsABackupAndStartsNothing) {
  const QString folder = app_ + "/translation";
  // A shipped translation and index, both written as UTF-16LE, each with one older entry.
  ASSERT_TRUE(WriteTextFileLines(folder + "/de-de.nlang3", {{"Form_Old.Label1=Alt"}, TTextEncoding::Utf16LE}, nullptr));
  ASSERT_TRUE(WriteTextFileLines(folder + "/index.txt", {{"Form_Old.Label1=TEXT,100,3.00.09"}, TTextEncoding::Utf16LE},
                                 nullptr));
  QFile shipped(folder + "/de-de.nlang3");
  ASSERT_TRUE(shipped.open(QIODevice::ReadOnly));
  const QByteArray shippedBytes = shipped.readAll();
  shipped.close();

  int fired = 0;
  TToskThreadTimer* starter = nullptr;
  RegisterTranslatorForm("TForm_TestPage", [&] {
    auto* page = new QWidget();
    page->setObjectName("Form_TestPage");
    page->setProperty("Tag", 1);
    auto* box = new QCheckBox("Search now", page);
    box->setObjectName("CheckBox_Test");
    box->setProperty("Tag", 1);
    // A page's starter: armed on creation, outliving the form here on purpose.
    starter = new TToskThreadTimer(QCoreApplication::instance());
    starter->SetInterval(5);
    starter->OnTimer = [&fired](QObject*) { ++fired; };
    starter->SetEnabled(true);
    return page;
  });
  // "-save" starts the translator mode: it walks the registered forms after choosing and loading
  // the language, and shows one note.
  const Result r = start("-save");
  EXPECT_EQ(r.outcome, StartOutcome::TranslatorMode);
  EXPECT_EQ(r.steps.join(", ").toStdString(),
            "ChooseLanguage, LOAD_INTERNAL_ONLY, Translator: Form_ZV7, Translator: TForm_Options, "
            "Translator: TForm_TestPage");
  EXPECT_EQ(r.notes, QStringList{"Translation saved..."});
  // No armed starter fired, even during the note's 60 ms event loop.
  EXPECT_EQ(fired, 0);
  delete starter;
  RegisterTranslatorForm("TForm_TestPage", {});
  EXPECT_FALSE(r.optionsForm);

  // The backup is the shipped file; the template is read back by the translation store.
  QFile backup(folder + "/de-de.nlang3.bak");
  ASSERT_TRUE(backup.open(QIODevice::ReadOnly));
  EXPECT_EQ(backup.readAll(), shippedBytes);
  // An index backup is written as well.
  EXPECT_TRUE(QFile::exists(folder + "/index.txt.bak"));
  TLang lang;
  lang.Load_Translation(folder + "/de-de.nlang3", folder + "/index.txt");
  // The old entry survives, the test page's checkbox gets its caption, and the options form's
  // entries are filled in.
  EXPECT_EQ(lang.Get_StringW("Form_Old", "Label1"), "Alt");
  EXPECT_EQ(lang.Get_StringW("Form_TestPage", "CheckBox_Test"), "Search now");
  EXPECT_FALSE(lang.Get_StringW("Form_Options", "CheckBox_IC_Chrome_Cache").isEmpty());
  EXPECT_FALSE(lang.Get_StringW("Form_Options", "ToskButton_Ok").isEmpty());
  bool html = false;
  int width = 0;
  QString version;
  lang.Read_FromIndex("Form_TestPage", "CheckBox_Test", html, width, version);
  // The new entry is written into the index with 3.00.10, although the shipped line held 3.00.09.
  EXPECT_EQ(version, "3.00.10");

  // A second run keeps the first backup, the shipped file.
  start("-SAVE");
  ASSERT_TRUE(backup.seek(0));
  EXPECT_EQ(backup.readAll(), shippedBytes);
}

}  // namespace
