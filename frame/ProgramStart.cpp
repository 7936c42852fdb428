#include "frame/ProgramStart.h"

#include "frame/FrameStartup.h"
#include "frame/NichtDoppeltStarten.h"
#include "frame/lib/ui/PageHost.h"
#include "frame/Unit1.h"
#include "frame/lib/ProjectMessages.h"
#include "frame/lib/SprachenHilfe.h"
#include "frame/lib/ui/SkinAll.h"
#include "frame/lib/global.h"
#include "frame/lib/nLang3.h"
#include "frame/lib/nogui_MultiUser.h"
#include "frame/lib/tosk_REG.h"
#include "frame/lib/tosk_Utils.h"
#include "frame/lib/tosk_apptools2.h"
#include "platform/win/debugout.h"
#include "platform/win/process.h"
#include "platform/win/regexport.h"
#include "platform/win/registry.h"

#include "tools/ui/FormFW.h"
#include "tools/ui/FormUNDELETE.h"
#include <QApplication>
#include <QGuiApplication>
#include <QMessageBox>
#include <QMutex>
#include <QThread>

#include <cstdio>
#include <exception>
#include <vector>

QString ParamStr1_Upper;
StartMode Program_StartMode = StartMode::StartPage;

namespace {

QMutex g_threadsMutex;
std::vector<std::pair<const void*, std::function<void()>>> g_frameThreads;

void StopFrameThreads() {
  std::vector<std::pair<const void*, std::function<void()>>> threads;
  {
    QMutexLocker lock(&g_threadsMutex);
    threads.swap(g_frameThreads);
  }
  for (auto it = threads.rbegin(); it != threads.rend(); ++it)
    it->second();
}

}  // namespace

void ShowSystemMessageBox(const QString& text, const QString& caption) {
  std::fprintf(stderr, "%s\n", qPrintable(text));
  const QString platform = QGuiApplication::platformName();
  if (platform == QLatin1String("offscreen") || platform == QLatin1String("minimal"))
    return;  // nobody could answer it
  QMessageBox box(QMessageBox::Critical, caption, text, QMessageBox::Ok, QApplication::activeWindow());
  box.exec();
}

StartMode StartModeFromArgument(const QString& firstArgument) {
  const QString a = UpperCase_Ascii(firstArgument);
  if (a.isEmpty() || a == QLatin1String("-NOVERSION") || a == QLatin1String("-SHOWALLPROBLEMS"))
    return StartMode::StartPage;
  if (a == QLatin1String("-SAVE"))
    return StartMode::Translator;
  if (a == QLatin1String("-TASK"))
    return StartMode::Task;
  if (a == QLatin1String("-CONTEXTFWRECYCLE"))
    return StartMode::WipeRecycleBin;
  if (a == QLatin1String("-CONTEXTUNDELETERECYCLE"))
    return StartMode::UndeleteRecycleBin;
  return StartMode::NoPage;
}

void Register_FrameThread(const void* owner, std::function<void()> stopAndJoin) {
  QMutexLocker lock(&g_threadsMutex);
  g_frameThreads.emplace_back(owner, std::move(stopAndJoin));
}

void Unregister_FrameThread(const void* owner) {
  QMutexLocker lock(&g_threadsMutex);
  std::erase_if(g_frameThreads, [owner](const auto& t) { return t.first == owner; });
}

ProgramStart::ProgramStart() : ProgramStart(Hooks{}) {}

ProgramStart::ProgramStart(Hooks hooks) : hooks_(std::move(hooks)) {
  if (!hooks_.messageBox)
    hooks_.messageBox = ShowSystemMessageBox;
  if (!hooks_.isUserAdmin)
    hooks_.isUserAdmin = IsUserAdmin;
}

