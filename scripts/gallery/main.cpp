// Writes the gallery pictures. Usage: quintrel-gallery REPO_ROOT OUTPUT_FOLDER [NAME_FILTER]
// Needs a real display (scripts/screenshots starts Xvfb), so that tips and menus are windows
// that can be grabbed from the screen.
#include "gallery.h"

#include "frame/Form_Start.h"
#include "frame/PageRegistry.h"
#include "frame/Unit1.h"
#include "frame/lib/InetLibrary.h"
#include "frame/lib/ProjectMessages.h"
#include "frame/lib/nogui_Dashboards.h"
#include "frame/lib/RunFlags.h"
#include "frame/lib/ui/PageHost.h"
#include "platform/ui/vtree_view.h"
#include "frame/lib/global.h"
#include "frame/lib/nogui_MultiUser.h"
#include "frame/lib/tosk_REG.h"
#include "frame/lib/stripeskins.h"
#include "frame/lib/tosk_apptools2.h"
#include "frame/lib/ui/Form_ToolTips.h"
#include "frame/lib/ui/global_GUI.h"
#include "platform/ui/fonts.h"
#include "platform/win/machine.h"
#include "platform/win/registry.h"
#include "testkit/demo_system.h"
#include "testkit/inet_recorder.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QPointer>
#include <QPainter>
#include <QProcess>
#include <QScreen>
#include <QTemporaryDir>
#include <QWidget>

#include <algorithm>
#include <cstdio>
#include <memory>

