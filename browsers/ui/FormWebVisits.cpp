/*
 * Shows the visit history of one browser profile, picked in ComboBox_MultiUser, either as a
 * sortable list or as a tree in which matches show their referrers. Engine_Flags fixes the profile
 * and the view and begins the engine's placement. Read_Rows runs the read, while the Drain hook
 * places the handed-over visits in slices bounded by deadlines, holding the tree's layout and
 * updating the progress at most every kProgressEvery. After_Fill releases the hold, drops an
 * incomplete read and hides the reading display. Filtering, deleting and drawing all work on the
 * one profile kept in profile_.
 */
#include "browsers/ui/FormWebVisits.h"

#include "frame/lib/ProjectMessages.h"
#include "frame/lib/global.h"
#include "frame/lib/tosk_apptools2.h"
#include "frame/lib/ui/FormOptions.h"
#include "frame/lib/ui/VTree_Kram.h"
#include "platform/ui/vtree_view.h"
#include "platform/win/debugout.h"
#include "platform/win/fileapi.h"

#include <QAction>
#include <QActionGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMovie>
#include <QPainter>
#include <QProgressBar>

namespace {

// During a read, both the release of the view's hold and the progress bar are updated at most this
// often.
constexpr auto kProgressEvery = std::chrono::milliseconds(250);

// Null when the options form is missing; if it is missing or unchecked, the combo lists only the
// current user's profiles.
QCheckBox* MultiUserBox() { return Form_Options ? Form_Options->CheckBox_MultiUser_WebVisits : nullptr; }
QCheckBox* FirstUseBox() { return Form_Options ? Form_Options->CheckBox_Other_Info_WebVisits : nullptr; }

}  // namespace

TForm_WebVisits::TForm_WebVisits(QWidget* parent, const TBrowserProfiles* profiles)
    : TForm_WebData(parent, QStringLiteral("TForm_WebVisits"), QStringLiteral("Form_WebVisits"),
                    QStringLiteral("VirtualDrawTree_WebVisits"),
                    {&MESSAGE_VISITS_HEADER, &MESSAGE_VISITS_HEADER_FILTERED, &MESSAGEHTML_NOTHINGFOUND_WEBVISITS,
                     &MESSAGE_WEBSITES_SURETODELETE},
                    nullptr) {
  // One profile at a time: the browser and user items of the base have nothing to choose.
  for (QAction* a : AdvPopupMenu_Filter->actions())
    a->setVisible(false);
  MenuItem_Filter_List = Add_Option_Item("MenuItem_Filter_List", QStringLiteral("List"), true, true);
  MenuItem_Filter_Tree = Add_Option_Item("MenuItem_Filter_Tree", QStringLiteral("Tree"), false, true);
  // The group makes List and Tree exclusive: checking one unchecks the other.
  auto* views = new QActionGroup(this);
  views->setExclusive(true);
  views->addAction(MenuItem_Filter_List);
  views->addAction(MenuItem_Filter_Tree);

  auto* top = qobject_cast<QHBoxLayout*>(Panel_Oben->layout());
  ComboBox_MultiUser = new QComboBox(Panel_Oben);
  ComboBox_MultiUser->setObjectName(QStringLiteral("ComboBox_MultiUser"));
  ComboBox_MultiUser->setMinimumWidth(220);
  ProgressBar1 = new QProgressBar(Panel_Oben);
  ProgressBar1->setObjectName(QStringLiteral("ProgressBar1"));
  ProgressBar1->setFixedWidth(220);
  ProgressBar1->setTextVisible(false);
  ProgressBar1->hide();
  // The combo and the progress bar take places 1 and 2 of the top row, and Show_Reading shows only
  // one of them at a time.
  top->insertWidget(1, ComboBox_MultiUser);
  top->insertWidget(2, ProgressBar1);
  // It is a child of the tree's parent, so Show_Reading can center it over the tree area.
  Image_Animation = new QLabel(Tree->parentWidget());
  Image_Animation->setObjectName(QStringLiteral("Image_Animation"));
  Image_Animation->hide();

  AdvPopupMenu_Visits = Add_Row_Menu("AdvPopupMenu_Visits", MenuItem_SearchOnline, MenuItem_Refresh,
                                     [this](VNode n) { return Row(n)->URL(); });

  Visits = std::make_unique<TWebVisit>(&Tree->Store(), profiles);
  // Set_View(false) needs the list's columns, so they are set before it is called.
  listColumns_ = {{QStringLiteral("Call time"), 152}, {QStringLiteral("Called by"), 160}, {QStringLiteral("URL"), 360},
                  {QStringLiteral("Title"), 200}};
  // Only one visit can be selected at a time.
  Tree->MultiSelect = false;
  Set_View(false);
  Finish_Creation(Visits.get(), {2, 3}, -1);
  // A header click while a read places visits sorts what is there already, which the placing
  // in time order does not know of: the refresh's own sort is made then.
  for (auto* handler : {&Tree->OnHeaderClick, &Tree->OnHeaderDblClick})
    *handler = [this, inner = *handler](TVTHeader& header, const TVTHeaderHitInfo& hit) {
      sortedMeanwhile_ = true;
      if (inner)
        inner(header, hit);
    };
  listColumns_ = Tree->Store().Columns();   // as translated
  Use_FirstUse_AfterRefresh(3, MESSAGEHTML_WEBVISITS_TUTORIAL, FirstUseBox);
  for (QAction* a : {MenuItem_Filter_List, MenuItem_Filter_Tree})
    a->setText(a->text().remove(QLatin1Char(':')));
  // The combo is filled before the connect, and under a signal blocker as well, so filling it does
  // not start a refresh.
  Fill_Combo();
  // Choosing another profile starts a refresh, except while a read is running.
  connect(ComboBox_MultiUser, &QComboBox::currentIndexChanged, this, [this] {
    if (!Running())
      MenuItem_RefreshClick();
  });
}

