/*
 * Builds and drives the internet-trace page. It has two trees, found and deleted, which share one
 * column set and one header painter. A search fills the found tree on a worker through TPageRun. A
 * delete removes the checked items on the worker, then moves them in time slices into the deleted
 * tree. After each change, the level-wise TCleanerZV20 routines drop or fold headers, and
 * Refresh_Status_IC recomputes counts and picks what the middle area shows. Running() gates most
 * handlers. OnChecking and OnChecked, with DO_NOT_UPDATE_ONCHECKED_UNTIL_HEADER, reduce a header's
 * cascade of check events to one status refresh.
 */
#include "browsers/ui/FormIC.h"

#include "frame/lib/DateTime.h"
#include "browsers/ui/FormBrowsersOpen.h"
#include "browsers/ui/FormIC_Rows.h"
#include "browsers/ui/FormIC_SafeWebsites.h"

#include "frame/lib/ProjectMessages.h"
#include "frame/lib/RunFlags.h"
#include "frame/lib/ToskThreadTimer.h"
#include "frame/lib/global.h"
#include "frame/lib/stripeskins.h"
#include "frame/lib/tosk_apptools2.h"
#include "frame/lib/ui/Form_ToolTips.h"
#include "frame/lib/ui/PageRun.h"
#include "frame/lib/ui/SkinAll.h"
#include "frame/lib/ui/ToskButton2.h"
#include "frame/lib/ui/VTree_Kram.h"
#include "frame/lib/ui/global_GUI.h"
#include "platform/ui/htmlabel.h"
#include "platform/ui/vtree_view.h"
#include "platform/win/debugout.h"
#include "platform/win/fileapi.h"
#include "platform/win/shlobj.h"

#include <QAction>
#include <QComboBox>
#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMenu>
#include <QMouseEvent>
#include <QMovie>
#include <QPainter>
#include <QProgressBar>
#include <QStyle>
#include <QStyleOptionButton>
#include <QVBoxLayout>

#include <chrono>

namespace {

using NodeData = TInternetCleaner2NodeData;

const NodeData* RecOf(const VTreeStore& s, VNode n) {
  return s.GetNodeData<NodeData>(n);
}

// Every placeholder, wherever it stands and in any letter case.
QString Fill(QString text, const QList<QPair<QString, QString>>& values) {
  // Pairs apply in list order, so a value that contains a later key is itself replaced by that
  // later pair.
  for (const auto& [key, value] : values)
    text.replace(key, value, Qt::CaseInsensitive);
  return text;
}

// Runs `fn` after expanding or collapsing.
class ExpandWatch final : public VTreeObserver {
 public:
  explicit ExpandWatch(std::function<void()> fn) : fn_(std::move(fn)) {}
  // Any change kind other than Expansion (checks, inserts, sorts) is ignored, so the callback runs
  // only on expand and collapse.
  void TreeChanged(VTreeChange kind) override {
    if (kind == VTreeChange::Expansion)
      fn_();
  }

 private:
  std::function<void()> fn_;
};

}  // namespace

// ---- free helpers

TBrowserSet Browsers_To_Warn(const TICPageOptions& options, const VTreeStore* found,
                             const std::function<int(const QString&)>& hideValue,
                             const std::function<bool(TBrowserType)>& isRunning) {
  // Only the Search part of the options is used. The search passes a null store because it has no
  // tree yet, while the delete passes the found store.
  return IC_BrowsersToWarn(options.Search, found, hideValue, isRunning);
}

// ---- creation

TForm_IC::TForm_IC(QWidget* parent, TICPageLinks links) : TModulePage(parent), Links(std::move(links)) {
  SetFormClass(QStringLiteral("TForm_IC"));
  setObjectName(QStringLiteral("Form_IC"));
  CreateControls();
  // The engine works on the found tree's store itself, so CreateControls must have created
  // VirtualDrawTree_IC before this line.
  IC = std::make_unique<TInternetCleaner2>(&VirtualDrawTree_IC->Store());
  for (int index : {58, 111, 112, 113, 115, 114, 220, 250})
    IC->ImageList_FixedIcons.append(QIcon(QPixmap::fromImage(StripPicture(16, index))));
  // Each engine step raises the bar by one but stops at the maximum, so more steps than the range
  // set at the start of a run leave the bar full rather than overflowing it.
  IC->OnProgressStep = [this] {
    if (ProgressBar_IC->value() < ProgressBar_IC->maximum())
      ProgressBar_IC->setValue(ProgressBar_IC->value() + 1);
  };
  SetupTree(VirtualDrawTree_IC, true);
  SetupTree(VirtualDrawTree_Deleted, false);
  // The count caches are bound to the stores and are reset first in the destructor, while both
  // stores still exist.
  foundCounts_ = std::make_unique<VTreeCounts>(VirtualDrawTree_IC->Store(), TInternetCleaner2::ItemCountRules());
  deletedCounts_ =
      std::make_unique<VTreeCounts>(VirtualDrawTree_Deleted->Store(), TInternetCleaner2::ItemCountRules());
  // The constructor hooks the found tree, and Init_Tree hooks the deleted tree as well, so both
  // trees get the header button's hover and click handling.
  CleanerZV20 = std::make_unique<TCleanerZV20>(VirtualDrawTree_IC);
  CleanerZV20->Init_Tree(VirtualDrawTree_Deleted);
  // After the trees have their columns: the translation holds the found tree's column texts,
  // which the deleted tree shares.
  LOAD_TRANSLATION_TO_FORM(AppDir + QStringLiteral("\\translation"), UI_LanguageName, this);
  VirtualDrawTree_Deleted->Store().SetColumns(VirtualDrawTree_IC->Store().Columns());
  ToskButton_SwitchView->SetCaption(MESSAGE_CLEANER_ZV27_SWITCH);
  setWindowTitle(MESSAGE_MODULNAME_IC);
  Skin_ButtonsOnPanel(Panel_Unten);
  Skin_ButtonsOnPanel(Panel_Oben);
  // The bar's layout sizes the buttons by their translated captions in the skin's font.
  for (TToskButton2* b : Panel_Unten->findChildren<TToskButton2*>()) {
    b->setFixedHeight(34);
    b->setMinimumWidth(b->AutoWidthFor());
  }
  // The switch button lives on the middle panel, not in Panel_Unten, so the loop above does not
  // size it.
  ToskButton_SwitchView->resize(ToskButton_SwitchView->AutoWidthFor(), 34);
  CurvyEdit_Filter->setPlaceholderText(MESSAGE_SEARCHBOXES_EMPTYTEXT);
  const QImage find = StripPicture(16, 15, 0.5f);
  if (!find.isNull())
    CurvyEdit_Filter->addAction(QIcon(QPixmap::fromImage(find)), QLineEdit::LeadingPosition);
  ComboBoxEx1->addItem(QIcon(QPixmap::fromImage(StripPicture(16, 15))), MESSAGE_CLEANER_ZV27_FOUND);
  ComboBoxEx1->addItem(QIcon(QPixmap::fromImage(StripPicture(16, 14))), MESSAGE_CLEANER_ZV27_DELETED);
  ComboBoxEx1->setCurrentIndex(0);

  VTreeStore& found = VirtualDrawTree_IC->Store();
  // Checking is always allowed. A change that starts on a header, moving to a non-mixed state,
  // raises the flag and records that header. This happens only if no cascade is in progress, so
  // headers reached later in the same cascade are not recorded.
  found.OnChecking = [this](VTreeStore& s, VNode n, TCheckState& state, bool& allowed) {
    allowed = true;
    const NodeData* d = RecOf(s, n);
    if (d && d->IsHeader && state != TCheckState::csMixedNormal && state != TCheckState::csMixedPressed &&
        !DO_NOT_UPDATE_ONCHECKED_UNTIL_HEADER) {
      DO_NOT_UPDATE_ONCHECKED_UNTIL_HEADER = true;
      headerInProgress_ = n;
    }
  };
  // No refresh happens during a run. While the flag is up, item check events stay silent. Only the
  // recorded header's OnChecked lowers the flag and refreshes, so checking a header over many
  // items gives one refresh instead of one per item.
  found.OnChecked = [this](VTreeStore& s, VNode n) {
    if (Running())
      return;
    const NodeData* d = RecOf(s, n);
    if (d && d->IsHeader) {
      // The header the change started on refreshes once; the headers below and above it that
      // follow along do not.
      if (n == headerInProgress_) {
        DO_NOT_UPDATE_ONCHECKED_UNTIL_HEADER = false;
        headerInProgress_ = {};
        Refresh_Status_IC();
      }
    } else if (!DO_NOT_UPDATE_ONCHECKED_UNTIL_HEADER) {
      Refresh_Status_IC();
    }
  };

  // The timer starts disabled. showEvent enables it when AutoStartSearch is set, so the first
  // search begins 150 ms after the page is shown.
  ToskThreadTimer_AutoStartSearch = new TToskThreadTimer(this);
  ToskThreadTimer_AutoStartSearch->SetInterval(150);
  ToskThreadTimer_AutoStartSearch->SetEnabled(false);
  ToskThreadTimer_AutoStartSearch->OnTimer = [this](QObject*) { ToskThreadTimer_AutoStartSearchTimer(); };
  // Brings the labels and the Delete button in line with the still-empty trees before the page is
  // first shown.
  Refresh_Status_IC();
  ToolTips_CreateInstance()->AddToList(ToskButton_Options_SafeWebSites, ToskButton_Options_SafeWebSites->Caption(),
                                       MESSAGEHTML_TOOLTIPS_IC_SAFECOOKIES);
}

