/*
 * Searches the lists other pages have already loaded, and optionally one drive's file names, for a
 * typed term, then shows the hits in one sortable list. ToskButton_SearchClick shows the search
 * form. ToskButton_StartSearchClick then reads each source page's tree in time slices and reads
 * access times on a worker. It adds the hits to the store and may scan a drive on a worker, whose
 * hits are handed back to the main thread through a queue. running_ covers the whole search and
 * scanning_ only the drive scan; Esc and New search read scanning_ to stop the scan. searched_
 * remembers which page each source was read from, so Details can later find and reveal the hit's
 * row in that page.
 */
#include "search/ui/FormGlobalSearch.h"

#include "frame/lib/DateTime.h"
#include "frame/lib/HandOver.h"
#include "frame/lib/ProjectMessages.h"
#include "frame/lib/ToskThreadTimer.h"
#include "frame/lib/ui/DashboardSource.h"
#include "frame/lib/VTree_Text.h"
#include "frame/lib/global.h"
#include "frame/lib/nogui_MultiUser.h"
#include "frame/lib/stripeskins.h"
#include "frame/lib/tosk_apptools2.h"
#include "frame/lib/ui/FormYesNo.h"
#include "frame/lib/ui/PageRun.h"
#include "frame/lib/ui/ToskButton2.h"
#include "frame/lib/ui/VTree_Kram.h"
#include "frame/lib/ui/global_GUI.h"
#include "platform/ui/htmlabel.h"
#include "platform/ui/timage.h"
#include "platform/ui/vtree_view.h"
#include "platform/win/debugout.h"
#include "platform/win/fileapi.h"
#include "frame/lib/ui/FormDriveSelect.h"

#include <QAction>
#include <QActionGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDateTime>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMenu>
#include <QMessageBox>
#include <QMovie>
#include <QPainter>
#include <QProgressBar>
#include <QTimer>
#include <QVBoxLayout>

#include <chrono>

namespace {

using S = TGlobalSearchSource;
// Index of the fourth column, "User", in the columns set by the constructor.
constexpr int kUserColumn = 3;
// GroupIndex of the user radio items in the filter menu. The source items use GroupIndex 1, so
// checking one group never unchecks the other.
constexpr int kUserGroup = 3;
// Breadcrumb entries of the sources, in TGlobalSearchSource order.
constexpr std::array<int, kGlobalSearchPageSources> kEntries = {8, 14, 2, 4, 5, 6, 13, 10};
// Page classes of the sources, in TGlobalSearchSource order.
constexpr std::array<const char*, kGlobalSearchPageSources> kClasses = {
    "TForm_JumpLists", "TForm_Activity", "TForm_Websites", "TForm_WebDownloads",
    "TForm_WebSearch", "TForm_WebLogIns", "TForm_WebFormData", "TForm_IC"};

// The comparer dereferences the result directly, while the other callers check it for null first.
const TGlobalSearchNodeData* Hit(const VTreeStore& store, VNode n) { return store.GetNodeData<TGlobalSearchNodeData>(n); }

// Without a skinner the image stays null, and Draw_Cell then skips drawing the file or folder
// icon.
QImage StripIcon(int size, int index) {
  QImage icon;
  if (StripeSkinner_Instance)
    StripeSkinner_Instance->CopyToPicture(size, icon, index, false, 1.0f);
  return icon;
}

}  // namespace

// A source index at or past kGlobalSearchPageSources has no breadcrumb entry and maps to 0.
int GlobalSearch_EntryOf(TGlobalSearchSource source) {
  const int i = int(source);
  return i < kGlobalSearchPageSources ? kEntries[std::size_t(i)] : 0;
}

// An out-of-range source gives an empty class name, so GlobalSearch_TreeOf finds no tree for it.
QString GlobalSearch_ClassOf(TGlobalSearchSource source) {
  const int i = int(source);
  return i >= 0 && i < kGlobalSearchPageSources ? QString::fromLatin1(kClasses[std::size_t(i)]) : QString();
}

// The page's class must match the source's class, so a page of another kind never yields a tree.
// The tree pointer is read from a view that is destroyed on return.
TVirtualDrawTree* GlobalSearch_TreeOf(TGlobalSearchSource source, TModulePage* page) {
  if (!page || page->FormClass() != GlobalSearch_ClassOf(source))
    return nullptr;
  const std::unique_ptr<TDashboardSource> view = PageSourceOf(page);
  return view ? view->Tree() : nullptr;
}

