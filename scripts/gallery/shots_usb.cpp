// The USB devices page on the demo system: the list, one device's details, and the page in German.
#include "gallery.h"

#include "frame/lib/ProjectMessages.h"
#include "frame/lib/global.h"
#include "frame/lib/tosk_REG.h"
#include "frame/lib/tosk_apptools2.h"
#include "platform/ui/vtree_view.h"
#include "platform/win/machine.h"
#include "platform/win/registry.h"
#include "testkit/demo_system.h"
#include "testkit/demo_usb.h"
#include "windows/ui/FormUSB.h"
#include "windows/ui/FormUSBDetails.h"

#include <QLabel>
#include <QTemporaryDir>

#include <memory>

namespace {

std::unique_ptr<TForm_USB> UsbPage() {
  static QTemporaryDir demo;
  static const bool built = testkit::BuildDemoSystem(demo.path());
  win::RegCloseAll();
  win::SetMachine(built ? win::MachineForFolder(demo.path(), QStringLiteral("Alex"), QStringLiteral("Alex")) : win::MachineSettings{});
  const QString app = AppDir;
  InitAppTools2();
  Reg_Initialize();
  AppDir = app;
  auto page = std::make_unique<TForm_USB>();
  page->Now = [] { return QDateTime::fromSecsSinceEpoch(testkit::kDemoUsbNow, Qt::UTC); };
  page->resize(960, 600);
  page->move(40, 40);
  page->show();
  for (int i = 0; i < 200 && (page->IsBusy() || page->Label_Total->text() == MESSAGE_TOOLBARS_PLEASE_WAIT_SHORT); ++i)
    gallery::Wait(50);
  gallery::Wait(300);
  return page;
}

QImage List() { return UsbPage()->grab().toImage(); }

QImage Details() {
  auto page = UsbPage();
  VTreeStore& s = page->VirtualDrawTree_USB->Store();
  const VNode stick = s.GetFirstChild(page->Find_CategoryNode(MESSAGE_USB_CLASS_08));
  s.SetSelected(stick, true);
  QImage picture;
  page->ShowDetails = [&](QDialog& d) { picture = gallery::GrabScreen(&d); };
  page->ToskButton_DetailsClick();
  return picture;
}

QImage German(const std::function<QImage()>& take) {
  const QString folder = AppDir + QStringLiteral("/translation");
  ProjectMessages_Reset();
  UI_LanguageName = QStringLiteral("de-de");
  LOAD_INTERNAL_ONLY(folder, UI_LanguageName);
  const QImage picture = take();
  ProjectMessages_Reset();
  UI_LanguageName = QStringLiteral("en-us");
  LOAD_INTERNAL_ONLY(folder, UI_LanguageName);
  return picture;
}

}  // namespace

GALLERY_SHOT(QStringLiteral("usb")) {
  return List();
}

GALLERY_SHOT(QStringLiteral("usb-details")) {
  return Details();
}

GALLERY_SHOT(QStringLiteral("usb-de")) {
  return German(List);
}

GALLERY_SHOT(QStringLiteral("usb-details-de")) {
  return German(Details);
}