TForm_IC::~TForm_IC() {
  // The stores outlive their watchers only inside this destructor.
  foundCounts_.reset();
  deletedCounts_.reset();
  // Both handlers capture this, so clearing them stops later check events on the store from
  // reaching the page.
  VirtualDrawTree_IC->Store().OnChecking = nullptr;
  VirtualDrawTree_IC->Store().OnChecked = nullptr;
  // Each ExpandWatch is unhooked from the store it was added to in SetupTree before watchers_
  // frees it.
  for (auto& [store, watcher] : watchers_)
    store->RemoveObserver(watcher.get());
}

// Builds four bands from top to bottom: the status panel (marked label, filter, view box, progress
// bar), the middle panel (both trees, animation picture and text, switch button), the warning
// label and the button bar. It then wires the buttons and the pop-up menu.
void TForm_IC::CreateControls() {
  auto* root = new QVBoxLayout(this);
  root->setContentsMargins(0, 0, 0, 0);
  root->setSpacing(0);

  Panel_Oben = new QWidget(this);
  Panel_Oben->setObjectName(QStringLiteral("Panel_Oben"));
  Panel_Oben->setFixedHeight(56);
  auto* top = new QHBoxLayout(Panel_Oben);
  top->setContentsMargins(12, 6, 12, 6);
  HTMLabel_Marked = new THTMLabel(Panel_Oben);
  HTMLabel_Marked->setObjectName(QStringLiteral("HTMLabel_Marked"));
  HTMLabel_Marked->SetVAlignment(THTMLabel::TVAlignment::tvaCenter);
  HTMLabel_Marked->hide();
  // Hidden during a run, it still keeps the filter and the view box at the right.
  QSizePolicy keep = HTMLabel_Marked->sizePolicy();
  keep.setRetainSizeWhenHidden(true);
  HTMLabel_Marked->setSizePolicy(keep);
  CurvyEdit_Filter = new QLineEdit(Panel_Oben);
  CurvyEdit_Filter->setObjectName(QStringLiteral("CurvyEdit_Filter"));
  CurvyEdit_Filter->setFixedWidth(200);
  // textEdited fires only on user typing, not on clear() or setText, so clearing the filter when a
  // search starts does not rerun the filter.
  connect(CurvyEdit_Filter, &QLineEdit::textEdited, this, [this] { Apply_Tree_Filter(); });
  ComboBoxEx1 = new QComboBox(Panel_Oben);
  ComboBoxEx1->setObjectName(QStringLiteral("ComboBoxEx1"));
  ComboBoxEx1->setFixedWidth(180);
  // activated fires only on a user choice. Code that sets the index itself calls ComboBoxEx1Change
  // directly, as Show_FoundObjects and the search do.
  connect(ComboBoxEx1, &QComboBox::activated, this, [this] { ComboBoxEx1Change(); });
  ProgressBar_IC = new QProgressBar(Panel_Oben);
  ProgressBar_IC->setObjectName(QStringLiteral("ProgressBar_IC"));
  ProgressBar_IC->setFixedWidth(180);
  ProgressBar_IC->setTextVisible(false);
  ProgressBar_IC->hide();
  top->addWidget(HTMLabel_Marked, 1);
  top->addWidget(CurvyEdit_Filter);
  top->addWidget(ComboBoxEx1);
  top->addWidget(ProgressBar_IC);
  root->addWidget(Panel_Oben);

  auto* middle = new QWidget(this);
  middle->setObjectName(QStringLiteral("Panel_Middle"));
  // The pictures and the trees stand on white.
  middle->setAutoFillBackground(true);
  QPalette white = middle->palette();
  white.setColor(QPalette::Window, Qt::white);
  middle->setPalette(white);
  auto* stack = new QVBoxLayout(middle);
  stack->setContentsMargins(0, 0, 0, 0);
  VirtualDrawTree_IC = new TVirtualDrawTree(middle);
  VirtualDrawTree_IC->setObjectName(QStringLiteral("VirtualDrawTree_IC"));
  VirtualDrawTree_IC->setProperty("Tag", 1);   // its column texts come from the translation
  VirtualDrawTree_Deleted = new TVirtualDrawTree(middle);
  VirtualDrawTree_Deleted->setObjectName(QStringLiteral("VirtualDrawTree_Deleted"));
  VirtualDrawTree_Deleted->hide();
  stack->addWidget(VirtualDrawTree_IC);
  stack->addWidget(VirtualDrawTree_Deleted);
  // The picture, its text and the switch button are not in the stack layout. resizeEvent places
  // them by hand over the middle panel.
  Image_Animation = new QLabel(middle);
  Image_Animation->setObjectName(QStringLiteral("Image_Animation"));
  Image_Animation->hide();
  Label_Animation = new QLabel(middle);
  Label_Animation->setObjectName(QStringLiteral("Label_Animation"));
  Label_Animation->setAlignment(Qt::AlignCenter);
  Label_Animation->setTextFormat(Qt::RichText);
  Label_Animation->hide();
  ToskButton_SwitchView = New_TranslatedButton(middle, "ToskButton_SwitchView", QString());
  ToskButton_SwitchView->hide();
  // Both directions go through the combo box, so DeletedView stays the one place that says which
  // tree is shown.
  ToskButton_SwitchView->OnClick = [this](QObject*) {
    if (DeletedView())
      Show_FoundObjects();
    else
      Show_DeletedObjects();
  };
  root->addWidget(middle, 1);

  HTMLabel_Warning = new THTMLabel(this);
  HTMLabel_Warning->setObjectName(QStringLiteral("HTMLabel_Warning"));
  HTMLabel_Warning->SetFontColor(QColor(176, 32, 32));
  HTMLabel_Warning->setContentsMargins(12, 2, 12, 2);
  HTMLabel_Warning->setFixedHeight(40);
  HTMLabel_Warning->hide();
  root->addWidget(HTMLabel_Warning);

  Panel_Unten = new QWidget(this);
  Panel_Unten->setObjectName(QStringLiteral("Panel_Unten"));
  Panel_Unten->setFixedHeight(64);
  auto* bottom = new QHBoxLayout(Panel_Unten);
  bottom->setContentsMargins(12, 0, 12, 0);
  ToskButton_MainMenu = New_TranslatedButton(Panel_Unten, "ToskButton_MainMenu", QString());
  ToskButton_MainMenu->hide();
  ToskButton_Options = New_TranslatedButton(Panel_Unten, "ToskButton_Options", QStringLiteral("Options"));
  ToskButton_Options_SafeWebSites =
      New_TranslatedButton(Panel_Unten, "ToskButton_Options_SafeWebSites", QStringLiteral("Trusted sites"));
  ToskButton_MoreFunctions = New_TranslatedButton(Panel_Unten, "ToskButton_MoreFunctions", QStringLiteral("More functions"));
  ToskButton_MoreFunctions->SetDropDownArrow(true);
  ToskButton_Stop = New_TranslatedButton(Panel_Unten, "ToskButton_Stop", QStringLiteral("Stop"));
  ToskButton_Search = New_TranslatedButton(Panel_Unten, "ToskButton_Search", QStringLiteral("Search"));
  ToskButton_Delete = New_TranslatedButton(Panel_Unten, "ToskButton_Delete", QStringLiteral("Delete"));
  ToskButton_Delete->SetActionButton(true);
  // These three start disabled. SetRunning sets Search, Delete and Stop at each run's start and
  // end, and Refresh_Status_IC sets Delete from the status.
  for (TToskButton2* b : {ToskButton_Stop, ToskButton_Search, ToskButton_Delete})
    b->setEnabled(false);
  bottom->addWidget(ToskButton_MainMenu);
  bottom->addWidget(ToskButton_Options);
  bottom->addWidget(ToskButton_Options_SafeWebSites);
  bottom->addWidget(ToskButton_MoreFunctions);
  bottom->addStretch(1);
  bottom->addWidget(ToskButton_Stop);
  bottom->addWidget(ToskButton_Search);
  bottom->addWidget(ToskButton_Delete);
  root->addWidget(Panel_Unten);

  ToskButton_MainMenu->OnClick = [this](QObject*) {
    if (Links.ShowMainMenu)
      Links.ShowMainMenu();
  };
  ToskButton_Options->OnClick = [this](QObject*) {
    if (!Running() && Links.ShowOptions)
      Links.ShowOptions();
  };
  ToskButton_Options_SafeWebSites->OnClick = [this](QObject*) { ToskButton_Options_SafeWebSitesClick(); };
  ToskButton_MoreFunctions->OnClick = [this](QObject*) { ToskButton_MoreFunctionsClick(); };
  ToskButton_Stop->OnClick = [this](QObject*) { AdvToolBarButton_IC_StopClick(); };
  ToskButton_Search->OnClick = [this](QObject*) { AdvToolBarButton_IC_SearchClick(); };
  ToskButton_Delete->OnClick = [this](QObject*) { AdvToolBarButton_IC_DeleteClick(); };

  AdvPopupMenu_IC = new QMenu(this);
  AdvPopupMenu_IC->setObjectName(QStringLiteral("AdvPopupMenu_IC"));
  // Each action runs its handler only when no run is in progress, whatever state the menu was
  // opened in.
  auto item = [this](const char* name, const QString& caption, int icon, std::function<void()> run) {
    QAction* a = AdvPopupMenu_IC->addAction(QIcon(QPixmap::fromImage(StripPicture(16, icon))), caption);
    a->setObjectName(QLatin1String(name));
    a->setProperty("Tag", 1);
    connect(a, &QAction::triggered, this, [this, run = std::move(run)] {
      if (!Running())
        run();
    });
    return a;
  };
  // Each item shows the strip cell made for its meaning (scripts/skingen/icons.tsv).
  MenuItem_IC_MarkSelected = item("MenuItem_IC_MarkSelected", QStringLiteral("Mark selected"), 20, [this] {
    CheckNodes(VirtualDrawTree_IC, true);
    Refresh_Status_IC();
  });
  MenuItem_IC_UnmarkSelected = item("MenuItem_IC_UnmarkSelected", QStringLiteral("Unmark selected"), 21, [this] {
    UncheckNodes(VirtualDrawTree_IC, true);
    Refresh_Status_IC();
  });
  AdvPopupMenu_IC->addSeparator();
  MenuItem_IC_MakeSafeCookies_ZV20 = item("MenuItem_IC_MakeSafeCookies_ZV20",
                                          QStringLiteral("Keep the cookies of the selected sites"), 124,
                                          [this] { MenuItem_IC_MakeSafeCookies_ZV20Click(); });
  AdvPopupMenu_IC->addSeparator();
  MenuItem_ExpandAll = item("MenuItem_ExpandAll", QStringLiteral("Expand all"), 13, [this] {
    // Expand all and Collapse all act on whichever tree is shown. The mark, check and report items
    // always use the tree named in their handler.
    ShownTree()->Store().FullExpand();
    Refresh_Status_IC();
  });
  MenuItem_CollapseAll = item("MenuItem_CollapseAll", QStringLiteral("Collapse all"), 13, [this] {
    ShownTree()->Store().FullCollapse();
    Refresh_Status_IC();
  });
  // Collapsing is the expanding chevron turned upside down.
  MenuItem_CollapseAll->setIcon(QIcon(QPixmap::fromImage(StripPicture(16, 13).mirrored(false, true))));
  MenuItem_CheckAll = item("MenuItem_CheckAll", QStringLiteral("Check all"), 20, [this] {
    CheckNodes(VirtualDrawTree_IC, false);
    Refresh_Status_IC();
  });
  MenuItem_UncheckAll = item("MenuItem_UncheckAll", QStringLiteral("Uncheck all"), 21, [this] {
    UncheckNodes(VirtualDrawTree_IC, false);
    Refresh_Status_IC();
  });
  MenuItem_Report_ZV27 = item("MenuItem_Report_ZV27", QStringLiteral("Report of the found traces"), 45, [this] {
    Export_Text_Report(PageReportPlace().Folder + QStringLiteral("/IC_export.txt"), VirtualDrawTree_IC, false);
  });
  MenuItem_Report_Deleted =
      item("MenuItem_Report_Deleted", QStringLiteral("Report of the deleted traces"), 45, [this] {
        Export_Text_Report(PageReportPlace().Folder + QStringLiteral("/IC_exportDeleted.txt"), VirtualDrawTree_Deleted,
                           true);
      });
  // Each time the menu opens, its items are enabled to fit the current view and selection.
  connect(AdvPopupMenu_IC, &QMenu::aboutToShow, this, [this] { AdvPopupMenu_ICPopup(); });
}

