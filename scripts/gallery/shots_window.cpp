// The main window at 1280x800 as a person meets it, on a copy of the demo system with its data
// drive D:: the first scan done, then every breadcrumb entry opened by a click on it in the
// breadcrumb's order, with the kept pages beneath; the drive dialogs as they open over the
// window; then the internet-trace page searching anew, filtered and after its delete, and the global
// search filtered. In English and in German, one walk each.
#include "gallery.h"

#include "browsers/ui/FormIC.h"
#include "search/ui/FormGlobalSearch.h"
#include "frame/Unit1.h"
#include "frame/lib/ProjectMessages.h"
#include "frame/lib/ui/FormDriveSelect.h"
#include "frame/lib/ui/FormYesNo.h"
#include "frame/lib/ui/ToskButton2.h"
#include "platform/ui/vtree_view.h"
#include "platform/win/machine.h"
#include "testkit/demo_system.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <cstdio>
#include <map>

namespace {

// The picture names of the entries, by entry number (the names of the pages' own shots).
const std::map<int, const char*>& Keys() {
  static const std::map<int, const char*> keys = {
      {1, "start"},       {8, "jumplists"},  {14, "activity"},   {2, "websites"},      {3, "webvisits"},
      {4, "downloads"},   {5, "websearch"},  {6, "logins"},      {13, "formdata"},     {9, "privacy"},
      {10, "icpage"},     {16, "globalsearch"}, {7, "dns"},      {11, "fwpage"},       {12, "undelete"},
      {15, "usb"},        {17, "ads"}};
  return keys;
}

// What the walk shows beyond the entries, in the order it meets them.
const QStringList kStates = {QStringLiteral("undelete-drive"),   QStringLiteral("ads-drive"),
                             QStringLiteral("icpage-searching"), QStringLiteral("icpage-filtered"),
                             QStringLiteral("globalsearch-filtered"), QStringLiteral("icpage-deleted")};

QStringList Names(const QString& language) {
  QStringList names;
  for (const TBreadNaviEntry& e : BreadNaviEntries())
    names << QStringLiteral("window-%1-%2").arg(QLatin1String(Keys().at(e.number)), language);
  for (const QString& s : kStates)
    names << QStringLiteral("window-%1-%2").arg(s, language);
  return names;
}

// The demo system as C:, its data drive (named streams, deleted files) as D:.
void Machine() {
  static QTemporaryDir dir;
  static const QString image = dir.filePath(QStringLiteral("D.img"));
  static const bool built = testkit::BuildDemoDataDrive(image);
  gallery::Expect(built, QStringLiteral("the data drive could not be built"));
  win::MachineSettings m = win::Machine();
  if (built)
    m.drives.append(win::DriveMapping{QLatin1Char('D'), {}, image, {}, {}, QStringLiteral("Data")});
  win::SetMachine(m);
}

class Walk {
 public:
  explicit Walk(const QString& language) : names_(Names(language)), pictures_(names_.size()) {
    window_.Perform_EveryThingAfterOnCreate();
    window_.setGeometry(0, 0, 1280, 800);
    window_.show();
    // Every dialog the walk opens is answered here: a drive dialog takes D:, another box is
    // closed (and named on the console, so that a new one is seen).
    QObject::connect(&dialogs_, &QTimer::timeout, [this] { AnswerDialog(); });
    dialogs_.start(50);
  }
  ~Walk() {
    dialogs_.stop();
    window_.close();
  }

  QList<QImage> Run() {
    for (const TBreadNaviEntry& e : BreadNaviEntries())
      Open(e.number);
    States();
    return pictures_;
  }

 private:
  QImage Screen() {
    gallery::Wait(400);
    return window_.screen()->grabWindow(0, 0, 0, window_.width(), window_.height()).toImage();
  }
  void Keep(const QString& state, const QImage& picture) {
    const qsizetype i = names_.indexOf(QStringLiteral("window-%1-%2").arg(state, names_.first().section(QLatin1Char('-'), -1)));
    if (i >= 0 && pictures_[i].isNull())
      pictures_[i] = picture;
  }
  QString Key(int number) const { return QLatin1String(Keys().at(number)); }

  void AnswerDialog() {
    QWidget* modal = QApplication::activeModalWidget();
    if (!modal || modal == answering_)
      return;
    answering_ = modal;
    if (auto* drives = qobject_cast<TForm_DriveSelect*>(modal)) {
      // Grabbed as it stands over the page that opened it.
      const QString page = window_.CurrentModuleForm() ? window_.CurrentModuleForm()->FormClass() : QString();
      Keep(page == QLatin1String("TForm_ADS2") ? QStringLiteral("ads-drive") : QStringLiteral("undelete-drive"), Screen());
      drives->DriveComboBoxEx1->setCurrentIndex(drives->DriveComboBoxEx1->findData(QStringLiteral("D")));
      drives->ToskButton_OkClick();
    } else {
      std::fprintf(stderr, "gallery: %s closed on %s\n", qPrintable(modal->metaObject()->className()),
                   qPrintable(names_.first()));
      if (auto* box = qobject_cast<TForm_YesNo*>(modal)) {
        TToskButton2* answer = yes_ && box->Button_Ja->isVisible() ? box->Button_Ja
                               : box->Button_Nein->isVisible()     ? box->Button_Nein
                                                                   : box->Button_Ok;
        answer->Click();
      } else {
        modal->close();
      }
    }
    answering_ = nullptr;
  }