StartOutcome ProgramStart::initialize() {
  if (!NichtDoppeltStarten_Initialize([this](const QString& text) { hooks_.messageBox(text, QStringLiteral("Velmoran Quintrel 3")); })) {
    NichtDoppeltStarten_Finalize();
    return StartOutcome::SecondInstance;
  }
  initialized_ = true;
  // Settings that cannot be saved are told to the person, on the GUI thread.
  win::SetRegFailureReport([box = hooks_.messageBox](const QString& message) {
    QCoreApplication* app = QCoreApplication::instance();
    if (!app || QThread::currentThread() == app->thread())
      box(message, ProductTitle);
    else
      QMetaObject::invokeMethod(app, [box, message] { box(message, ProductTitle); }, Qt::QueuedConnection);
  });
  nLang_LCIDs.clear();
  nLang_Names.clear();
  nLang_Codes.clear();
  Reg_Initialize();
  InitAppTools2();
  win::RegisterRegExe();
  ShowAnimations_Enabled = ReadShowAnimations();
  BuildUserList();
  Build_PathFolderList();
  return StartOutcome::Started;
}

StartOutcome ProgramStart::refuse(const char* text, StartOutcome outcome) {
  hooks_.messageBox(QString::fromLatin1(text), ProductTitle);
  return outcome;
}

StartOutcome ProgramStart::mainBlock(const QString& firstArgument) {
  ProductTitle = QStringLiteral("Velmoran Quintrel 3");
  QCoreApplication::setApplicationName(ProductTitle);
  ParamStr1_Upper = UpperCase_Ascii(firstArgument);
  Program_StartMode = StartModeFromArgument(firstArgument);
  TForm_FW::SetContextRecycleBin(Program_StartMode == StartMode::WipeRecycleBin);
  TForm_UNDELETE::SetStartArgument(firstArgument);

  if (Os_MajorVersion < 5)
    return refuse(kRefusalWindowsVersion, StartOutcome::RefusedWindowsVersion);
  bool admin = false;
  try {
    admin = hooks_.isUserAdmin();
  } catch (const std::exception& e) {
    // A group list that cannot be read proves no rights.
    win::DebugLine(QStringLiteral("*** IsUserAdmin: %1").arg(QString::fromLocal8Bit(e.what())));
    admin = false;
  }
  if (!admin)
    return refuse(kRefusalNotAdmin, StartOutcome::RefusedNotAdmin);
  bool probe = false;
  try {
    const DWORD one = 1;
    probe = Reg_WriteValue(HKEY_LOCAL_MACHINE, kOptionsKey, QStringLiteral("CheckRights"), &one, sizeof one, REG_DWORD);
    Reg_DeleteValue(HKEY_LOCAL_MACHINE, kOptionsKey, QStringLiteral("CheckRights"));
  } catch (const std::exception&) {
    probe = false;
  }
  if (!probe)
    return refuse(kRefusalNoRights, StartOutcome::RefusedNoRights);

  ConsoleUserSid.clear();
  if (Os_MajorVersion >= 6)
    ConsoleUserSid = GetConsoleUserSid();

  if (!FrameStartup(Program_StartMode, &window_, {hooks_.infoBox}))
    return StartOutcome::TranslatorMode;
  Stats_Add(QStringLiteral("ZV_Starts"), 1);
  if (!PROGRAM_IS_CLOSING) {
    window_->raise();
    window_->activateWindow();
    QCoreApplication::processEvents();
    if (!PROGRAM_IS_CLOSING) {
      window_->raise();
      window_->activateWindow();
    }
  }
  return StartOutcome::Started;
}

int ProgramStart::exec() { return QApplication::exec(); }

TForm_ZV7* ProgramStart::mainWindow() const { return window_; }

ProgramStart::~ProgramStart() {
  // Threads first: they use what is freed below.
  StopFrameThreads();
  win::ShutdownProcesses();
  delete window_;
  window_ = nullptr;
  if (!initialized_)
    return;
  Path_Folders.clear();
  nLang_LCIDs.clear();
  nLang_Names.clear();
  nLang_Codes.clear();
  win::RegShutdown();
  win::SetRegFailureReport({});
  NichtDoppeltStarten_Finalize();
}