// Shared setup for both trees; only the found tree gets check boxes. Header rows are painted in
// full by PaintHeaderRow through OnBeforeItemPaint, which sets custom for them. Every other cell
// is drawn by IC_DrawItemCell.
void TForm_IC::SetupTree(TVirtualDrawTree* tree, bool checkBoxes) {
  VTreeStore& s = tree->Store();
  IC_SetupStore(s, checkBoxes);
  tree->Header().SetHeight(18);
  tree->Indent = 16;
  // Level-0 rows start one indent in, as the header rows draw their check boxes.
  tree->Margin = tree->Indent + 4;
  tree->ShowCheckBoxes = checkBoxes;
  tree->ShowTreeButtons = false;
  tree->MultiSelect = true;
  tree->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(tree, &QWidget::customContextMenuRequested, this, [this, tree](const QPoint& pos) {
    if (!Running())
      AdvPopupMenu_IC->popup(tree->viewport()->mapToGlobal(pos));
  });
  TVTree_DefaultEvents::Install(tree);
  tree->OnDrawNode = [this](TVirtualDrawTree* t, const TVTPaintInfo& info) {
    if (info.Canvas)
      IC_DrawItemCell(*IC, t->Store(), info.Node, info.Column, *info.Canvas,
                      info.Column <= 0 ? info.ContentRect : info.CellRect.adjusted(4, 0, 0, 0));
  };
  tree->OnBeforeItemPaint = [this](TVirtualDrawTree* t, QPainter* p, VNode n, const QRect& r, bool& custom) {
    const NodeData* d = RecOf(t->Store(), n);
    if (d && d->IsHeader) {
      PaintHeaderRow(t, p, n, r);
      custom = true;
    }
  };
  // Expanding and collapsing changes the status and the column header.
  auto expand = std::make_unique<ExpandWatch>([this] {
    if (!Running())
      Refresh_Status_IC();
  });
  s.AddObserver(expand.get());
  // The watcher is kept with its store so the destructor can unhook it before either goes.
  watchers_.push_back({&s, std::move(expand)});
}

