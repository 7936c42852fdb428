// The running-browsers dialog with one, two and three browsers, the first-use box, the about
// box, the trusted-sites manager and the internet-trace header rows.
#include "gallery.h"

#include "browsers/nogui_IC2_types.h"
#include "browsers/ui/CleanerZV20.h"
#include "browsers/ui/FormBrowsersOpen.h"
#include "browsers/ui/FormIC_SafeWebsites.h"
#include "frame/Unit1.h"
#include "frame/lib/ProjectMessages.h"
#include "frame/lib/ui/FormAbout.h"
#include "platform/ui/vtree_view.h"

#include <QLabel>
#include <QListWidget>
#include <QPainter>

namespace {

QImage Browsers(std::initializer_list<TBrowser> browsers) {
  TForm_BrowsersOpen dialog;
  TBrowserSet set;
  for (TBrowser b : browsers)
    set.Include(b);
  dialog.ShowBrowsers(set);
  return gallery::GrabScreen(&dialog);
}

}  // namespace

GALLERY_SHOT("dialogs-browsers-1") {
  return Browsers({browser_Chrome});
}

GALLERY_SHOT("dialogs-browsers-2") {
  return Browsers({browser_FireFox, browser_EdgeChrome});
}

GALLERY_SHOT("dialogs-browsers-3") {
  return Browsers({browser_Chrome, browser_FireFox, browser_EdgeChrome});
}

GALLERY_SHOT("dialogs-firstuse") {
  TForm_BrowsersOpen dialog;
  Setup_FirstUse_Info(dialog, QStringLiteral("DNS cache"), MESSAGEHTML_DNS_TUTORIAL);
  return gallery::GrabScreen(&dialog);
}

GALLERY_SHOT("dialogs-about") {
  TForm_About box;
  box.setWindowTitle(About_Caption(QStringLiteral("&About")));
  return gallery::GrabScreen(&box);
}

GALLERY_SHOT("dialogs-safesites") {
  // The dialog's size grip is the main window's, cloned.
  TForm_ZV7 window;
  window.Perform_EveryThingAfterOnCreate();
  TForm_IC_SafeSites dialog;
  dialog.SetSafeCookies({"bank.example", "*.mail.example", "shop.example"});
  const QStringList sites = {"accounts.example", "cdn.example", "mail.example", "news.example", "shop.example",
                             "video.example",    "weather.example"};
  dialog.ListBox_Sites->addItems(sites);
  dialog.Label_Desc1->setText(dialog.Label_Desc1->text() + QStringLiteral(" (%1)").arg(sites.size()));
  dialog.ListBox_Sites->item(2)->setSelected(true);
  return gallery::GrabScreen(&dialog);
}

GALLERY_SHOT("dialogs-headerrows") {
  TVirtualDrawTree tree;
  tree.resize(640, 5 * kCleanerHeaderHeight + 4);
  tree.ShowCheckBoxes = true;
  VTreeStore& s = tree.Store();
  s.SetRecordType<TInternetCleaner2NodeData>();
  struct Row {
    int level, icon;
    const char* text1;
    const char* text2;
    std::uint32_t checked, total;
    std::int64_t bytes;
  } rows[] = {
      {0, 112, "Mozilla Firefox", "2 profiles", 8, 12, 3 << 20},
      {1, 60, "Cookies", "Sites keep these to recognise you", 3, 5, 4096},
      {1, 61, "Cache", "", 4, 4, 3 << 19},
      {0, 115, "Google Chrome", "Default", 0, 7, 0},
      {0, 250, "Microsoft Edge", "", 0, 0, 0},
  };
  VNode browser;
  QList<VNode> nodes;
  for (const Row& r : rows) {
    const VNode n = r.level == 0 ? s.AddChild() : s.AddChild(browser);
    if (r.level == 0)
      browser = n;
    s.SetNodeHeight(n, kCleanerHeaderHeight);
    s.SetCheckType(n, TCheckType::ctTriStateCheckBox);
    s.WriteCheckState(n, r.checked == 0 ? TCheckState::csUncheckedNormal
                         : r.checked == r.total ? TCheckState::csCheckedNormal
                                                : TCheckState::csMixedNormal);
    nodes.append(n);
  }
  s.SetExpanded(nodes.at(0), true);
  s.SetSelected(nodes.at(2), true);
  TCleanerZV20 painter(&tree);
  tree.OnBeforeItemPaint = [&](TVirtualDrawTree* t, QPainter* p, VNode n, const QRect& r, bool& custom) {
    const Row& row = rows[nodes.indexOf(n)];
    painter.CleanerTree_PaintHeader(t, p, n, r, row.icon, QString::fromLatin1(row.text1),
                                    QString::fromLatin1(row.text2), QStringLiteral("objects"), row.checked, row.bytes,
                                    row.total);
    custom = true;
  };
  return gallery::GrabScreen(&tree);
}
