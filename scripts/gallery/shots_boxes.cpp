// The product's message boxes and the internet menu.
#include "gallery.h"

#include "frame/lib/InetLibrary.h"
#include "frame/lib/ProjectMessages.h"
#include "frame/lib/global.h"
#include "frame/lib/stripeskins.h"
#include "frame/lib/ui/FormYesNo.h"
#include "frame/lib/ui/InetMenu.h"
#include "frame/lib/ui/ToskButton2.h"
#include "platform/win/fileapi.h"

#include <QMenu>
#include <QTimer>

namespace {

// Runs `show` (which opens one box) and grabs that box from the screen before answering it.
QImage GrabBox(const std::function<void()>& show) {
  QImage shot;
  Asker_ForgetBackground();   // the background of the skin being shot
  SetBoxDriver([&](TForm_YesNo& box) {
    shot = gallery::GrabScreen(&box);
    (box.Button_Ok->isVisible() ? box.Button_Ok : box.Button_Nein)->Click();
  });
  show();
  SetBoxDriver(nullptr);
  return shot;
}

}  // namespace

GALLERY_SHOT("boxes-question") {
  return GrabBox([] {
    AskYesOrNo(FormatMessageHtml(MESSAGEHTML_DF_ASKER_SURETODELETE_OBEN, {}) +
                   QStringLiteral("<br>3 files in C:\\Users\\Alex\\Documents will be overwritten and removed."),
               7);
  });
}

GALLERY_SHOT("boxes-info-remember") {
  return GrabBox([] {
    QImage icon;
    if (StripeSkinner_Instance)
      StripeSkinner_Instance->CopyToPicture(64, icon, BoxIcon_Info, false, 1.0f);
    Asker_Background = QImage(win::HostPathOf(SkinFolder + QStringLiteral("\\Background_Asker.bmp")));
    bool remember = false;
    InfoBox(icon, MESSAGEHTML_REBOOT_NEEDED_V2, ProductTitle, remember, true, MESSAGE_REBOOT_NEEDED_CHECKBOX);
  });
}

GALLERY_SHOT("boxes-error") {
  return GrabBox([] {
    Show_Error(FormatMessageHtml(QStringLiteral("<b>The file could not be deleted.</b><br>%1"),
                                 {QStringLiteral("C:\\Users\\Alex\\<odd> & name.txt")}));
  });
}

GALLERY_SHOT("boxes-internet-menu") {
  // A page under the title bar, the menu hanging from the internet button's place.
  QWidget window;
  window.setWindowFlags(Qt::FramelessWindowHint);
  window.resize(460, 220);
  window.setAutoFillBackground(true);
  QPalette pal = window.palette();
  pal.setColor(QPalette::Window, Qt::white);
  window.setPalette(pal);
  auto* bar = new QWidget(&window);
  bar->setGeometry(0, 0, 460, 40);
  bar->setAutoFillBackground(true);
  QPalette barPal = bar->palette();
  barPal.setColor(QPalette::Window, QColor(0x24, 0x2F, 0x3D));
  bar->setPalette(barPal);
  QMenu menu(&window);
  Inet_FillMenu(menu, {});
  window.move(40, 40);
  window.show();
  gallery::Wait(200);
  QTimer::singleShot(0, &menu, [&] { menu.popup(window.mapToGlobal(QPoint(240, 38))); });
  const QImage shot = gallery::GrabScreen(&window);
  menu.hide();
  return shot;
}