// Only top-level nodes are walked, and every one adds to Total. A row is shown when it has a
// record, the user is empty or equal, and no source is given or it matches. For example, 5 rows
// with the Websites filter and 2 website hits give Total 5 and Visible 2.
TGlobalSearchFilterCounts Apply_GlobalSearchFilter(VTreeStore& store, const QString& user,
                                                   std::optional<TGlobalSearchSource> source) {
  TGlobalSearchFilterCounts counts;
  const VTreeUpdate update(store);
  for (VNode n = store.GetFirst(); n; n = store.GetNextSibling(n)) {
    const TGlobalSearchNodeData* d = Hit(store, n);
    ++counts.Total;
    const bool shown = d && (user.isEmpty() || d->UserName == user) && (!source || d->Source == *source);
    counts.Visible += shown ? 1 : 0;
    store.SetVisible(n, shown);
  }
  return counts;
}

TForm_GlobalSearch::TForm_GlobalSearch(QWidget* parent)
    : TListPage(parent, QStringLiteral("TForm_GlobalSearch"), QStringLiteral("Form_GlobalSearch"),
                QStringLiteral("VirtualDrawTree_GlobalSearch"), 22) {
  // Each page source's caption is its breadcrumb caption, or empty when there is no main form.
  // Captions holds one more entry than there are page sources.
  for (int i = 0; i < kGlobalSearchPageSources; ++i)
    Captions[std::size_t(i)] = MainForm_Ref ? MainForm_Ref->BreadNaviCaption(kEntries[std::size_t(i)]) : QString();
  // The extra last caption belongs to the drive's file hits and is also used by the last source
  // menu item.
  Captions.back() = MESSAGE_GLOBALSEARCH_DRIVE;
  CreateControls();
  VTreeStore& store = VirtualDrawTree_GlobalSearch->Store();
  store.SetRecordType<TGlobalSearchNodeData>();
  store.SetColumns({{QStringLiteral("Time"), 132},
                    {QStringLiteral("Object"), 400},
                    {QStringLiteral("Found by"), 200},
                    {QStringLiteral("User"), 100}});
  // Newest hits come first by default.
  store.SetSortColumn(0);
  store.SetSortDirection(TSortDirection::sdDescending);
  store.OnCompareNodes = [](const VTreeStore& t, VNode a, VNode b, int column) {
    const TGlobalSearchNodeData* x = Hit(t, a);
    const TGlobalSearchNodeData* y = Hit(t, b);
    switch (column) {
      case 0: return CompareDoubles(x->Time, y->Time);
      case 1: return CompareTextsNoCase(x->Text, y->Text);
      case 2: return CompareTextsNoCase(x->ModuleCaption, y->ModuleCaption);
      case 3: return CompareTextsNoCase(x->UserName, y->UserName);
      default: return 0;
    }
  };
  LOAD_TRANSLATION_TO_FORM(AppDir + QStringLiteral("\\translation"), UI_LanguageName, this);
  Label_Total->setText(MESSAGE_TOOLBARS_PLEASE_WAIT_SHORT);
  // The loop goes up to and including kGlobalSearchPageSources, so the drive item also gets its
  // caption.
  for (int i = 0; i <= kGlobalSearchPageSources; ++i)
    MenuItem_Filter_Modules[std::size_t(i)]->setText(Captions[std::size_t(i)]);
  store.SetColumnText(kUserColumn, MESSAGE_MULTIUSER_USER);
  MenuItem_Filter_AllUsers->setText(MESSAGE_MULTIUSER_ALLUSERS);
  // The User column shows with two or more users, and then a user menu is built. With fewer, the
  // All users item is hidden, which makes SelectedUser return empty. The column still shows if any
  // browser has more than one profile.
  bool userColumn = MultiUser_List.size() >= 2;
  if (userColumn) {
    BuildUserFilterMenu(MultiUser_List, AdvPopupMenu_Filter, MenuItem_Filter_AllUsers);
  } else {
    MenuItem_Filter_AllUsers->setVisible(false);
    const TBrowserProfiles* profiles = BrowserProfiles();
    userColumn = profiles && (profiles->count_Profiles_FireFox > 1 || profiles->count_Profiles_Chrome > 1 ||
                              profiles->count_Profiles_EdgeChrome > 1);
  }
  store.SetColumnVisible(kUserColumn, userColumn);
  Finish({AdvPopupMenu_Filter}, MESSAGEHTML_NOTHINGFOUND_GLOBALSEARCH);
  Skin_ButtonsOnPanel(Panel_Search);
  ToskButton_StartSearch->setMinimumWidth(qMax(110, ToskButton_StartSearch->AutoWidthFor()));
  Create_BrowserImageList();
  fileIcon_ = StripIcon(16, 19);
  folderIcon_ = StripIcon(16, 27);
  Image_Search->SetPicture(StripIcon(64, 60));
  TVTree_DefaultEvents::Install(VirtualDrawTree_GlobalSearch);
  VirtualDrawTree_GlobalSearch->OnDrawNode = [this](TVirtualDrawTree* t, const TVTPaintInfo& info) { Draw_Cell(t, info); };
  VirtualDrawTree_GlobalSearch->OnFocusChanged = [this](TVirtualDrawTree*, VNode) { Update_Details(); };
  // An unselected double-clicked row becomes the only selection, because Details acts on the first
  // selected row.
  VirtualDrawTree_GlobalSearch->OnNodeDblClick = [this](TVirtualDrawTree* tree, VNode node, int) {
    if (node && !tree->Store().Selected(node)) {
      tree->Store().ClearSelection();
      tree->Store().SetSelected(node, true);
      tree->Store().SetFocusedNode(node);
    }
    ToskButton_DetailsClick();
  };
  // Drive scan errors are reported through this callback after the scan.
  ShowError = [this](const QString& text) { QMessageBox::critical(this, ProductTitle, text); };
  // The page opens on the search form, not on an empty list.
  ToskButton_SearchClick();
  ToskThreadTimer_Starter->SetEnabled(true);
}