// Releases any hold that is still in place while the tree's store still exists.
TForm_WebVisits::~TForm_WebVisits() { Hold_Tree(false); }

void TForm_WebVisits::Fill_Combo() {
  const QCheckBox* box = MultiUserBox();
  const bool everyone = box && box->isChecked();
  const QString me = GetCurrentUserName();
  // Without this, clear and addItem would emit currentIndexChanged and start a refresh.
  const QSignalBlocker block(ComboBox_MultiUser);
  ComboBox_MultiUser->clear();
  const QList<TBrowserProfile>& all = Visits->Profiles().Profiles;
  for (int i = 0; i < all.size(); ++i) {
    const TBrowserProfile& p = all[i];
    if (!p.active || (!everyone && p.UserName.compare(me, Qt::CaseInsensitive) != 0))
      continue;
    QIcon icon;
    if (BrowserImageList) {
      QPixmap pm(16, 16);
      pm.fill(Qt::transparent);
      QPainter painter(&pm);
      Draw_BrowserIcon(p.Browser, painter, QRect(0, 0, 16, 16), 0, 0);
      painter.end();
      icon = QIcon(pm);
    }
    // The item data is the profile's index in the engine's list, and SelectedProfile maps it back.
    // Skipped profiles keep their numbers, so the items may carry 0, 2 and 5.
    ComboBox_MultiUser->addItem(icon, WebUserText(p.UserName, p.DisplayName), i);
  }
  // When there is no profile to choose, the combo is disabled, and SelectedProfile reads that as
  // no selection.
  ComboBox_MultiUser->setEnabled(ComboBox_MultiUser->count() > 0);
  if (ComboBox_MultiUser->count() > 0)
    ComboBox_MultiUser->setCurrentIndex(0);
}

std::optional<TBrowserProfile> TForm_WebVisits::SelectedProfile() const {
  // Missing item data gives -1. The check below turns that, an index past the list, or a disabled
  // combo into no profile.
  const int index = ComboBox_MultiUser->currentData().isValid() ? ComboBox_MultiUser->currentData().toInt() : -1;
  const QList<TBrowserProfile>& all = Visits->Profiles().Profiles;
  if (!ComboBox_MultiUser->isEnabled() || index < 0 || index >= all.size())
    return std::nullopt;
  return all[index];
}

