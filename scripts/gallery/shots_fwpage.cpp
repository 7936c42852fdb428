// The file-wiper page on a copy of the demo system: a list of all four kinds, the method
// question (also in German), a wipe under way, its result box and protocol, and the list in
// German.
#include "gallery.h"

#include "frame/lib/ProjectMessages.h"
#include "frame/lib/global.h"
#include "frame/lib/tosk_apptools2.h"
#include "frame/lib/ui/FormYesNo.h"
#include "frame/lib/ui/ToskButton2.h"
#include "frame/lib/ui/tosk_BrowseForFolder.h"
#include "platform/ui/vtree_view.h"
#include "testkit/demo_system.h"
#include "testkit/drive_fixture.h"
#include "tools/ui/FormFW.h"
#include "tools/ui/FormFWAsk.h"

#include <QAction>
#include <QPainter>
#include <QTextDocument>
#include <QMenu>
#include <QProgressBar>
#include <QRadioButton>
#include <QTimer>

#include <memory>

namespace {

QString g_root;

QString Host(const QString& rel) { return g_root + QLatin1Char('/') + rel; }

// A list of every kind: a folder, files, the bin and the free space of C:.
std::unique_ptr<TForm_FW> Page() {
  g_root = gallery::FreshDemoMachine();
  for (const char* f : {"Users/Alex/Documents/Tax 2025/return.pdf", "Users/Alex/Documents/Tax 2025/receipts.zip",
                        "Users/Alex/Desktop/R&D's plan.docx", "Users/Alex/Downloads/old-passport-scan.jpg"})
    testkit::PutFile(Host(QLatin1String(f)), QByteArray(300000, 'x'));
  testkit::FillRecycleBin(g_root, testkit::DemoAccounts().first().sid,
                          {{QStringLiteral("C:\\Users\\Alex\\Desktop\\letter.txt"), "letter"}});
  auto page = std::make_unique<TForm_FW>();
  page->resize(960, 600);
  page->move(40, 40);
  page->show();
  page->onShow();
  Set_FolderPicker([](const FolderPickerRequest&) { return Host(QStringLiteral("Users/Alex/Documents/Tax 2025")); });
  TForm_FW::FilesDialog = [](const QString&) {
    return QStringList{Host(QStringLiteral("Users/Alex/Desktop/R&D's plan.docx")),
                       Host(QStringLiteral("Users/Alex/Downloads/old-passport-scan.jpg"))};
  };
  page->MenuItem_AddFolder->trigger();
  page->MenuItem_AddFiles->trigger();
  page->MenuItem_AddRecycleBin->trigger();
  {
    TScriptedBoxes boxes;
    boxes.Answer(TForm_YesNo::kOk);
    page->AddFreeSpace(QLatin1Char('C'));
  }
  Set_FolderPicker({});
  TForm_FW::FilesDialog = nullptr;
  gallery::Wait(100);
  return page;
}

QImage Settle(QWidget& w) {
  gallery::Wait(300);
  return w.grab().toImage();
}

GALLERY_SHOT(QStringLiteral("fwpage-list")) {
  auto page = Page();
  return Settle(*page);
}

GALLERY_SHOT(QStringLiteral("fwpage-ask")) {
  TForm_FW_Ask ask(nullptr, true);
  ask.show();
  return Settle(ask);
}

GALLERY_SHOT(QStringLiteral("fwpage-wiping")) {
  auto page = Page();
  // Only the files: the free space of the build machine is not filled for a picture.
  page->VirtualDrawTree_FW->Store().DeleteNode(page->VirtualDrawTree_FW->Store().GetLastChild({}));
  QImage during;
  QTimer poll;
  poll.setInterval(5);   // a quiet machine wipes the few files in well under 50 ms
  QObject::connect(&poll, &QTimer::timeout, [&] {
    if (page->Wiping() && during.isNull() && page->ProgressBar_FW->value() > 0)
      during = page->grab().toImage();
  });
  poll.start();
  TForm_FW_Ask::Driver = [](TForm_FW_Ask& a) {
    a.RadioButton_Method[3]->setChecked(true);
    a.Button_Yes->Click();
  };
  TScriptedBoxes boxes;
  boxes.Answer(TForm_YesNo::kOk);
  page->StartClick();
  TForm_FW_Ask::Driver = nullptr;
  gallery::Expect(!during.isNull(), QStringLiteral("no wipe under way was seen"));
  gallery::Expect(!page->Wiping(), QStringLiteral("the wipe did not end"));
  return during;
}

GALLERY_SHOT(QStringLiteral("fwpage-list-de")) {
  const QString folder = AppDir + QStringLiteral("/translation");
  ProjectMessages_Reset();
  UI_LanguageName = QStringLiteral("de-de");
  LOAD_INTERNAL_ONLY(folder, UI_LanguageName);
  QImage picture;
  {
    auto page = Page();
    picture = Settle(*page);
  }
  ProjectMessages_Reset();
  UI_LanguageName = QStringLiteral("en-us");
  LOAD_INTERNAL_ONLY(folder, UI_LanguageName);
  return picture;
}

GALLERY_SHOT(QStringLiteral("fwpage-ask-de")) {
  return gallery::InLanguage(QStringLiteral("de-de"), [] {
    TForm_FW_Ask ask(nullptr, true);
    ask.show();
    return Settle(ask);
  });
}

// The result box of a finished wipe, grabbed while it is up, and the protocol the wipe wrote as
// Qt's rich text draws it (a browser shows the same tables with the whole style sheet; Qt draws
// no background for a <header>, so the template colours its headings themselves).
struct WipeShots {
  QString skin;
  QImage box, protocol;
};

const WipeShots& Wiped() {
  static WipeShots shots;
  if (shots.skin == SkinFolder && !shots.protocol.isNull())
    return shots;
  shots = {SkinFolder, {}, {}};
  auto page = Page();
  // A dot folder inside the chosen one: the protocol says it went too.
  testkit::PutFile(Host(QStringLiteral("Users/Alex/Documents/Tax 2025/.thumbnails/return.png")), QByteArray(4000, 'x'));
  page->VirtualDrawTree_FW->Store().DeleteNode(page->VirtualDrawTree_FW->Store().GetLastChild({}));
  TForm_FW_Ask::Driver = [](TForm_FW_Ask& a) { a.Button_Yes->Click(); };
  SetBoxDriver([](TForm_YesNo& b) {
    gallery::Wait(300);
    shots.box = b.grab().toImage();
    b.Button_Ok->Click();
  });
  page->StartClick();
  SetBoxDriver({});
  TForm_FW_Ask::Driver = nullptr;
  const QString html = page->ProtocolHtml(AppDir + QStringLiteral("/data/ReportTemplate.html"),
                                          QStringLiteral("16.12.2026 14:00:00"), QStringLiteral("DESKTOP-QX"));
  QTextDocument doc;
  doc.setHtml(html);
  doc.setTextWidth(900);
  shots.protocol = QImage(900, int(doc.size().height()) + 1, QImage::Format_RGB32);
  shots.protocol.fill(Qt::white);
  QPainter painter(&shots.protocol);
  doc.drawContents(&painter);
  return shots;
}

GALLERY_SHOT(QStringLiteral("fwpage-result")) {
  return Wiped().box;
}

GALLERY_SHOT(QStringLiteral("fwpage-protocol")) {
  return Wiped().protocol;
}

}  // namespace