TForm_GlobalSearch::~TForm_GlobalSearch() = default;

void TForm_GlobalSearch::CreateControls() {
  ToskButton_Search->setObjectName(QStringLiteral("ToskButton_Search"));
  ToskButton_Search->SetCaption(QStringLiteral("New search"));
  ToskButton_Details->setObjectName(QStringLiteral("ToskButton_Details"));
  ToskButton_Details->SetCaption(QStringLiteral("Details"));
  Set_FitColumns({1});
  VirtualDrawTree_GlobalSearch->setFocusPolicy(Qt::StrongFocus);

  // The bar is only shown during a drive scan and is fed from the scan's progress counter.
  ProgressBar1 = new QProgressBar(Panel_Oben);
  ProgressBar1->setObjectName(QStringLiteral("ProgressBar1"));
  ProgressBar1->setFixedSize(150, 16);
  ProgressBar1->setTextVisible(false);
  ProgressBar1->setRange(0, 1000);   // the reader reports 0..1000
  ProgressBar1->hide();
  Add_BeforeFilter(ProgressBar1, 8);

  // Panel_Search and Image_Animation are placed over the tree's parent, not in a layout, so they
  // are positioned by hand.
  QWidget* middle = VirtualDrawTree_GlobalSearch->parentWidget();
  // The form is centred on the list's place whatever hides or shows around it.
  middle->installEventFilter(this);
  Image_Animation = new QLabel(middle);
  Image_Animation->setObjectName(QStringLiteral("Image_Animation"));
  Image_Animation->hide();
  CreateSearchForm(middle);
  CreateFilterMenu();

  // Starter_Ticked runs on this timer once the constructor enables it.
  ToskThreadTimer_Starter->SetInterval(150);
}

void TForm_GlobalSearch::Starter_Ticked() {
  // Clicking New search while a search runs would be ignored, so the tick does nothing then.
  if (!running_)
    ToskButton_Search->Click();
}