bool TForm_WebVisits::TreeView() const { return MenuItem_Filter_Tree->isChecked(); }

void TForm_WebVisits::Set_View(bool tree) {
  treeView_ = tree;
  VTreeStore& store = Tree->Store();
  if (tree) {
    // The tree has one wide column titled like the list's URL column. Its 40-pixel rows hold the
    // two text lines that Draw_Row writes at offsets 1 and 20.
    store.SetColumns({{listColumns_.value(2).Text, 600}});
    store.DefaultNodeHeight = 40;
    Tree->ShowTreeButtons = true;
    Tree->Indent = 16;
    // The tree keeps its reading order: no compare, so a sort leaves it as it is.
    store.OnCompareNodes = nullptr;
  } else {
    store.SetColumns(listColumns_);
    store.DefaultNodeHeight = 22;
    Tree->ShowTreeButtons = false;
    Tree->Indent = 0;
    // The list sorts through TWebVisit::CompareList on the nodes' visit data.
    store.OnCompareNodes = [](const VTreeStore& t, VNode a, VNode b, int column) {
      return TWebVisit::CompareList(*t.GetNodeData<TWebVisitNodeData>(a), *t.GetNodeData<TWebVisitNodeData>(b), column);
    };
  }
  // Both views start on column 0, descending; in the list that is Call time, newest first.
  store.SetSortColumn(0);
  store.SetSortDirection(TSortDirection::sdDescending);
  Set_FitColumns(tree ? QList<int>{0} : QList<int>{2, 3});
}

void TForm_WebVisits::Show_Reading(bool reading) {
  ProgressBar1->setVisible(reading);
  ComboBox_MultiUser->setVisible(!reading);
  if (reading) {
    // A 0..0 range makes Qt show a busy bar until Drain sets a real maximum.
    ProgressBar1->setRange(0, 0);
    // The animation is loaded only once and then kept; a file that does not load leaves it off.
    if (ShowAnimations_Enabled && !Image_Animation->movie()) {
      const QString gif = win::HostPathOf(AppDir + QStringLiteral("\\skins\\Search_DC.gif"));
      auto* movie = new QMovie(gif, QByteArray(), Image_Animation);
      if (movie->isValid())
        Image_Animation->setMovie(movie);
      else
        delete movie;
    }
    if (Image_Animation->movie()) {
      Image_Animation->movie()->start();
      Image_Animation->adjustSize();
      QWidget* middle = Image_Animation->parentWidget();
      // Centered across, and set above center down the area: a 100-pixel-high animation in a
      // 500-pixel area sits at (500-100-30)/2 = 185.
      Image_Animation->move((middle->width() - Image_Animation->width()) / 2,
                            qMax(0, (middle->height() - Image_Animation->height() - 30) / 2));
      Image_Animation->show();
      Image_Animation->raise();
    }
  } else {
    if (Image_Animation->movie())
      Image_Animation->movie()->stop();
    Image_Animation->hide();
  }
}

void TForm_WebVisits::Engine_Flags() {
  // The state for each read starts over here, before Read_Rows and the hooks use it.
  profile_ = SelectedProfile();
  partial_ = false;
  sortedMeanwhile_ = false;
  hidden_ = false;   // the new rows show
  if (profile_)
    win::DebugLine(QStringLiteral("Selected UserName=%1 Selected ProfileName=%2").arg(profile_->UserName, profile_->DisplayName));
  // The view is set before Begin_Placement, which is told which view it places for.
  Set_View(TreeView());
  // Without a profile, the engine begins with an empty TBrowserProfile, and Read_Rows reads
  // nothing.
  Visits->Begin_Placement(profile_.value_or(TBrowserProfile{}), treeView_);
  // The first hand-over shows at once (as soon as its visits have their addresses), the
  // later ones every kProgressEvery.
  lastProgress_ = lastShown_ = std::chrono::steady_clock::now() - kProgressEvery;
  Show_Reading(true);
}

