#include "frame/Unit1.h"

#include "frame/lib/global.h"
#include "platform/win/winuser.h"

#include <QCloseEvent>

TForm_ZV7* Form_ZV7 = nullptr;

TForm_ZV7::TForm_ZV7(QWidget* parent) : QMainWindow(parent) {
  setObjectName(QStringLiteral("Form_ZV7"));
  setWindowTitle(ProductTitle);
  resize(1000, 680);
  PROGRAM_IS_CLOSING = false;
  win::WindowCallbacks callbacks;
  callbacks.show = [this](int command) {
    if (command == SW_RESTORE || command == SW_SHOWNORMAL)
      showNormal();
    else if (command == SW_MINIMIZE || command == SW_SHOWMINIMIZED)
      showMinimized();
    else if (command == SW_HIDE)
      hide();
    else
      show();
  };
  callbacks.foreground = [this] {
    raise();
    activateWindow();
  };
  callbacks.isMinimized = [this] { return isMinimized(); };
  // The window class is how a second start finds this window.
  handle_ = win::RegisterTopLevelWindow(QString::fromLatin1(metaObject()->className()), std::move(callbacks));
}

TForm_ZV7::~TForm_ZV7() {
  win::UnregisterTopLevelWindow(handle_);
  if (Form_ZV7 == this)
    Form_ZV7 = nullptr;
}

void TForm_ZV7::closeEvent(QCloseEvent* event) {
  PROGRAM_IS_CLOSING = true;
  STOP_NOW = true;
  event->accept();
}