void TForm_GlobalSearch::CreateSearchForm(QWidget* middle) {
  Panel_Search = new QWidget(middle);
  Panel_Search->setObjectName(QStringLiteral("Panel_Search"));
  // The fixed size is what PlaceNothingFound centres in the middle widget.
  Panel_Search->setFixedSize(520, 230);
  auto* row = new QHBoxLayout(Panel_Search);
  row->setContentsMargins(12, 12, 12, 12);
  row->setSpacing(16);
  Image_Search = new TImage(Panel_Search);
  Image_Search->setObjectName(QStringLiteral("Image_Search"));
  Image_Search->setFixedSize(64, 64);
  row->addWidget(Image_Search, 0, Qt::AlignTop);
  auto* col = new QVBoxLayout;
  col->setSpacing(10);
  HTMLabel_Search2 = new THTMLabel(Panel_Search);
  HTMLabel_Search2->setObjectName(QStringLiteral("HTMLabel_Search2"));
  HTMLabel_Search2->setProperty("Tag", 1);
  HTMLabel_Search2->SetHTMLText(QStringLiteral("<b>Search everywhere</b><br>A name, an address or a file: every list the "
                                               "other pages found is searched."));
  HTMLabel_Search2->setFixedHeight(54);
  col->addWidget(HTMLabel_Search2);
  // The list's search box is the search form's text box here.
  CurvyEdit_Filter->setParent(Panel_Search);
  CurvyEdit_Filter->setFixedWidth(380);
  CurvyEdit_Filter->show();
  col->addWidget(CurvyEdit_Filter);
  auto* drive = new QHBoxLayout;
  CheckBox_SearchDrive = new QCheckBox(QStringLiteral("Search file names on drive"), Panel_Search);
  CheckBox_SearchDrive->setObjectName(QStringLiteral("CheckBox_SearchDrive"));
  CheckBox_SearchDrive->setProperty("Tag", 1);
  DriveComboBoxEx1 = new QComboBox(Panel_Search);
  DriveComboBoxEx1->setObjectName(QStringLiteral("DriveComboBoxEx1"));
  DriveComboBoxEx1->setMinimumWidth(120);
  drive->addWidget(CheckBox_SearchDrive);
  drive->addWidget(DriveComboBoxEx1);
  drive->addStretch(1);
  col->addLayout(drive);
  ToskButton_StartSearch = new TToskButton2(Panel_Search);
  ToskButton_StartSearch->setObjectName(QStringLiteral("ToskButton_StartSearch"));
  ToskButton_StartSearch->setProperty("Tag", 1);
  ToskButton_StartSearch->SetCaption(QStringLiteral("Start"));
  ToskButton_StartSearch->SetActionButton(true);
  // Stays disabled until the text box has text; Filter_Text_Changed and ToskButton_SearchClick
  // keep it in step.
  ToskButton_StartSearch->setEnabled(false);
  ToskButton_StartSearch->setFixedHeight(34);
  ToskButton_StartSearch->OnClick = [this](QObject*) { ToskButton_StartSearchClick(); };
  col->addWidget(ToskButton_StartSearch, 0, Qt::AlignLeft);
  col->addStretch(1);
  row->addLayout(col, 1);
  // Return in the text box starts a search only when there is text. ToskButton_StartSearchClick
  // checks this again.
  connect(CurvyEdit_Filter, &QLineEdit::returnPressed, this, [this] {
    if (!CurvyEdit_Filter->text().isEmpty())
      ToskButton_StartSearch->Click();
  });
}

void TForm_GlobalSearch::CreateFilterMenu() {
  // The source items are exclusive: exactly one of "All pages", the page sources and the drive can
  // be checked.
  sources_ = new QActionGroup(this);
  sources_->setExclusive(true);
  // Each item stores its source index as data. SelectedSource reads the data back, and -1 means no
  // source filter.
  auto add = [this](const QString& name, int source) {
    QAction* a = AdvPopupMenu_Filter->addAction(QString());
    a->setObjectName(name);
    a->setProperty("GroupIndex", 1);
    a->setCheckable(true);
    a->setData(source);
    sources_->addAction(a);
    return a;
  };
  MenuItem_Filter_Modules_All = add(QStringLiteral("MenuItem_Filter_Modules_All"), -1);
  MenuItem_Filter_Modules_All->setProperty("Tag", 1);
  MenuItem_Filter_Modules_All->setText(QStringLiteral("All pages"));
  MenuItem_Filter_Modules_All->setChecked(true);
  static const char* const kNames[] = {"JumpLists", "Activity", "Websites", "Downloads", "WebSearch",
                                       "LogIns",    "FormData", "IC2",      "Drive"};
  // One item per page source plus the drive item, whose data is kGlobalSearchPageSources. kNames
  // must have that many entries plus one.
  for (int i = 0; i <= kGlobalSearchPageSources; ++i)
    MenuItem_Filter_Modules[std::size_t(i)] =
        add(QStringLiteral("MenuItem_Filter_Modules_") + QLatin1String(kNames[i]), i);
  // Any source choice re-filters the list at once.
  connect(sources_, &QActionGroup::triggered, this, [this] { Apply_Filter(); });
  Add_AllUsersItem(kUserGroup);
}

// Mirrors the Return-key rule: Start is enabled only when there is text.
void TForm_GlobalSearch::Filter_Text_Changed() { ToskButton_StartSearch->setEnabled(!CurvyEdit_Filter->text().isEmpty()); }

void TForm_GlobalSearch::keyPressEvent(QKeyEvent* event) {
  // Esc stops only a running drive scan; the slices over the pages' lists do not check STOP_NOW
  // here.
  if (event->key() == Qt::Key_Escape && scanning_) {
    STOP_NOW = true;
    return;
  }
  TModulePage::keyPressEvent(event);
}

void TForm_GlobalSearch::pressStop() { STOP_NOW = true; }

