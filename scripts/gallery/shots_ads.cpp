// The data-stream page on a copy of the demo system with its drive D: (an NTFS image of named
// streams, where ntfs-3g can build it): the drive dialog with the page's question, the
// results with one stream described and two checked, in English and German, and the page after
// its first drive dialog was cancelled (no search run: no header).
#include "gallery.h"

#include "frame/lib/ProjectMessages.h"
#include "platform/ui/htmlabel.h"
#include "platform/ui/vtree_view.h"
#include "platform/win/machine.h"
#include "testkit/demo_system.h"
#include "windows/ui/FormADS2.h"

#include <QComboBox>
#include <QTemporaryDir>

#include <memory>

namespace {

// The demo system as C:, its data drive as D:.
void Machine() {
  static QTemporaryDir dir;
  static const QString image = dir.filePath(QStringLiteral("D.img"));
  static const bool built = testkit::BuildDemoDataDrive(image);
  gallery::FreshDemoMachine();
  win::MachineSettings m = win::Machine();
  if (built)
    m.drives.append(win::DriveMapping{QLatin1Char('D'), {}, image, {}, {}, QStringLiteral("Data")});
  win::SetMachine(m);
}

VNode Row(VTreeStore& s, const QString& stream) {
  for (VNode n = s.GetFirst(); n; n = s.GetNextSibling(n))
    if (s.GetNodeData<TADSNodeData>(n)->StreamName == stream)
      return n;
  return {};
}

QImage Results() {
  Machine();
  auto page = std::make_unique<TForm_ADS2>();
  page->resize(960, 600);
  page->move(40, 40);
  page->ShowBox = [](const QString&, TUndeleterBox) {};
  page->RunDriveDialog = [](TForm_DriveSelect& d) {
    d.DriveComboBoxEx1->setCurrentIndex(d.DriveComboBoxEx1->findData(QStringLiteral("D")));
    d.OK = true;
    return true;
  };
  page->show();
  page->onShow();
  gallery::Wait(400);
  for (int i = 0; i < 200 && page->Running(); ++i)
    gallery::Wait(50);
  VTreeStore& s = page->VirtualDrawTree_ADS->Store();
  for (const char16_t* name : {u"foo", u"x "})
    if (const VNode n = Row(s, QString::fromUtf16(name)))
      s.SetCheckState(n, TCheckState::csCheckedNormal);
  if (const VNode n = Row(s, QStringLiteral("Zone.Identifier")))
    s.SetSelected(n, true);
  gallery::Wait(300);
  return page->grab().toImage();
}

QImage Cancelled() {
  Machine();
  auto page = std::make_unique<TForm_ADS2>();
  page->resize(960, 600);
  page->move(40, 40);
  page->ShowBox = [](const QString&, TUndeleterBox) {};
  page->RunDriveDialog = [](TForm_DriveSelect&) { return false; };
  page->show();
  page->onShow();
  gallery::Wait(400);
  for (int i = 0; i < 200 && page->Running(); ++i)
    gallery::Wait(50);
  gallery::Wait(200);
  return page->grab().toImage();
}

QImage Dialog() {
  Machine();
  TForm_DriveSelect dialog(nullptr, TForm_DriveSelect::DrivesOfTypes({2, 3}), 1);
  dialog.HTMLabel_SelectDrive->SetHTMLText(MESSAGEHTML_DRIVESELECT_ADS);
  return gallery::GrabScreen(&dialog);
}

}  // namespace

GALLERY_SHOT(QStringLiteral("ads-results")) { return Results(); }
GALLERY_SHOT(QStringLiteral("ads-results-de")) { return gallery::InLanguage(QStringLiteral("de-de"), Results); }
GALLERY_SHOT(QStringLiteral("ads-drive")) { return Dialog(); }
GALLERY_SHOT(QStringLiteral("ads-cancelled")) { return Cancelled(); }
GALLERY_SHOT(QStringLiteral("ads-drive-de")) { return gallery::InLanguage(QStringLiteral("de-de"), Dialog); }