namespace gallery {

namespace {
QList<Shot>& Shots() {
  static QList<Shot> shots;
  return shots;
}
// The faults of the shot being taken.
QStringList& Faults() {
  static QStringList faults;
  return faults;
}
}  // namespace

RealPages::RealPages() {
  FreshDemoMachine();
  ForgetDashboardSkin();
  ClearPageRegistrations();
  RegisterAllPages();
  Inet_Replace(std::make_unique<TInetRecorder>());
}

RealPages::~RealPages() {
  ClearPageRegistrations();
  Inet_Replace(nullptr);
}

void WaitForFirstScan(QWidget* window) {
  auto* main = qobject_cast<TForm_ZV7*>(window);
  QPointer<TForm_QX_Start> start = main ? qobject_cast<TForm_QX_Start*>(main->CurrentModuleForm()) : nullptr;
  if (!Expect(bool(start), QStringLiteral("the start page is not shown")))
    return;
  Expect(WaitUntil([&] { return !start || (start->FIRST_SCAN_DONE && !start->Scanning()); }, 300000) && start,
         QStringLiteral("the first scan did not end"));
}

bool Add(const QString& name, std::function<QImage()> take) {
  Shots().append({{name}, [take = std::move(take)] { return QList<QImage>{take()}; }});
  return true;
}

bool AddSeries(const QStringList& names, std::function<QList<QImage>()> take) {
  Shots().append({names, std::move(take)});
  return true;
}

bool Expect(bool ok, const QString& what) {
  if (!ok)
    Faults().append(what);
  return ok;
}

bool WaitUntil(const std::function<bool()>& done, int ms) {
  QElapsedTimer t;
  t.start();
  while (!done()) {
    if (t.elapsed() > ms)
      return false;
    QApplication::processEvents(QEventLoop::AllEvents, 10);
  }
  return true;
}

bool ExpectIdle(const TModulePage* page, const QString& what) {
  QPointer<const TModulePage> p(page);
  return Expect(p && WaitUntil([&] { return !p || !p->IsBusy(); }) && p, what + QStringLiteral(": still busy"));
}

bool ExpectRows(const TVirtualDrawTree* tree, const QString& what) {
  return Expect(tree && tree->Store().TotalCount() > 0, what + QStringLiteral(": no rows"));
}

void Wait(int ms) {
  QElapsedTimer t;
  t.start();
  while (t.elapsed() < ms)
    QApplication::processEvents(QEventLoop::AllEvents, 10);
}

QImage GrabScreen(QWidget* window, int extraBelow) {
  window->move(40, 40);
  window->show();
  window->raise();
  Wait(900);  // longer than a tip's delay
  const QRect r = window->frameGeometry().adjusted(0, 0, 0, extraBelow);
  return window->screen()->grabWindow(0, r.x(), r.y(), r.width(), r.height()).toImage();
}

Sheet::Sheet(const QString& title, QColor background, QColor ink) : title_(title), background_(background), ink_(ink) {}

void Sheet::Row(const QString& heading, QColor band, QColor bandInk) {
  headings_.append({heading, band, bandInk});
}

void Sheet::Cell(const QString& caption, const QImage& picture) {
  items_.append({caption, picture, static_cast<int>(headings_.size()) - 1});
}

QImage Sheet::Finish() const {
  constexpr int pad = 16, gap = 20, captionH = 20, headingH = 28, titleH = 36;
  QFont small(QStringLiteral("Segoe UI"));
  small.setPixelSize(12);
  QFont bold(QStringLiteral("Segoe UI"));
  bold.setPixelSize(14);
  bold.setBold(true);
  // Lay out: one line of cells per row heading.
  QList<int> rowHeights(headings_.size(), 0);
  QList<int> rowWidths(headings_.size(), 0);
  for (const Item& it : items_) {
    const int w = std::max(it.picture.width(), QFontMetrics(small).horizontalAdvance(it.caption));
    rowWidths[it.row] += w + gap;
    rowHeights[it.row] = std::max(rowHeights[it.row], it.picture.height());
  }
  int width = 0, height = pad + titleH;
  for (int r = 0; r < headings_.size(); ++r) {
    width = std::max(width, rowWidths[r]);
    height += headingH + captionH + rowHeights[r] + gap;
  }
  QImage sheet(width + 2 * pad, height + pad, QImage::Format_ARGB32);
  sheet.fill(background_);
  QPainter p(&sheet);
  p.setRenderHint(QPainter::TextAntialiasing);
  p.setPen(ink_);
  QFont title = bold;
  title.setPixelSize(18);
  p.setFont(title);
  p.drawText(QRect(pad, pad, width, titleH), Qt::AlignLeft | Qt::AlignTop, title_);
  int y = pad + titleH;
  for (int r = 0; r < headings_.size(); ++r) {
    p.setFont(bold);
    p.setPen(ink_);
    p.drawText(QRect(pad, y, width, headingH), Qt::AlignLeft | Qt::AlignVCenter, headings_[r].text);
    y += headingH;
    if (headings_[r].band.isValid()) {
      p.fillRect(QRect(pad / 2, y - 4, width + pad, captionH + rowHeights[r] + 12), headings_[r].band);
      p.setPen(headings_[r].bandInk);
    }
    int x = pad;
    for (const Item& it : items_) {
      if (it.row != r)
        continue;
      p.setFont(small);
      const int w = std::max(it.picture.width(), QFontMetrics(small).horizontalAdvance(it.caption));
      p.drawText(QRect(x, y, w, captionH), Qt::AlignLeft | Qt::AlignTop, it.caption);
      p.drawImage(QPoint(x, y + captionH), it.picture);
      x += w + gap;
    }
    y += captionH + rowHeights[r] + gap;
  }
  return sheet;
}

}  // namespace gallery

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  if (argc < 3) {
    std::fprintf(stderr, "usage: quintrel-gallery REPO_ROOT OUTPUT_FOLDER [NAME_FILTER]\n");
    return 2;
  }
  const QString root = QDir(QString::fromLocal8Bit(argv[1])).absolutePath();
  const QString out = QDir(QString::fromLocal8Bit(argv[2])).absolutePath();
  const QString filter = argc > 3 ? QString::fromLocal8Bit(argv[3]) : QString();
  if (!LoadSubstituteFonts())
    return 1;
  QDir().mkpath(out);
  AppDir = root;
  // The language the program has chosen: its texts, and the locale of its dates.
  UI_LanguageName = QStringLiteral("en-us");
  LOAD_INTERNAL_ONLY(root + QStringLiteral("/translation"), UI_LanguageName);
  ProductTitle = QStringLiteral("Velmoran Quintrel 3");
  int written = 0;
  QStringList failed;
  for (const char* skin : {"default", "light"}) {
    SkinFolder = root + QStringLiteral("/skins/") + QLatin1String(skin);
    // The strip and the navigation overlays belong to the skin: load them anew.
    delete StripeSkinner_Instance;
    StripeSkinner_Instance = nullptr;
    StripeSkinner_CreateInstance();
    Skin_ForgetNaviPictures();
    for (const gallery::Shot& shot : gallery::Shots()) {
      if (!filter.isEmpty() && std::none_of(shot.names.begin(), shot.names.end(), [&](const QString& n) { return n.contains(filter); }))
        continue;
      // As a freshly started program has them: a main window closed by the shot before leaves
      // its closing and stop flags set, which end the next page's runs at once.
      PROGRAM_IS_CLOSING = false;
      STOP_NOW = false;
      gallery::Faults().clear();
      const QList<QImage> pictures = shot.take();
      const QString label = QStringLiteral("%1-%2").arg(shot.names.first(), QLatin1String(skin));
      if (pictures.size() != shot.names.size())
        gallery::Faults().append(QStringLiteral("%1 pictures for %2 names").arg(pictures.size()).arg(shot.names.size()));
      for (qsizetype i = 0; i < pictures.size(); ++i)
        if (pictures[i].isNull())
          gallery::Faults().append(QStringLiteral("no picture for ") + shot.names.value(i));
      if (!gallery::Faults().isEmpty()) {
        // Nothing written: a wrong picture never replaces a right one.
        for (const QString& fault : gallery::Faults())
          std::fprintf(stderr, "*** gallery: %s: %s\n", qPrintable(label), qPrintable(fault));
        failed.append(label);
        continue;
      }
      for (qsizetype i = 0; i < pictures.size(); ++i) {
        const QString file = QStringLiteral("%1/%2-%3.png").arg(out, shot.names[i], QLatin1String(skin));
        if (!pictures[i].save(file)) {
          std::fprintf(stderr, "*** gallery: %s not written\n", qPrintable(file));
          failed.append(label);
          continue;
        }
        std::printf("%s\n", qPrintable(file));
        ++written;
      }
      std::fflush(stdout);
    }
  }
  if (!failed.isEmpty())
    std::fprintf(stderr, "*** gallery: %d shot(s) failed: %s\n", int(failed.size()), qPrintable(failed.join(QStringLiteral(", "))));
  return written > 0 && failed.isEmpty() ? 0 : 1;
}