bool TForm_GlobalSearch::eventFilter(QObject* watched, QEvent* event) {
  // Only resizes of the middle widget matter, because the panel and animation are centred in it.
  if (event->type() == QEvent::Resize && Panel_Search && watched == Panel_Search->parentWidget())
    PlaceNothingFound();
  return TModulePage::eventFilter(watched, event);
}

void TForm_GlobalSearch::PlaceNothingFound() {
  QWidget* middle = Panel_Search->parentWidget();
  // For example, a middle of 800×600 and the 520×230 panel give (140, 185). A smaller middle
  // clamps the position to 0.
  Panel_Search->move(qMax(0, (middle->width() - Panel_Search->width()) / 2),
                     qMax(0, (middle->height() - Panel_Search->height()) / 2));
  TListPage::PlaceNothingFound();
  // The animation sits centred but shifted up by 15 pixels, so it clears the text placed below it.
  if (Image_Animation->movie())
    Image_Animation->move((middle->width() - Image_Animation->width()) / 2,
                          qMax(0, (middle->height() - Image_Animation->height() - 30) / 2));
}

void TForm_GlobalSearch::Show_Animation(bool show) {
  // The movie is made only once and parented to the label. If the file is missing or invalid it is
  // deleted, and a later call tries again.
  if (show && !Image_Animation->movie()) {
    auto* movie = new QMovie(win::HostPathOf(AppDir + QStringLiteral("\\skins\\Search_DC.gif")), QByteArray(), Image_Animation);
    if (movie->isValid())
      Image_Animation->setMovie(movie);
    else
      delete movie;
  }
  QMovie* movie = Image_Animation->movie();
  if (!movie)
    return;
  if (show) {
    // With animations off the first frame is still shown as a still picture.
    if (ShowAnimations_Enabled)
      movie->start();
    else
      movie->jumpToFrame(0);
    Image_Animation->adjustSize();
    PlaceNothingFound();
    Image_Animation->show();
    Image_Animation->raise();
  } else {
    movie->stop();
    Image_Animation->hide();
  }
}

void TForm_GlobalSearch::ToskButton_SearchClick() {
  // New search has three roles. During a drive scan it stops the scan, during the rest of a search
  // it does nothing, and otherwise it shows the search form.
  if (scanning_) {   // during a drive scan it stops the scan; the hits so far are shown
    STOP_NOW = true;
    return;
  }
  if (running_)
    return;
  // The drive list is refilled each time. The earlier choice is kept by its text if that drive is
  // still there, and otherwise the first drive is chosen.
  const QString chosen = DriveComboBoxEx1->currentText();
  DriveComboBoxEx1->clear();
  // Fixed, removable and unknown drives (types 3, 2, 0); the first is chosen.
  for (const TDriveItem& d : TForm_DriveSelect::DrivesOfTypes({0, 2, 3}))
    DriveComboBoxEx1->addItem(d.Text(), QString(d.Letter));
  const int again = DriveComboBoxEx1->findText(chosen);
  DriveComboBoxEx1->setCurrentIndex(again >= 0 ? again : 0);
  PlaceNothingFound();
  Panel_Search->show();
  Panel_Search->raise();
  // Everything belonging to the result list is hidden, so only the search form shows.
  Panel_Unten->hide();
  ToskButton_Filter->hide();
  VirtualDrawTree_GlobalSearch->hide();
  Panel_NothingFound->hide();
  Label_Total->hide();
  ToskButton_StartSearch->setEnabled(!CurvyEdit_Filter->text().isEmpty());
  ToskButton_Search->setEnabled(false);
  CurvyEdit_Filter->setFocus();
}

// Copies the hit into a new top-level row; the module caption is looked up by source index.
VNode TForm_GlobalSearch::Add_Hit(const TGlobalSearchHit& hit) {
  VTreeStore& store = VirtualDrawTree_GlobalSearch->Store();
  const VNode n = store.AddChild({});
  TGlobalSearchNodeData* d = store.GetNodeData<TGlobalSearchNodeData>(n);
  d->Time = hit.Time;
  d->Text = hit.Text;
  d->Source = hit.Source;
  d->ModuleCaption = Captions[std::size_t(hit.Source)];
  d->UserName = hit.UserName;
  d->Browser = hit.Browser;
  d->IsFolder = hit.IsFolder;
  // File hits have no source page. For page hits, the page, its instance and the hit's key are
  // kept so Details can find the row again.
  if (hit.Source != S::Files) {
    const QPointer<TModulePage>& page = searched_[std::size_t(hit.Source)];
    d->SourceNode.Page = page;
    d->SourceNode.PageInstance = page ? page->Instance() : 0;
    d->SourceNode.Key = hit.Node;
  }
  return n;
}