// ---- showing and the first search

void TForm_IC::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (AutoStartSearch)
    ToskThreadTimer_AutoStartSearch->SetEnabled(true);
}

void TForm_IC::ToskThreadTimer_AutoStartSearchTimer() {
  // The timer disables itself first so it fires only once. Clearing AutoStartSearch keeps later
  // show events from starting another search.
  ToskThreadTimer_AutoStartSearch->SetEnabled(false);
  if (!AutoStartSearch)
    return;
  AutoStartSearch = false;
  ToskButton_Search->Click();
}

void Register_Page_IC() {
  RegisterPageClass(10, QStringLiteral("TForm_IC"), [] { return new TForm_IC; });
}

// This is also called with nullptr by ShowAnimation, Refresh_Status_IC and ComboBoxEx1Change, to
// re-place the hand-placed widgets after their content changes.
void TForm_IC::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  for (TVirtualDrawTree* t : {VirtualDrawTree_IC, VirtualDrawTree_Deleted})
    FitColumnWidths(t, {0, 1});
  QWidget* middle = Image_Animation->parentWidget();
  const int h = Image_Animation->sizeHint().height();
  const int w = Image_Animation->sizeHint().width();
  // Centres the picture horizontally and lifts it 15 px. For example, a 600-px middle and a 200-px
  // picture give y = (600 − 200 − 30) / 2 = 185. The max keeps y at 0 or above on low panels.
  Image_Animation->setGeometry((middle->width() - w) / 2, std::max(0, (middle->height() - h - 30) / 2), w, h);
  // The text spans the full width 4 px under the picture and is at least 40 px high. The switch
  // button is centred 16 px below the text.
  Label_Animation->setGeometry(0, Image_Animation->geometry().bottom() + 4, middle->width(),
                               std::max(Label_Animation->heightForWidth(middle->width()), 40));
  const int bw = ToskButton_SwitchView->width();
  ToskButton_SwitchView->move((middle->width() - bw) / 2, Label_Animation->geometry().bottom() + 16);
}

