// The privacy settings page on copies of the demo system: the telemetry and Services sheets,
// the Windows 7 layout, the reboot hint after an apply, the backup error, telemetry in German.
#include "gallery.h"

#include "frame/lib/ProjectMessages.h"
#include "frame/lib/global.h"
#include "frame/lib/nogui_MultiUser.h"
#include "frame/lib/tosk_REG.h"
#include "frame/lib/tosk_apptools2.h"
#include "frame/lib/ui/FormYesNo.h"
#include "frame/lib/ui/ToskButton2.h"
#include "platform/win/machine.h"
#include "platform/win/regexport.h"
#include "platform/win/registry.h"
#include "testkit/demo_system.h"
#include "tools/ui/FormKDWin10.h"

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <map>
#include <memory>

namespace {

// A fresh copy of the demo system of that release as drive C: for every shot.
void FreshMachine(testkit::WindowsRelease release) {
  static std::map<int, std::unique_ptr<QTemporaryDir>> pristine;
  auto& built = pristine[int(release)];
  if (!built) {
    built = std::make_unique<QTemporaryDir>();
    testkit::DemoOptions o;
    o.release = release;
    testkit::BuildDemoSystem(built->path(), o);
  }
  gallery::UseFreshCopy(built->path());
  win::RegisterRegExe();
}

std::unique_ptr<TForm_KDWin10> Page(testkit::WindowsRelease release = testkit::WindowsRelease::Win10) {
  FreshMachine(release);
  auto page = std::make_unique<TForm_KDWin10>();
  page->resize(900, 680);
  page->move(40, 40);
  page->show();
  gallery::Wait(200);
  return page;
}

QImage Grab(TForm_KDWin10& page) {
  gallery::Wait(200);
  return page.grab().toImage();
}

// Runs `click` and grabs the first box it opens, with the page behind it.
QImage GrabBoxOver(TForm_KDWin10& page, const std::function<void()>& click) {
  QImage shot;
  Asker_ForgetBackground();
  SetBoxDriver([&](TForm_YesNo& box) {
    if (shot.isNull()) {
      box.move(page.mapToGlobal(QPoint((page.width() - box.width()) / 2, (page.height() - box.height()) / 2)));
      shot = gallery::GrabScreen(&page);
    }
    (box.Button_Ok->isVisible() ? box.Button_Ok : box.Button_Ja)->Click();
  });
  click();
  SetBoxDriver(nullptr);
  return shot;
}

GALLERY_SHOT(QStringLiteral("privacy-telemetry")) {
  auto page = Page();
  return Grab(*page);
}

GALLERY_SHOT(QStringLiteral("privacy-services")) {
  auto page = Page();
  page->PelgarMouseImage3State1Click(page->Tile(10));
  return Grab(*page);
}

GALLERY_SHOT(QStringLiteral("privacy-system")) {
  auto page = Page();
  page->PelgarMouseImage3State1Click(page->Tile(12));
  return Grab(*page);
}

GALLERY_SHOT(QStringLiteral("privacy-windows7")) {
  auto page = Page(testkit::WindowsRelease::Win7);
  return Grab(*page);
}

GALLERY_SHOT(QStringLiteral("privacy-reboot-hint")) {
  auto page = Page();
  page->PelgarMouseImage3State1Click(page->Tile(2));
  page->CheckBoxOf(9)->setChecked(true);
  return GrabBoxOver(*page, [&] { page->ToskButton_Apply->Click(); });
}

GALLERY_SHOT(QStringLiteral("privacy-backup-error")) {
  auto page = Page();
  // Neither backup folder can be made: files stand where they would be.
  for (const QString& folder : PrivacyBackupFolders()) {
    QDir().mkpath(QFileInfo(win::HostPathOf(folder)).absolutePath());
    QFile plain(win::HostPathOf(folder));
    plain.open(QIODevice::WriteOnly);
  }
  page->CheckBoxOf(3)->setChecked(true);
  const QImage shot = GrabBoxOver(*page, [&] { page->ToskButton_Apply->Click(); });
  for (const QString& folder : PrivacyBackupFolders())
    QFile::remove(win::HostPathOf(folder));
  return shot;
}

// The telemetry sheet in German, and the System sheet, whose captions are the longest.
GALLERY_SHOT(QStringLiteral("privacy-telemetry-de")) {
  return gallery::InLanguage(QStringLiteral("de-de"), [] { return Grab(*Page()); });
}

GALLERY_SHOT(QStringLiteral("privacy-system-de")) {
  return gallery::InLanguage(QStringLiteral("de-de"), [] {
    auto page = Page();
    page->PelgarMouseImage3State1Click(page->Tile(12));
    return Grab(*page);
  });
}

}  // namespace