void TForm_GlobalSearch::ToskButton_StartSearchClick() {
  if (running_ || CurvyEdit_Filter->text().isEmpty())
    return;
  // running_ stays set for the whole search. It is cleared by hand before the final Click, because
  // otherwise ToskButton_SearchClick would return at once.
  TRunningFlag flag(running_);
  TPageRun run(this);
  TNavigationLock lock;
  VTreeStore& store = VirtualDrawTree_GlobalSearch->Store();
  store.Clear();
  // The term is uppercased once, and the upper form is what the collectors and the scanner get.
  SearchTerm = CurvyEdit_Filter->text();
  SearchTerm_Upped = SearchTerm.toUpper();
  Panel_Search->hide();
  Label_Total->setText(MESSAGE_TOOLBARS_PLEASE_WAIT_SHORT);
  Label_Total->show();

  // 1. The source pages' trees, read where they live, in slices.
  std::vector<TGlobalSearchHit> hits;
  // source and cursor live outside the slice lambda so the next slice resumes there. An empty
  // cursor means a source is starting, and only then is its page looked up.
  int source = 0;
  VNode cursor;
  searched_ = {};
  // The lambda returns true to ask for another slice and false when all sources are read. If
  // Slices returns false the search stops here.
  const bool read = run.Slices([&](std::chrono::steady_clock::time_point deadline) {
    while (source < kGlobalSearchPageSources) {
      const auto s = TGlobalSearchSource(source);
      QPointer<TModulePage>& page = searched_[std::size_t(source)];
      if (!cursor)
        page = LoadedPageOf<TModulePage>(GlobalSearch_ClassOf(s));
      // A busy page, a page that is not loaded or one of the wrong class is skipped with no hits.
      TVirtualDrawTree* tree = page && !page->IsBusy() ? GlobalSearch_TreeOf(s, page) : nullptr;
      // A tree refilled between two slices ends its source: its earlier hits are stale anyway.
      if (tree && (!cursor || tree->Store().IsValid(cursor)) &&
          GlobalSearch_CollectSlice(s, tree->Store(), cursor, SearchTerm_Upped, hits, deadline))
        return true;
      cursor = {};
      ++source;
      // The deadline is also checked between sources, so many empty sources cannot overrun one
      // slice.
      if (std::chrono::steady_clock::now() >= deadline)
        return true;
    }
    return false;
  });
  if (!read)
    return;
  // 2. The internet traces' file times, off the main thread.
  const TWorkerOutcome times = run.Work([&] { GlobalSearch_ReadAccessTimes(hits); });
  if (times.Closing)
    return;
  {
    // One update bracket covers all slices, so the tree is not refreshed for each added row.
    const VTreeUpdate update(store);
    std::size_t next = 0;
    if (!run.Slices([&](std::chrono::steady_clock::time_point deadline) {
          for (; next < hits.size(); ++next) {
            // The clock is read only every 256 hits: with 1000 hits it is checked at 255, 511 and
            // 767.
            if ((next & 255) == 255 && std::chrono::steady_clock::now() >= deadline)
              return true;
            Add_Hit(hits[next]);
          }
          return false;
        }))
      return;
  }
  // 3. One drive's names.
  const QString letter = DriveComboBoxEx1->currentData().toString();
  if (CheckBox_SearchDrive->isChecked() && !letter.isEmpty()) {
    const QString root = letter + QStringLiteral(":\\");
    ProgressBar1->setValue(0);
    ProgressBar1->show();
    Label_Total->setText(MESSAGE_TOOLBARS_PLEASE_WAIT_SHORT + QLatin1Char(' ') + MESSAGE_DRIVE + QLatin1Char(' ') + root);
    // The pages' lists take a moment; only the drive's names run long enough for the animation.
    Show_Animation(true);
    // New search and Esc stop the scan.
    Panel_Unten->show();
    ToskButton_Details->setEnabled(false);
    ToskButton_Search->setEnabled(true);
    // The scanner runs on a worker and posts each hit to the queue. The drain hooks add the hits
    // to the store on the main thread, inside an update bracket, and move the bar to the shared
    // progress value.
    THandOverQueue<TGlobalSearchHit> queue;
    std::atomic<int> progress{0};
    TDriveScanResult result;
    TPumpedWorkerHooks hooks = HandOverHooks(queue, [&](TGlobalSearchHit& h) { Add_Hit(h); });
    hooks.Drain = [&, drain = hooks.Drain](std::chrono::steady_clock::time_point deadline) {
      ProgressBar1->setValue(progress.load());
      const VTreeUpdate update(store);
      return drain(deadline);
    };
    // scanning_ is set only for the scan, so Esc and New search can stop it through STOP_NOW.
    TRunningFlag scan(scanning_);
    const TWorkerOutcome o = run.Work(
        [&] {
          result = GlobalSearch_ScanDrive(root, SearchTerm_Upped, [&](TGlobalSearchHit&& h) { queue.Post(std::move(h)); },
                                          &progress);
        },
        hooks);
    if (o.Closing)
      return;
    // The bar ends full even when the scan was stopped or failed.
    ProgressBar1->setValue(1000);
    if (result.Error != TDriveScanError::None && ShowError)
      ShowError(DriveScanErrorText(result.Error));
    // The error box runs a modal event loop, so closing is checked again after it.
    if (PROGRAM_IS_CLOSING)
      return;
    ProgressBar1->hide();
    Show_Animation(false);
  }
  // Hits found: the list is sorted by the current column and shown, then the source and user
  // filters are applied.
  if (store.GetFirst()) {
    store.SortTree(store.SortColumn(), store.SortDirection());
    Panel_Search->hide();
    Panel_Unten->show();
    ToskButton_Filter->show();
    VirtualDrawTree_GlobalSearch->show();
    ToskButton_Search->setEnabled(true);
    FitColumnWidths_Visible(VirtualDrawTree_GlobalSearch, {1});
    Apply_Filter();
    Update_Details();
    return;
  }
  // No hits: the info is shown, then the search form comes back for another term.
  Show_Info(MESSAGEHTML_GLOBALSEARCH_NOTHINGFOUND);
  if (PROGRAM_IS_CLOSING)
    return;
  running_ = false;
  ToskButton_Search->Click();
}