// ---- state helpers

bool TForm_IC::Running() const {
  return running_;
}

bool TForm_IC::DeletedView() const {
  return ComboBoxEx1->currentIndex() == 1;
}

TVirtualDrawTree* TForm_IC::ShownTree() const {
  return DeletedView() ? VirtualDrawTree_Deleted : VirtualDrawTree_IC;
}

void TForm_IC::SetRunning(bool running) {
  running_ = running;
  ToskButton_Search->setEnabled(!running);
  ToskButton_Delete->setEnabled(!running);
  ToskButton_MoreFunctions->setEnabled(!running);
  ToskButton_Options_SafeWebSites->setEnabled(!running);
  CurvyEdit_Filter->setEnabled(!running);
  ComboBoxEx1->setEnabled(!running);
  // The view box is hidden, not only disabled, because the progress bar takes its place in the top
  // panel during a run.
  ComboBoxEx1->setVisible(!running);
  ProgressBar_IC->setVisible(running);
  ToskButton_Stop->setEnabled(running);
  ToskButton_MainMenu->setEnabled(!running);
  // Page navigation is switched off through the hook for the length of the run and back on
  // afterwards.
  if (Links.EnableNavigation)
    Links.EnableNavigation(!running);
}

void TForm_IC::ShowAnimation(const QString& gif, const QString& text) {
  // If the animation cannot be loaded, the picture is left empty but the text is still shown.
  if (!Load_Animation(Image_Animation, movie_, AppDir + QStringLiteral("\\skins\\") + gif, this))
    Image_Animation->clear();
  Label_Animation->setText(text);
  Image_Animation->adjustSize();
  Image_Animation->show();
  Label_Animation->show();
  // Re-places the picture and text, since the picture's size may have changed.
  resizeEvent(nullptr);
}

void TForm_IC::HideAnimation() {
  Image_Animation->hide();
  Label_Animation->hide();
  if (movie_)
    movie_->stop();
}

void TForm_IC::ShowTreeOf(bool deletedView) {
  VirtualDrawTree_IC->setVisible(!deletedView);
  VirtualDrawTree_Deleted->setVisible(deletedView);
}

// ---- count cache

VTreeCounts& TForm_IC::CountsOf(TVirtualDrawTree* tree) {
  // Any tree other than the found one maps to the deleted tree's counts.
  return tree == VirtualDrawTree_IC ? *foundCounts_ : *deletedCounts_;
}

TForm_IC::THeaderCounts TForm_IC::HeaderCounts(TVirtualDrawTree* tree, VNode header) {
  return CountsOf(tree).Of(header);
}

// ---- status

void TForm_IC::Update_Status_Counts() {
  // Rebuilds CurrentStatus from both trees' cached totals, so the status text and the reports read
  // the same numbers.
  CurrentStatus = IC_Status(CountsOf(VirtualDrawTree_IC).All(), CountsOf(VirtualDrawTree_Deleted).All());
}

bool TForm_IC::PasswordsChecked() const {
  // Saved passwords go without a question, so the page says beforehand that they will.
  return IC_PasswordsChecked(VirtualDrawTree_IC->Store(), passwordBrowsers_);
}

// Gathers both trees' state and the last runs' outcomes into a TICStatusInput. IC_StatusView
// decides the texts, the Delete state and what the middle shows. When v.Texts is false, only the
// Delete button, the hidden switch button, the column header and a repaint change.
void TForm_IC::Refresh_Status_IC() {
  ++statusRefreshes_;
  TVirtualDrawTree* shown = ShownTree();
  const bool deletedView = shown == VirtualDrawTree_Deleted;
  VTreeStore& s = shown->Store();
  Update_Status_Counts();
  TICStatusInput in;
  in.Running = Running();
  in.DeletedView = deletedView;
  in.Filter = CurvyEdit_Filter->text();
  in.Status = CurrentStatus;
  // Visible items of the shown tree: only a filter hides items.
  in.Visible = in.Filter.isEmpty() ? CountsOf(shown).All() : IC_VisibleItems(s);
  in.ShownNodes = s.TotalCount();
  in.OtherNodes = (deletedView ? VirtualDrawTree_IC : VirtualDrawTree_Deleted)->Store().TotalCount();
  in.SearchComplete = SEARCH_COMPLETE;
  in.LastSearch = LastSearchOutcome;
  in.LastDelete = LastDeleteOutcome;
  in.NotDeleted = IC->Stat_NotDeleted.load();
  in.PasswordsChecked = PasswordsChecked();
  in.ReportNote = reportNote_;
  in.SizeText = [](std::int64_t bytes) { return FormatByteSize(bytes); };
  const TICStatusView v = IC_StatusView(in);
  ToskButton_Delete->setEnabled(v.DeleteEnabled);
  // The switch button is hidden first and shown again only when the view asks for it, so it never
  // lingers from an earlier state.
  ToskButton_SwitchView->hide();
  if (v.Texts) {
    HTMLabel_Marked->SetHTMLText(v.Marked);
    HTMLabel_Warning->SetHTMLText(v.Warning);
    HTMLabel_Warning->setVisible(!v.Warning.isEmpty());
    switch (v.Middle) {
      case TICMiddle::NothingDeleted:
        shown->hide();
        ShowAnimation(QStringLiteral("Cleaner_empty.gif"), MESSAGE_CLEANER_ZV27_STATUS_NOTHING_DELETED);
        break;
      case TICMiddle::NothingFound:
        shown->hide();
        ShowAnimation(QStringLiteral("success.gif"), MESSAGEHTML_XVR_SEARCHDONE_IC_NOTHING);
        break;
      case TICMiddle::SearchIncomplete:
        shown->hide();
        ShowAnimation(QStringLiteral("Cleaner_empty.gif"), MESSAGEHTML_IC_SEARCH_INCOMPLETE);
        break;
      case TICMiddle::Tree:
        HideAnimation();
        ShowTreeOf(deletedView);
        break;
      case TICMiddle::Unchanged:
        break;
    }
    ToskButton_SwitchView->setVisible(v.SwitchView);
    // The button's place depends on the text above it, so the layout is redone when it appears.
    if (v.SwitchView)
      resizeEvent(nullptr);
  }
  // The column header shows only when IC_OpenCategories reports more than zero for the shown tree.
  shown->Header().SetVisible(IC_OpenCategories(s) > 0);
  shown->Invalidate();
}

// ---- headers

void TForm_IC::Build_Category_Nodes(TVirtualDrawTree* tree) {
  IC_BuildCategoryNodes(tree->Store(), tree == VirtualDrawTree_Deleted);
}