  // A click on the entry, as a person makes it; the page's own run ended before the picture.
  void Open(int number) {
    QLabel* label = window_.BreadNaviLabel(number);
    QTest::mouseClick(label, Qt::LeftButton, {}, QPoint(60, 19));
    const QString what = QStringLiteral("window-") + Key(number);
    TModulePage* page = window_.CurrentModuleForm();
    if (!gallery::Expect(page && page->FormClass() == QLatin1String(BreadNaviEntry(number)->formClass) &&
                             window_.BreadNavi_Current_BigLabel() == label,
                         what + QStringLiteral(": the click did not open the page")))
      return;
    if (number == 1)
      gallery::WaitForFirstScan(&window_);
    gallery::Wait(300);  // the timers that start the page's own run
    gallery::ExpectIdle(page, what);
    gallery::Expect(gallery::WaitUntil([&] { return window_.Modulwechsel_Enabled(); }, 5000),
                    what + QStringLiteral(": the navigation stays locked"));
    for (TVirtualDrawTree* tree : page->findChildren<TVirtualDrawTree*>())
      if (tree->isVisible() && number != 16 && number != 11)
        gallery::ExpectRows(tree, what);
    Keep(Key(number), Screen());
  }

  template <class Page>
  Page* Reopen(int number) {
    QTest::mouseClick(window_.BreadNaviLabel(number), Qt::LeftButton, {}, QPoint(60, 19));
    gallery::Wait(300);
    auto* page = qobject_cast<Page*>(window_.CurrentModuleForm());
    gallery::Expect(page && gallery::WaitUntil([&] { return !page->IsBusy(); }),
                    QStringLiteral("window-") + Key(number) + QStringLiteral(": not open again or busy"));
    return page;
  }

  void States() {
    if (auto* ic = Reopen<TForm_IC>(10)) {
      // A new search, grabbed at its first step.
      QImage during;
      const auto step = ic->IC->OnProgressStep;
      ic->IC->OnProgressStep = [&, ic, step] {
        step();
        if (during.isNull()) {
          gallery::Wait(150);
          during = window_.grab().toImage();
        }
      };
      ic->ToskButton_Search->Click();
      gallery::ExpectIdle(ic, QStringLiteral("icpage-searching"));
      ic->IC->OnProgressStep = step;
      Keep(QStringLiteral("icpage-searching"), during);
      QTest::keyClicks(ic->CurvyEdit_Filter, QStringLiteral("example"));
      gallery::Expect(ic->VirtualDrawTree_IC->Store().TotalCount() > 0, QStringLiteral("icpage-filtered: no rows"));
      Keep(QStringLiteral("icpage-filtered"), Screen());
      ic->CurvyEdit_Filter->clear();
    }
    if (auto* search = Reopen<TForm_GlobalSearch>(16)) {
      QTest::keyClicks(search->CurvyEdit_Filter, QStringLiteral("example"));
      QTest::keyClick(search->CurvyEdit_Filter, Qt::Key_Return);
      gallery::ExpectIdle(search, QStringLiteral("globalsearch-filtered"));
      gallery::ExpectRows(search->VirtualDrawTree_GlobalSearch, QStringLiteral("globalsearch-filtered"));
      search->MenuItem_Filter_Modules[std::size_t(TGlobalSearchSource::LogIns)]->trigger();
      QTimer::singleShot(0, search, [search] {
        QMenu* menu = search->AdvPopupMenu_Filter;
        TToskButton2* button = search->ToskButton_Filter;
        menu->popup(button->mapToGlobal(QPoint(button->width() - menu->sizeHint().width(), button->height())));
      });
      Keep(QStringLiteral("globalsearch-filtered"), Screen());
      search->AdvPopupMenu_Filter->hide();
    }
    if (auto* ic = Reopen<TForm_IC>(10)) {
      // The delete's questions are answered yes, as a person deleting does.
      yes_ = true;
      ic->ToskButton_Delete->Click();
      gallery::ExpectIdle(ic, QStringLiteral("icpage-deleted"));
      yes_ = false;
      ic->Show_DeletedObjects();
      gallery::ExpectRows(ic->VirtualDrawTree_Deleted, QStringLiteral("icpage-deleted"));
      Keep(QStringLiteral("icpage-deleted"), Screen());
    }
  }

  const gallery::RealPages pages_;
  const bool machine_ = (Machine(), true);
  TForm_ZV7 window_;
  QStringList names_;
  QList<QImage> pictures_;
  QTimer dialogs_;
  QPointer<QWidget> answering_;
  bool yes_ = false;
};

const bool kEnglish = gallery::AddSeries(Names(QStringLiteral("en")), [] { return Walk(QStringLiteral("en")).Run(); });
const bool kGerman = gallery::AddSeries(Names(QStringLiteral("de")), [] {
  QList<QImage> pictures;
  gallery::InLanguage(QStringLiteral("de-de"), [&] {
    pictures = Walk(QStringLiteral("de")).Run();
    return QImage();
  });
  return pictures;
});

}  // namespace