QString TForm_GlobalSearch::SelectedUser() const {
  // A hidden All users item means a single user, and a checked one means all users. Either way
  // there is no user filter.
  if (!MenuItem_Filter_AllUsers->isVisible() || MenuItem_Filter_AllUsers->isChecked())
    return {};
  return GetCheckedMenuCaption(AdvPopupMenu_Filter, kUserGroup);
}

std::optional<TGlobalSearchSource> TForm_GlobalSearch::SelectedSource() const {
  const QAction* a = sources_->checkedAction();
  // No checked item, or "All pages" with data -1, means no source filter.
  if (!a || a->data().toInt() < 0)
    return {};
  return TGlobalSearchSource(a->data().toInt());
}

void TForm_GlobalSearch::Apply_Filter() {
  const QString user = SelectedUser();
  win::DebugLine(QStringLiteral("SelectedUser=") + user);
  const TGlobalSearchFilterCounts counts =
      Apply_GlobalSearchFilter(VirtualDrawTree_GlobalSearch->Store(), user, SelectedSource());
  // "%1" in the header becomes the total. When a filter hides rows the visible count is appended,
  // for example a total of 40 followed by the filtered text with 12.
  QString header = QString(MESSAGE_GLOBALSEARCH_HEADER).replace(QStringLiteral("%1"), QString::number(counts.Total), Qt::CaseInsensitive);
  if (counts.Visible != counts.Total)
    header += QStringLiteral(" (") +
              QString(MESSAGE_DOWNLOADS_HEADER_FILTERED).replace(QStringLiteral("%1"), QString::number(counts.Visible)) +
              QLatin1Char(')');
  Label_Total->setText(header);
  ShowNothingFound(counts.Visible == 0);
  Update_Details();
}

void TForm_GlobalSearch::Update_Details() {
  const VTreeStore& store = VirtualDrawTree_GlobalSearch->Store();
  const VNode n = store.GetFirstSelected();
  const TGlobalSearchNodeData* d = n ? Hit(store, n) : nullptr;
  // Details is off during a search and for file hits, which have no page to open.
  ToskButton_Details->setEnabled(!running_ && d && d->Source != S::Files);
}

void TForm_GlobalSearch::ToskButton_DetailsClick() {
  if (running_)
    return;
  const VTreeStore& store = VirtualDrawTree_GlobalSearch->Store();
  const VNode n = store.GetFirstSelected();
  const TGlobalSearchNodeData* d = n ? Hit(store, n) : nullptr;
  if (!d || d->Source == S::Files)
    return;
  // The source and the reference are copied before OpenEntry, so later steps do not read the row
  // record through d.
  const TGlobalSearchSource source = d->Source;
  const TPageNodeRef ref = d->SourceNode;
  if (MainForm_Ref)
    MainForm_Ref->OpenEntry(GlobalSearch_EntryOf(source));
  // LivePage is asked again after the page has been opened, and no tree means the page is gone or
  // of another class.
  TVirtualDrawTree* tree = GlobalSearch_TreeOf(source, ref.LivePage());
  if (!tree)
    return;
  VNode target = ref.Resolve(tree->Store());
  if (!target)
    return;   // the page searched again since: its item is not the hit's any more
  // A hit hidden by the page's own filter or by collapsed parents is revealed first.
  if (!tree->Store().IsFullyVisible(target)) {
    Reveal_Hit(ref.LivePage(), tree, target);
    // Re-filtering may turn the event loop: the page and its item are looked up again.
    tree = GlobalSearch_TreeOf(source, ref.LivePage());
    target = tree ? ref.Resolve(tree->Store()) : VNode{};
    if (!target)
      return;
  }
  // The hit becomes the page's only selection and focus, then it is scrolled into view.
  tree->Store().ClearSelection();
  tree->Store().SetSelected(target, true);
  tree->Store().SetFocusedNode(target);
  tree->ScrollIntoView(target, true);
}