TWebReadNotes TForm_WebVisits::Read_Rows(const QStringList&) {
  TWebReadNotes notes;
  if (!profile_)
    return notes;
  const TWebVisitRead read = Visits->Read(*profile_, true);
  // A stopped or failed read is marked, so After_Fill clears what it placed; only a failure adds a
  // note.
  partial_ = read.Failed || read.Stopped;
  if (read.Failed)
    notes.Add(*profile_);
  return notes;
}

TPumpedWorkerHooks TForm_WebVisits::Read_Hooks() {
  TPumpedWorkerHooks hooks;
  hooks.Flush = [this] { Visits->Queue.Flush(); };
  hooks.Drain = [this](std::chrono::steady_clock::time_point deadline) {
    // The view lays its rows out anew after each change it is told of: it hears of the new
    // visits with the progress, not after every slice, and only once they have their addresses.
    Hold_Tree(true);
    // left tells the caller whether handed-over visits are still waiting to be placed.
    const bool left = Visits->Place_Handed_Over(deadline);
    const auto now = std::chrono::steady_clock::now();
    if (now - lastShown_ >= kProgressEvery && Visits->Placed_Visits_Complete()) {
      lastShown_ = now;
      Hold_Tree(false);
    }
    if (now - lastProgress_ >= kProgressEvery) {
      lastProgress_ = now;
      // Without a known maximum, the bar stays busy.
      if (const int max = Visits->GUI_ProgressMax; max > 0) {
        ProgressBar1->setRange(0, max);
        ProgressBar1->setValue(Visits->GUI_CurrentProgressPosition);
      }
    }
    return left;
  };
  return hooks;
}

// Places the visits without the hold and the progress steps of the Drain hook.
bool TForm_WebVisits::Fill_Slice(std::chrono::steady_clock::time_point deadline) { return Visits->Place_Handed_Over(deadline); }

void TForm_WebVisits::Hold_Tree(bool hold) {
  // Holds do not nest: a second hold keeps the first one, and a single release ends it.
  if (!hold)
    hold_.reset();
  else if (!hold_)
    hold_.emplace(Tree->Store());
}

bool TForm_WebVisits::Rows_In_Sort_Order() const {
  // The tree has no compare: its sort leaves it as it is anyway.
  const VTreeStore& store = Tree->Store();
  // True only when the placement kept time order, no header click came during the read, and the
  // sort is still column 0, descending, as Set_View set it.
  return Visits->List_In_Time_Order() && !sortedMeanwhile_ && store.SortColumn() == 0 &&
         store.SortDirection() == TSortDirection::sdDescending;
}

void TForm_WebVisits::After_Fill() {
  Hold_Tree(false);
  // What a stopped or failed read handed over is not the profile's history.
  if (partial_)
    Tree->Store().Clear();
  // The tree's visits were expanded as they were placed.
  Show_Reading(false);
  Visits->Reload_Done();
  // The view's columns were set anew for this read.
  Fit_Columns();
}

TWebFilterCounts TForm_WebVisits::Filter_Rows(const TWebFilter& filter) {
  // In the tree a match shows its referrers too, so it is never hidden below a hidden visit;
  // the count is of the matching visits.
  VTreeStore& store = Tree->Store();
  TWebFilterCounts counts;
  // Without a profile, the reading display is taken down here.
  if (!profile_)
    Show_Reading(false);
  // hidden_ records that an earlier filter hid rows; only then must an empty filter walk the rows
  // to show them again.
  if (filter.Text.isEmpty() && !hidden_) {
    // Every visit shows already (a refresh's new rows all do).
    counts.BrowserCount = counts.Visible = store.TotalCount();
    return counts;
  }
  // All the visibility changes below reach the store as one update.
  const VTreeUpdate update(store);
  std::vector<VNode> matches;
  for (VNode n = store.GetFirst(); n; n = store.GetNext(n)) {
    ++counts.BrowserCount;
    const TWebVisitNodeData* d = Row(n);
    const bool match = filter.Text.isEmpty() || d->URL().contains(filter.Text, Qt::CaseInsensitive) ||
                       d->Title().contains(filter.Text, Qt::CaseInsensitive);
    store.SetVisible(n, match);
    if (match)
      matches.push_back(n);
  }
  counts.Visible = int(matches.size());
  // Example: when visit C matches but its parent B and grandparent A do not, A and B are shown
  // again, while Visible stays 1.
  for (VNode n : matches)
    for (VNode p = store.GetParent(n); p && !store.IsVisible(p); p = store.GetParent(p))
      store.SetVisible(p, true);
  hidden_ = !filter.Text.isEmpty();
  return counts;
}

