#pragma once
// The screenshot gallery: each shot draws or shows something of the program and hands back
// its pictures, written as docs/screenshots/<name>-<skin>.png for each shipped skin. Every shot
// starts with the run flags of a freshly started program, and checks that its page shows what
// the name says: a shot with a fault writes nothing and the run fails.
#include <QImage>
#include <QString>
#include <QStringList>

#include <functional>

class QWidget;
class TModulePage;
class TVirtualDrawTree;

namespace gallery {

struct Shot {
  QStringList names;
  std::function<QList<QImage>()> take;  // one picture per name, in that order
};

// Registers a shot; call from a static initialiser of the file that holds it.
bool Add(const QString& name, std::function<QImage()> take);
// Registers a walk that hands back one picture for each of `names`.
bool AddSeries(const QStringList& names, std::function<QList<QImage>()> take);

// Notes a fault of the shot being taken unless `ok`: its pictures are not written. Returns `ok`.
bool Expect(bool ok, const QString& what);
// Pumps events until `done` holds or `ms` passed; whether it holds.
bool WaitUntil(const std::function<bool()>& done, int ms = 120000);
// Waits until `page` has ended its run (search, delete, restore: it is no longer busy); a fault
// named `what` when it has not.
bool ExpectIdle(const TModulePage* page, const QString& what);
// A fault named `what` unless `tree` holds rows.
bool ExpectRows(const TVirtualDrawTree* tree, const QString& what);

// Shows `window` at a fixed place, lets it paint, and grabs it from the screen together with
// any window in front of it (tips, menus) inside `extra` pixels around it.
QImage GrabScreen(QWidget* window, int extraBelow = 0);
// Pumps events for `ms` milliseconds.
void Wait(int ms);
// Makes a fresh copy of the Windows tree at `pristine` the machine (drive C:), run by Alex with
// `consoleAccount` at the console, with the program's start-up reads, so that a shot which
// changes the system never spoils the next; the copy before is removed. The copy's host path
// (empty, and no machine, when `pristine` is empty). DemoSystemRoot: the copy in use.
QString UseFreshCopy(const QString& pristine, const QString& consoleAccount = {});
QString DemoSystemRoot();
// A fresh copy of the demo system (built once per run), with Alex's SID as the console user's;
// empty when the demo system could not be built.
QString FreshDemoSystem(const QString& consoleAccount = QStringLiteral("Alex"));
// The same without a console session on the machine.
inline QString FreshDemoMachine() { return FreshDemoSystem({}); }
// The program's real pages on a fresh copy of the demo system (the internet library recorded,
// not used) for as long as it lives; the stub pages of the other shots come back after it.
class RealPages {
 public:
  RealPages();
  ~RealPages();
  RealPages(const RealPages&) = delete;
  RealPages& operator=(const RealPages&) = delete;
};
// Waits until the start page, when it is `window`'s current page, has ended its first scan; a
// fault when it does not end or `window` shows another page.
void WaitForFirstScan(QWidget* window);
// Takes the shot with the program's texts in that language, then puts English back.
QImage InLanguage(const QString& language, const std::function<QImage()>& take);

// A sheet: captions above pictures, laid out in rows.
class Sheet {
 public:
  Sheet(const QString& title, QColor background, QColor ink);
  // A new row; a valid `band` colour fills the row's cells, with captions in `bandInk`.
  void Row(const QString& heading, QColor band = QColor(), QColor bandInk = QColor());
  void Cell(const QString& caption, const QImage& picture);
  QImage Finish() const;

 private:
  struct Item {
    QString caption;
    QImage picture;
    int row;
  };
  QString title_;
  QColor background_, ink_;
  struct Heading {
    QString text;
    QColor band, bandInk;
  };
  QList<Heading> headings_;
  QList<Item> items_;
};

}  // namespace gallery

#define GALLERY_CONCAT2(a, b) a##b
#define GALLERY_CONCAT(a, b) GALLERY_CONCAT2(a, b)
#define GALLERY_SHOT(name) \
  static QImage GALLERY_CONCAT(shot_, __LINE__)(); \
  static const bool GALLERY_CONCAT(added_, __LINE__) = gallery::Add(name, &GALLERY_CONCAT(shot_, __LINE__)); \
  static QImage GALLERY_CONCAT(shot_, __LINE__)()
