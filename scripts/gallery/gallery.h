#pragma once
// The screenshot gallery: each shot draws or shows something of the program and hands back
// one picture, written as docs/screenshots/<name>-<skin>.png for each shipped skin.
#include <QImage>
#include <QString>

#include <functional>

class QWidget;

namespace gallery {

struct Shot {
  QString name;
  std::function<QImage()> take;
};

// Registers a shot; call from a static initialiser of the file that holds it.
bool Add(const QString& name, std::function<QImage()> take);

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
// Waits until the start page, when it is `window`'s current page, has ended its first scan.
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