void TForm_IC::PaintHeaderRow(TVirtualDrawTree* tree, QPainter* canvas, VNode node, const QRect& rowRect) {
  const VTreeStore& s = tree->Store();
  const NodeData* d = RecOf(s, node);
  const bool deletedTree = tree == VirtualDrawTree_Deleted;
  const int level = s.GetNodeLevel(node);
  // Counts as the found tree checks them; the deleted tree shows all its items.
  const THeaderCounts c = HeaderCounts(tree, node);
  const std::uint32_t total = level == 1 ? std::uint32_t(s.ChildCount(node)) : c.Total;
  const std::uint32_t checked = deletedTree ? (level == 1 ? c.Total : 0) : c.Checked;
  const std::int64_t bytes = deletedTree ? (level == 1 ? c.TotalBytes : 0) : c.CheckedBytes;
  // MESSAGE_OBJECT is passed as the unit for a total of exactly 1, so "(1 object)" reads in the
  // singular.
  CleanerZV20->CleanerTree_PaintHeader(tree, canvas, node, rowRect, d->HeaderIcon(), d->HeaderText1(), d->HeaderText2(),
                                       MESSAGE_OBJECTS, checked, bytes, total, MESSAGE_OBJECT);
}

// ---- search

TICSearchOptions TForm_IC::SearchSnapshot(const TICPageOptions& options) const {
  return options.Search;
}

void TForm_IC::Check_Browsers_Running(TVirtualDrawTree* tree) {
  const TICPageOptions options = Links.ReadOptions();
  TInternetCleaner2& engine = *IC;
  const TInternetCleaner2::ProcessScope processes(engine);
  const TBrowserSet s = Browsers_To_Warn(options, tree ? &tree->Store() : nullptr, Links.ReadHideValue,
                                         [&](TBrowserType b) { return engine.is_Browser_running(b); });
  TBrowsersRetryHooks hooks;
  // The question goes through Links.AskBrowsersOpen when it is set, otherwise through the default
  // dialog. An empty Links.EndBrowsers leaves ending to Close_Running_Browsers.
  if (Links.AskBrowsersOpen)
    hooks.Ask = [this](TBrowserSet failed, const QString& top) { return Links.AskBrowsersOpen(this, failed, top); };
  hooks.End = Links.EndBrowsers;
  hooks.Parent = this;
  // Without a main form, the host panel stays null.
  hooks.HostPanel = MainForm_Ref ? MainForm_Ref->Panel1() : nullptr;
  // Once: whatever the answer, the run goes on; the engine skips what is still held.
  Warn_Running_Browsers(s, hooks);
}

void TForm_IC::AdvToolBarButton_IC_SearchClick() {
  // Stop is enabled only during a run, so this also rejects a start while a run is winding down.
  if (ToskButton_Stop->isEnabled() || Running())
    return;
  // A search fills only the found tree, so the view switches to it first.
  if (ComboBoxEx1->currentIndex() != 0) {
    ComboBoxEx1->setCurrentIndex(0);
    ComboBoxEx1Change();
  }
  // Clears the cascade flag in case an earlier cascade never reached its header's OnChecked;
  // otherwise item checks in the new tree would stay silent.
  DO_NOT_UPDATE_ONCHECKED_UNTIL_HEADER = false;
  SEARCH_COMPLETE = false;
  STOP_NOW = false;
  stoppedByUser_ = false;
  LastSearchOutcome = TICRunOutcome::None;
  reportNote_.clear();
  // Drops the old results before the new run. The filter is cleared without being reapplied, since
  // clear() raises no textEdited.
  VirtualDrawTree_IC->Store().Clear();
  CurvyEdit_Filter->clear();
  const TICPageOptions options = Links.ReadOptions();
  const TICSearchOptions snapshot = SearchSnapshot(options);
  passwordBrowsers_ = IC_PasswordBrowsers(snapshot);
  // One step per enabled browser plus one. For example, three enabled browsers give a range of 0
  // to 4, and the bar is set to its maximum when the worker returns.
  ProgressBar_IC->setRange(0, 1 + snapshot.EnabledBrowsers());
  ProgressBar_IC->setValue(0);
  SetRunning(true);
  Refresh_Status_IC();

  IC->NewSearch();
  VirtualDrawTree_IC->hide();
  HTMLabel_Warning->hide();
  ShowAnimation(QStringLiteral("Search_IC.gif"), MESSAGE_ZV20_CLEANER_STATUS_SEARCH);
  // The trust list, flags and profile exclusions are set on this thread before the worker starts.
  IC->Clear_TrustedCookies();
  if (options.KeepCookies)
    IC->Add_to_TrustedCookies(options.Cookies);
  IC->FLAG_TRUST_WEBSITEDATA = options.TrustWebsiteData;
  IC->FLAG_SEARCHOTHERUSERFOLDERS_FIREFOX = options.MultiUser_FireFox;
  IC->FLAG_SEARCHOTHERUSERFOLDERS_CHROME = options.MultiUser_Chrome;
  IC->FLAG_SEARCHOTHERUSERFOLDERS_EDGECHROME = options.MultiUser_EdgeChrome;
  IC->FLAG_SEARCH_PROFILES_CHROME = true;
  // Profiles switched off in the options are never searched.
  IC->DisabledProfileFolders.clear();
  TBrowserProfiles* profiles = BrowserProfiles();
  profiles->Read_Active();
  for (const TBrowserProfile& p : profiles->Profiles)
    if (!p.active)
      IC->DisabledProfileFolders << p.FullFolder;

  // The warning comes after the options are set and before the worker starts. It has no tree to
  // look at yet.
  Check_Browsers_Running(nullptr);

  // STOP_NOW was cleared at the click: a Stop pressed during the browsers' question counts.
  TPageRun run(this, TPageRun::TStop::Keep);
  VTreeStore& found = VirtualDrawTree_IC->Store();
  TWorkerOutcome result;
  {
    const VTreeUpdate update(found);
    Build_Category_Nodes(VirtualDrawTree_IC);
    IC->Get_LocalPaths_forUser(QString());
    result = run.Work([this, snapshot] { Search_All_Browsers(*IC, snapshot); }, IC->HandOverHooks());
    // If the page is closing during the run, the handler returns at once and skips the stats and
    // status.
    if (result.Closing)
      return;
    ProgressBar_IC->setValue(ProgressBar_IC->maximum());
    IC->Add_Images_To_ImagelistInternal_afterSearch();
    if (found.SortColumn() != NoColumn)
      found.SortTree(found.SortColumn(), found.SortDirection());
    // Categories (level 1) go first, so a browser whose every category was removed is already
    // empty when level 0 is checked.
    TCleanerZV20::CleanerTree_Remove_empty_Headers(found, 1);
    TCleanerZV20::CleanerTree_Remove_empty_Headers(found, 0);
  }
  HideAnimation();
  HTMLabel_Marked->show();
  VirtualDrawTree_IC->show();

  if (Links.StatsAdd)
    for (const auto& [name, value] : IC_RunStats(*IC, false))
      Links.StatsAdd(name, value);
  // IC_RunOutcome combines a worker failure, a user stop and an incomplete search into one
  // outcome.
  LastSearchOutcome = IC_RunOutcome(result.Failed, stoppedByUser_, IC->Search_Incomplete);
  SEARCH_COMPLETE = true;
  SetRunning(false);
  Refresh_Status_IC();
}

