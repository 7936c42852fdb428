// The undeleter page on a copy of the demo system with an NTFS image of deleted files as D:
// (where ntfs-3g can mount): the page before its first search, the drive dialog, results with
// checked rows and a folder filter, a restore under way, and the results in German.
#include "gallery.h"

#include "frame/lib/ProjectMessages.h"
#include "frame/lib/global.h"
#include "frame/lib/nogui_MultiUser.h"
#include "frame/lib/tosk_REG.h"
#include "frame/lib/tosk_apptools2.h"
#include "platform/ui/vtree_view.h"
#include "platform/win/machine.h"
#include "platform/win/registry.h"
#include "testkit/demo_system.h"
#include "testkit/ntfs_image.h"
#include "testkit/ntfs_mount.h"
#include "tools/ui/FormUNDELETE.h"

#include <QAction>
#include <QComboBox>
#include <QDir>
#include <QLineEdit>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTimer>

#include <memory>

namespace {

QTemporaryDir* g_copy = nullptr;

QByteArray Noise(int size, quint32 seed) {
  QByteArray b(size, Qt::Uninitialized);
  QRandomGenerator g(seed);
  for (char& c : b)
    c = char(g.generate());
  return b;
}

testkit::NtfsMount* Volume() {
  static testkit::NtfsMount volume(24);
  static const bool built = testkit::BuildNtfsImage(
      volume, {
                  {QStringLiteral("Photos/Holiday 2024/beach.jpg"), Noise(2400000, 1), {}, true},
                  {QStringLiteral("Photos/Holiday 2024/sunset.jpg"), Noise(1800000, 2), {}, true},
                  {QStringLiteral("Photos/Holiday 2024/kept.jpg"), Noise(9000, 3), {}, false},
                  {QStringLiteral("Documents/Letter to the bank.docx"), Noise(48000, 4), {}, true},
                  {QStringLiteral("Documents/Tax 2023.xlsx"), Noise(120000, 5), {}, true},
                  {QStringLiteral("Documents/notes.txt"), "shopping list", {}, true},
                  {QStringLiteral("Music/song.mp3"), Noise(3500000, 6), {}, true},
                  {QStringLiteral("$Recycle.Bin/S-1-5-21-9/$R0AB12.pdf"), Noise(64000, 7), {}, true},
              });
  return built ? &volume : nullptr;
}

// A fresh copy of the demo system as C:, the image as D:.
void Machine() {
  static QTemporaryDir pristine;
  static const bool built = testkit::BuildDemoSystem(pristine.path());
  win::RegCloseAll();
  win::SetMachine({});
  delete g_copy;
  g_copy = new QTemporaryDir;
  if (!built)
    return;
  QProcess::execute(QStringLiteral("cp"), {QStringLiteral("-a"), pristine.path() + QStringLiteral("/."), g_copy->path()});
  win::MachineSettings m = win::MachineForFolder(g_copy->path(), QStringLiteral("Alex"), QStringLiteral("Alex"));
  if (testkit::NtfsMount* v = Volume())
    m.drives.append(win::DriveMapping{QLatin1Char('D'), v->root(), v->image(), {}, {}, QStringLiteral("Data")});
  win::SetMachine(m);
  const QString app = AppDir;
  InitAppTools2();
  Reg_Initialize();
  BuildUserList();
  AppDir = app;
}

std::unique_ptr<TForm_UNDELETE> Page(bool search) {
  Machine();
  auto page = std::make_unique<TForm_UNDELETE>();
  page->resize(960, 600);
  page->move(40, 40);
  page->ShowBox = [](const QString&, TUndeleterBox) {};
  page->RunDriveDialog = [search](TForm_DriveSelect& d) {
    d.DriveComboBoxEx1->setCurrentIndex(d.DriveComboBoxEx1->findData(QStringLiteral("D")));
    d.OK = search;
    return search;
  };
  page->show();
  page->onShow();
  gallery::Wait(400);
  gallery::Expect(gallery::WaitUntil([&] { return !page->Running() && !page->IsBusy(); }), QStringLiteral("the search did not end"));
  if (search)
    gallery::ExpectRows(page->VirtualDrawTree_Undeleter, QStringLiteral("the search"));
  return page;
}

QImage Results() {
  auto page = Page(true);
  page->AdvDirectoryEdit_Filter->setText(QStringLiteral("D:\\Photos\\"));
  page->PopUp_MarkAll->trigger();
  gallery::Wait(300);
  return page->grab().toImage();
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

GALLERY_SHOT(QStringLiteral("undelete-nothingdone")) {
  auto page = Page(false);
  gallery::Wait(300);
  return page->grab().toImage();
}

GALLERY_SHOT(QStringLiteral("undelete-drive")) {
  auto page = Page(false);
  TForm_DriveSelect dialog(page.get(), TForm_DriveSelect::DrivesOfTypes({2, 3}), 1);
  return gallery::GrabScreen(&dialog);
}

GALLERY_SHOT(QStringLiteral("undelete-results")) {
  return Results();
}

GALLERY_SHOT(QStringLiteral("undelete-restoring")) {
  auto page = Page(true);
  page->PopUp_MarkAll->trigger();
  QTemporaryDir target;
  page->PickFolder = [](const QString&, const QString&) { return QStringLiteral("C:\\Restored"); };
  QDir().mkpath(g_copy->path() + QStringLiteral("/Restored"));
  QImage picture;
  page->Undeleter->AskYesNo = [](const QString&) { return true; };
  QTimer::singleShot(0, page.get(), [&] {
    gallery::Expect(page->Running(), QStringLiteral("no restore under way"));
    picture = page->grab().toImage();
  });
  page->AdvToolBarButton_UndeleteClick();
  gallery::Expect(gallery::WaitUntil([&] { return !page->Running() && !page->IsBusy(); }), QStringLiteral("the restore did not end"));
  return picture;
}

GALLERY_SHOT(QStringLiteral("undelete-results-de")) {
  return German(Results);
}
