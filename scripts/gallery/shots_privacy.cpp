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
#include "platform/win/fileapi.h"
#include "platform/win/machine.h"
#include "platform/win/regexport.h"
#include "platform/win/registry.h"
#include "testkit/demo_system.h"
#include "tools/ui/FormKDWin10.h"

#include <QCheckBox>
#include <QDir>
#include <QFileInfo>
#include <QPainter>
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
  // Backups of the shots stay out of the program's folder.
  static QTemporaryDir backups;
  page->Settings().setBackupFolders({backups.path() + QStringLiteral("/Backups")});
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

// Runs `click` and pictures the first box it opens over the middle of the page.
QImage GrabBoxOver(TForm_KDWin10& page, const std::function<void()>& click) {
  QImage shot;
  Asker_ForgetBackground();
  SetBoxDriver([&](TForm_YesNo& box) {
    if (shot.isNull()) {
      gallery::Wait(300);
      shot = page.grab().toImage();
      const QImage over = box.grab().toImage();
      QPainter p(&shot);
      p.drawImage((shot.width() - over.width()) / 2, (shot.height() - over.height()) / 2, over);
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
  // The backup folder cannot be made: a file stands where it would be.
  QTemporaryDir blocked;
  QFile plain(blocked.path() + QStringLiteral("/Backups"));
  plain.open(QIODevice::WriteOnly);
  page->Settings().setBackupFolders({blocked.path() + QStringLiteral("/Backups")});
  page->CheckBoxOf(3)->setChecked(true);
  return GrabBoxOver(*page, [&] { page->ToskButton_Apply->Click(); });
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