// ---- delete

void TForm_IC::AdvToolBarButton_IC_DeleteClick() {
  if (Running())
    return;
  VTreeStore& found = VirtualDrawTree_IC->Store();
  // With nothing checked, the click does nothing: no run, no progress and no browser question.
  const std::uint32_t n = CountsOf(VirtualDrawTree_IC).All().Checked;
  if (n == 0)
    return;
  STOP_NOW = false;
  stoppedByUser_ = false;
  LastDeleteOutcome = TICRunOutcome::None;
  // The checked items plus one step. For example, 40 checked items give a range of 0 to 41.
  ProgressBar_IC->setRange(0, int(n) + 1);
  ProgressBar_IC->setValue(0);
  SetRunning(true);
  VirtualDrawTree_IC->hide();
  VirtualDrawTree_Deleted->hide();
  HTMLabel_Warning->hide();
  ShowAnimation(QStringLiteral("delete.gif"), MESSAGE_ZV20_CLEANER_STATUS_DELETE);

  // Unlike the search, the delete passes the found store to Browsers_To_Warn.
  Check_Browsers_Running(VirtualDrawTree_IC);

  TPageRun run(this, TPageRun::TStop::Keep);
  TWorkerOutcome result;
  {
    const VTreeUpdate updateFound(found);
    // The engine's delete counters restart at zero, so the stats and the outcome below describe
    // this run only.
    IC->Stat_DeletedFiles = 0;
    IC->Stat_DeletedBytes = 0;
    IC->Stat_DeletedTreeBytes = 0;
    IC->Stat_DeletedRegValues = 0;
    IC->Stat_DeletedDBEntries = 0;
    IC->Stat_DeletedTreeObjects_forWartungsScan = 0;
    IC->Stat_NotDeleted = 0;
    // The walk over the tree runs on the worker too, and the delete reads the records where
    // they are: while a run goes on nothing on this thread changes the tree (its controls are
    // off), and the worker's deletes reach the nodes only through the hand-over.
    result = run.Work([this] { (void)IC->DeleteChecked(VNode{}, bt_Any, bo_Any); }, IC->HandOverHooks());
    if (result.Closing)
      return;
    ProgressBar_IC->setValue(ProgressBar_IC->maximum());
    VTreeStore& deleted = VirtualDrawTree_Deleted->Store();
    // The category nodes are built in the deleted tree before its update scope opens, and the
    // moved items then go under them.
    Build_Category_Nodes(VirtualDrawTree_Deleted);
    const VTreeUpdate updateDeleted(deleted);
    // Hundreds of thousands of items move in slices, with the event loop turning between them.
    VNode next = found.GetFirst();
    // An empty found tree skips the move. Otherwise each slice continues from the node the
    // previous slice returned, and the slices repeat until that node is null. A false result makes
    // the handler return before tidying.
    const bool moved = !next || run.Slices([&](std::chrono::steady_clock::time_point deadline) {
      next = TInternetCleaner2::MoveDeletedNodes(found, deleted, next, deadline);
      return bool(next);
    });
    if (!moved)
      return;
    TCleanerZV20::CleanerTree_Remove_empty_Headers(deleted, 1);
    TCleanerZV20::CleanerTree_Remove_empty_Headers(deleted, 0);
  }
  {
    VTreeUpdate update(found);
    // The found tree is tidied in its own scope after the first scope closed. The checked items
    // have moved out, so emptied categories and browsers go.
    TCleanerZV20::CleanerTree_Remove_empty_Headers(found, 1);
    TCleanerZV20::CleanerTree_Remove_empty_Headers(found, 0);
  }
  HideAnimation();
  HTMLabel_Marked->show();
  ShowTreeOf(DeletedView());

  if (Links.StatsAdd)
    for (const auto& [name, value] : IC_RunStats(*IC, true))
      Links.StatsAdd(name, value);
  // The third argument is whether anything stayed undeleted, in the place where the search passes
  // its incomplete flag.
  LastDeleteOutcome = IC_RunOutcome(result.Failed, stoppedByUser_, IC->Stat_NotDeleted > 0);
  SetRunning(false);
  VirtualDrawTree_IC->Invalidate();
  Refresh_Status_IC();
}

void TForm_IC::AdvToolBarButton_IC_StopClick() {
  if (!Running())
    return;
  // Sets only the flags the run reads, and disables Stop so a second press does nothing.
  // stoppedByUser_ later makes the outcome a user stop.
  STOP_NOW = true;
  stoppedByUser_ = true;
  ToskButton_Stop->setEnabled(false);
}

// ---- filter and views

void TForm_IC::Apply_Tree_Filter() {
  if (Running())
    return;
  const QString filter = CurvyEdit_Filter->text();
  VTreeStore& found = VirtualDrawTree_IC->Store();
  if (filter.isEmpty()) {
    // An empty filter makes every checkable node visible again and collapses everything, returning
    // the tree to its folded, unfiltered state.
    SetCheckableNodesVisible(found, true);
    found.FullCollapse();
  }
  // The text filter runs on the shown tree, but the header folding below always runs on the found
  // tree.
  IC_ApplyTextFilter(ShownTree()->Store(), filter);
  {
    // Headers without a visible item fold and disappear.
    VTreeUpdate update(found);
    // Categories are handled first, so the browsers can be judged on the result: a browser whose
    // categories all folded or vanished folds and vanishes too.
    TCleanerZV20::CleanerTree_Collapse_if_all_Childs_invisible(found, 1);
    TCleanerZV20::CleanerTree_MakeInvisible_if_all_Childs_invisible(found, 1);
    TCleanerZV20::CleanerTree_Collapse_if_all_Childs_are_collapsed(found, 0);
    TCleanerZV20::CleanerTree_MakeInvisible_if_all_Childs_invisible(found, 0);
  }
  Refresh_Status_IC();
}

