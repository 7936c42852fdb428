#pragma once
// The real program around a main-window test on the demo system: the registry, the user list,
// the project's translation and the named skin, every page registered, the internet library
// recorded and the run flags of a program just started; undone when it goes (the test deletes
// its window first).
#include "frame/Form_Start.h"
#include "frame/PageRegistry.h"
#include "frame/ProgramStart.h"
#include "frame/lib/InetLibrary.h"
#include "frame/lib/ProjectMessages.h"
#include "frame/lib/global.h"
#include "frame/lib/nogui_Dashboards.h"
#include "frame/lib/nogui_MultiUser.h"
#include "frame/lib/tosk_REG.h"
#include "frame/lib/tosk_apptools2.h"
#include "frame/lib/ui/FormYesNo.h"
#include "frame/lib/ui/global_GUI.h"
#include "testkit/demo_system.h"
#include "testkit/inet_recorder.h"

#include <QCoreApplication>
#include <QEvent>

#include <memory>

class TProgramOnDemo {
 public:
  TProgramOnDemo(const QString& skin, TScreenMetrics metrics) : savedAppDir_(AppDir) {
    Reg_Initialize();
    InitAppTools2();
    ConsoleUserSid = testkit::DemoAccounts().first().sid;
    BuildUserList();
    AppDir = QStringLiteral(QX_SOURCE_DIR);
    SkinFolder = QStringLiteral(QX_SOURCE_DIR "/skins/") + skin;
    ForgetDashboardSkin();
    Skin_ForgetNaviPictures();
    LOAD_INTERNAL_ONLY(QStringLiteral(QX_SOURCE_DIR "/translation"), QStringLiteral("en-us"));
    ParamStr1_Upper.clear();
    STOP_NOW = false;
    PROGRAM_IS_CLOSING = false;
    ClearPageRegistrations();
    RegisterAllPages();
    Inet_Replace(std::make_unique<TInetRecorder>());
    SetScreenMetricsSource([metrics](const QWidget*) { return metrics; });
  }
  ~TProgramOnDemo() {
    SetBoxDriver({});
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
    Inet_Replace(nullptr);
    ClearPageRegistrations();
    ForgetDashboardSkin();
    Skin_ForgetNaviPictures();
    STOP_NOW = false;
    PROGRAM_IS_CLOSING = false;
    AppDir = savedAppDir_;
  }
  TProgramOnDemo(const TProgramOnDemo&) = delete;
  TProgramOnDemo& operator=(const TProgramOnDemo&) = delete;

 private:
  QString savedAppDir_;
};