void TForm_GlobalSearch::Reveal_Hit(TModulePage* page, TVirtualDrawTree* tree, VNode target) {
  // The page's own filter from before hides the hit: first its search text goes, then, while
  // the hit is still hidden, its filter menu's radio groups go back to "all" (users, kinds,
  // browsers), each re-filtering the page. A group that reads the page anew (the jump lists'
  // kinds) makes the hit stale; the caller looks it up again.
  VTreeStore& store = tree->Store();
  // Expands every parent of the target, then reports whether it is fully visible. An invalid
  // target returns true, so no more filters are reset for it.
  const auto shown = [&] {
    if (!store.IsValid(target))
      return true;   // nothing more to widen for this hit
    for (VNode p = store.GetParent(target); p; p = store.GetParent(p))
      store.SetExpanded(p, true);
    return store.IsFullyVisible(target);
  };
  // The page's dashboard view clears its own text filter where it can. Otherwise a non-empty text
  // box named CurvyEdit_Filter is cleared.
  if (const std::unique_ptr<TDashboardSource> view = PageSourceOf(page); view && view->ClearTextFilter()) {
  } else if (auto* edit = page->findChild<QLineEdit*>(QStringLiteral("CurvyEdit_Filter")); edit && !edit->text().isEmpty()) {
    edit->clear();
  }
  // Each "all" radio item is reset in turn, checking the hit again before each, so filters that
  // don't hide the hit are left alone.
  for (const char* name : {"MenuItem_Filter_AllUsers", "MenuItem_Filter_Browser_All", "MenuItem_Filter_All"}) {
    if (shown())
      return;
    for (QAction* all : page->findChildren<QAction*>(QLatin1String(name)))
      if (all->isCheckable() && !all->isChecked())
        all->trigger();
  }
  // Expands the hit's parents once more after the last reset.
  shown();
}

void TForm_GlobalSearch::Draw_Cell(TVirtualDrawTree* tree, const TVTPaintInfo& info) const {
  const TGlobalSearchNodeData* d = Hit(tree->Store(), info.Node);
  if (!d)
    return;
  QPainter& p = *info.Canvas;
  p.save();
  SetRowTextStyle(p, info.Selected && tree->hasFocus());
  p.setBackgroundMode(Qt::TransparentMode);
  const QRect& cell = info.ContentRect;
  switch (info.Column) {
    case 0:
      // A time of 0 leaves the cell blank.
      if (d->Time != 0)
        TextOutEllipsis(&p, cell, 0, 2, DateTimeText(d->Time));
      break;
    case 1:
      // File hits draw a file or folder icon, and other hits draw their browser's icon. For a
      // 22-pixel cell with top 0 the icon's top is 0+1+3-2 = 2.
      if (d->Source == S::Files) {
        const QImage& icon = d->IsFolder ? folderIcon_ : fileIcon_;
        if (!icon.isNull())
          p.drawImage(QPoint(cell.left(), cell.top() + 1 + (cell.height() - 16) / 2 - 2), icon);
      } else {
        Draw_BrowserIcon(d->Browser, p, cell, 1, 0);
      }
      // The text starts 20 pixels in, to leave room for the icon.
      TextOutEllipsis(&p, cell, 20, 2, d->Text);
      break;
    case 2: TextOutEllipsis(&p, cell, 0, 2, d->ModuleCaption); break;
    case 3: TextOutEllipsis(&p, cell, 0, 2, d->UserName); break;
    default: break;
  }
  p.restore();
}

void Register_Page_GlobalSearch() {
  // A factory is registered under the class name, which GlobalSearch_ClassOf-style lookups compare
  // with FormClass.
  RegisterPageClass(16, QStringLiteral("TForm_GlobalSearch"), [] { return new TForm_GlobalSearch; });
}