void TForm_IC::ComboBoxEx1Change() {
  const bool deletedView = DeletedView();
  // The column layout is copied to the deleted tree on every switch to it, so width changes made
  // in the found tree carry over.
  if (deletedView)
    VirtualDrawTree_Deleted->Store().SetColumns(VirtualDrawTree_IC->Store().Columns());
  ShowTreeOf(deletedView);
  HideAnimation();
  resizeEvent(nullptr);
  // Reapplies the current filter to the tree now shown.
  Apply_Tree_Filter();
  Refresh_Status_IC();
}

void TForm_IC::Show_FoundObjects() {
  ComboBoxEx1->setCurrentIndex(0);
  ComboBoxEx1Change();
  // Lets the switch paint before the caller goes on.
  QCoreApplication::processEvents();
}

void TForm_IC::Show_DeletedObjects() {
  ComboBoxEx1->setCurrentIndex(1);
  ComboBoxEx1Change();
  QCoreApplication::processEvents();
}

// ---- pop-up menu and trust

bool TForm_IC::IC_Auswahl_Contains_FilterableCookies() const {
  const VTreeStore& s = VirtualDrawTree_IC->Store();
  // Only non-header cookie rows in the found tree's selection count, and the first one found ends
  // the search with true.
  for (VNode n = s.GetFirstSelected(); n; n = s.GetNextSelected(n)) {
    const NodeData* d = RecOf(s, n);
    if (d && !d->IsHeader && d->ObjectType == bo_Cookie)
      return true;
  }
  return false;
}

void TForm_IC::AdvPopupMenu_ICPopup() {
  const bool deletedView = DeletedView();
  MenuItem_Report_ZV27->setEnabled(VirtualDrawTree_IC->Store().TotalCount() > 0);
  MenuItem_Report_Deleted->setEnabled(VirtualDrawTree_Deleted->Store().TotalCount() > 0);
  const bool selection = ShownTree()->Store().SelectedCount() > 0;
  MenuItem_IC_MarkSelected->setEnabled(selection && !deletedView);
  MenuItem_IC_UnmarkSelected->setEnabled(selection && !deletedView);
  MenuItem_IC_MakeSafeCookies_ZV20->setEnabled(!deletedView && IC_Auswahl_Contains_FilterableCookies());
  MenuItem_CheckAll->setEnabled(!deletedView);
  MenuItem_UncheckAll->setEnabled(!deletedView);
}

void TForm_IC::ToskButton_MoreFunctionsClick() {
  if (Running())
    return;
  AdvPopupMenu_IC->popup(ToskButton_MoreFunctions->mapToGlobal(QPoint(0, ToskButton_MoreFunctions->height())));
}

void TForm_IC::MenuItem_IC_MakeSafeCookies_ZV20Click() {
  // Without an AskYesNo hook, the command does nothing.
  if (Running() || !Links.AskYesNo || !Links.AskYesNo(this, MESSAGE_IC_SURESAFECOOKIE))
    return;
  QStringList list = Links.ReadOptions().Cookies;
  // The list is saved only when IC_TrustSelectedCookies returns true. A failed save is only
  // logged, and the safe cookies in the tree are unchecked either way.
  if (IC_TrustSelectedCookies(*IC, VirtualDrawTree_IC->Store(), list) && Links.SaveTrustList && !Links.SaveTrustList(list))
    win::DebugLine(QStringLiteral("***The trust list could not be saved"));
  IC->Uncheck_Safe_Cookies_inTree();
  VirtualDrawTree_IC->Invalidate();
  Refresh_Status_IC();
}

void TForm_IC::ToskButton_Options_SafeWebSitesClick() {
  if (Running() || !Links.EditTrustedSites)
    return;
  // The browser warning comes before the editor opens.
  Check_Browsers_Running(nullptr);
  const std::optional<QStringList> edited = Links.EditTrustedSites(this, Links.ReadOptions().Cookies);
  // A cancelled edit returns no value and changes nothing.
  if (!edited)
    return;
  if (Links.SaveTrustList && !Links.SaveTrustList(*edited))
    win::DebugLine(QStringLiteral("***The trust list could not be saved"));
  Apply_SafeSites(*IC, *edited);
  Refresh_Status_IC();
}

// ---- reports

QString TForm_IC::ReportFolder() { return ReportPlace().Folder; }

TReportPlace TForm_IC::PageReportPlace() const { return Links.ReportPlace ? Links.ReportPlace() : ReportPlace(); }

QString TForm_IC::Export_Text_Report(const QString& fileName, TVirtualDrawTree* tree, bool deleted) {
  const VTreeStore& s = tree->Store();
  // An empty tree writes no report. It removes any old file of that name and returns an empty
  // path.
  if (s.TotalCount() == 0) {
    if (QFileInfo::exists(fileName))
      QFile::remove(fileName);
    return {};
  }
  Update_Status_Counts();
  const QStringList lines = IC_ReportLines(s, deleted, deleted ? CurrentStatus.Deleted_Objects : CurrentStatus.Found_Objects,
                                           QDateTime::currentDateTime());
  TReportPlace place = PageReportPlace();
  const QFileInfo target(fileName);
  // The report goes to the folder of fileName, with the page's other report-place settings kept.
  place.Folder = target.absolutePath();
  const TReportResult written = WriteTextReport(target.fileName(), lines, place);
  if (!written) {
    win::DebugLine(QStringLiteral("***Report not written: ") + fileName + QStringLiteral(": ") + written.Error);
    if (Links.ShowMessage)
      Links.ShowMessage(this, Fill(MESSAGE_REPORT_NOT_WRITTEN, {{QStringLiteral("%1"), fileName}}));
    return {};
  }
  reportNote_ = Fill(MESSAGEHTML_REPORT_WRITTEN, {{QStringLiteral("%1"), HtmlEscape(written.File)}});
  // This default reason is what gets logged when the place cannot open files or no OpenFile hook
  // exists. OpenFile may replace it with its own reason.
  QString refusal = QStringLiteral("no desktop user to open it for");
  const bool opened = place.CanOpen && Links.OpenFile && Links.OpenFile(written.File, &refusal);
  if (!opened) {
    win::DebugLine(QStringLiteral("**Report not opened (") + refusal + QStringLiteral("): ") + written.File);
    if (Links.ShowMessage)
      Links.ShowMessage(this, Fill(MESSAGE_REPORT_NOT_OPENED, {{QStringLiteral("%1"), written.File}}));
  }
  // Refreshes the status so reportNote_ appears in it.
  Refresh_Status_IC();
  return written.File;
}