TWebDeleteOutcome TForm_WebVisits::Delete_Pass(const QString&) {
  // The user argument is unused: the delete takes the history of the profile that was read, or
  // nothing when there is no profile.
  return profile_ ? Visits->Delete_for_Profile(*profile_) : TWebDeleteOutcome{};
}

QString TForm_WebVisits::Delete_Question() const {
  // One profile's history: the one read, whoever's it is.
  if (!profile_)
    return MESSAGE_WEBSITES_SURETODELETE;
  return MESSAGE_WEBSITES_SURETODELETE + QStringLiteral("<br><br>") +
         FormatMessageHtml(MESSAGE_WEBVISITS_DELETE_SCOPE,
                           {BrowserCaption(profile_->Browser), WebUserText(profile_->UserName, profile_->DisplayName)});
}

void TForm_WebVisits::After_Delete() {
  // The other pages read the same files: what they list may be gone now.
  for (const char* cls : {"TForm_WebSearch", "TForm_WebDownloads", "TForm_WebFormData"})
    if (const QPointer<TForm_WebData> page = LoadedPageOf<TForm_WebData>(QLatin1String(cls)))
      page->MenuItem_RefreshClick();
}

const TWebVisitNodeData* TForm_WebVisits::Row(VNode node) const { return Tree->Store().GetNodeData<TWebVisitNodeData>(node); }

QStringList TForm_WebVisits::Filter_Fields(VNode node) const { return {Row(node)->URL(), Row(node)->Title()}; }

QString TForm_WebVisits::Cell_Text(VNode node, int column) const {
  const TWebVisitNodeData* d = Row(node);
  switch (column) {
    case 0: return DateText(d->VisitTime());
    // The transition text is asked for with false here, where Draw_Row passes true.
    case 1: return TWebVisit::TransitionText(d->Browser, d->Transition, false);
    case 2: return d->URL();
    case 3: return d->Title();
    default: return {};
  }
}

bool TForm_WebVisits::Draw_Row(TVirtualDrawTree* tree, const TVTPaintInfo& info) {
  // Only the tree view is drawn here; in the list view this returns false.
  if (!treeView_)
    return false;
  const TWebVisitNodeData* d = Row(info.Node);
  QPainter& p = *info.Canvas;
  // save and restore keep the font change from reaching the rows drawn later.
  p.save();
  Set_Cell_Font(p, info.Selected && tree->hasFocus());
  const QRect cell = info.ContentRect;
  Draw_BrowserIcon(d->Browser, p, cell, 1, 2);
  QString first = d->URL();
  // With a Stamp of 0, the first line is the URL alone, without a time prefix.
  if (d->Stamp != 0)
    first.prepend(QLatin1Char('[') + DateText(d->VisitTime()) + QStringLiteral("] "));
  QString second = TWebVisit::TransitionText(d->Browser, d->Transition, true);
  if (d->Duration > 0)
    second += QStringLiteral(" ; ") + QString::number(qRound64(double(d->Duration) / 1000.0)) + QStringLiteral(" ms ") + MESSAGE_DURATION;
  if (d->HasTitle())
    second += QStringLiteral(" ; ") + listColumns_.value(3).Text + QLatin1Char('=') + d->Title();
  // Both lines start 20 pixels in, after the icon, and the second line sits 19 pixels below the
  // first.
  TextOutEllipsis(&p, cell, 20, 1, first);
  TextOutEllipsis(&p, cell, 20, 20, second);
  p.restore();
  return true;
}

void Register_Page_WebVisits() {
  RegisterPageClass(3, QStringLiteral("TForm_WebVisits"), [] { return new TForm_WebVisits; });
}
