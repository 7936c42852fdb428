#include "windows/ui/FormActivity.h"

#include "windows/ui/Activity_Rows.h"

#include "frame/lib/ui/FormBrowsersOpen.h"
#include "frame/lib/DateTime.h"
#include "frame/lib/ProjectMessages.h"
#include "frame/lib/ToskThreadTimer.h"
#include "frame/lib/global.h"
#include "frame/lib/tosk_apptools2.h"
#include "frame/lib/tosk_disk.h"
#include "frame/lib/stripeskins.h"
#include "frame/lib/ui/FormOptions.h"
#include "frame/lib/ui/FormYesNo.h"
#include "frame/lib/ui/PageRun.h"
#include "frame/lib/ui/ToskButton2.h"
#include "frame/lib/ui/VTree_Kram.h"
#include "frame/lib/ui/global_GUI.h"
#include "platform/inet/browser.h"
#include "platform/inet/inet.h"
#include "platform/ui/htmlabel.h"
#include "platform/ui/htmlcheckbox.h"
#include "platform/model/pngimagelist.h"
#include "platform/ui/timage.h"
#include "platform/ui/vtree_view.h"
#include "platform/win/debugout.h"
#include "platform/win/fileapi.h"
#include "windows/nogui_Activity_sources.h"
#include "windows/nogui_JumpLists.h"
#include "windows/ui/FormJumpLists.h"

#include <QAction>
#include <QActionGroup>
#include <QCheckBox>
#include <QFile>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QMovie>
#include <QPainter>
#include <QScopedValueRollback>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>
#include <QWindow>

#include <algorithm>
#include <array>
#include <chrono>

namespace {

// Kinds of the menu items after All; the two pairs show together.
struct TKindItem {
  const char* name;
  TActivity_Typ typ;
  TActivity_Typ also;
};
const TKindItem kKindItems[kActivityKindItems - 1] = {
    {"MenuItem_Filter_Prefetch", activity_prefetch, activity_Any},
    {"MenuItem_Filter_Recent", activity_recent, activity_Any},
    {"MenuItem_Filter_Taskrun", activity_taskrun, activity_Any},
    {"MenuItem_Filter_Software", activity_software, activity_Any},
    {"MenuItem_Filter_ShellBagMRU", activity_ShellBagMRU, activity_Any},
    {"MenuItem_Filter_OpenSavePidlMRU", activity_OpenSavePidlMRU, activity_Any},
    {"MenuItem_Filter_SystemStart", activity_systemstart, activity_WakeUp},
    {"MenuItem_Filter_SystemShutdown", activity_systemshutdown, activity_Sleep},
    {"MenuItem_Filter_Crash", activity_crash, activity_Any},
    {"MenuItem_Filter_UserLogOn", activity_UserLogOn, activity_Any},
    {"MenuItem_Filter_UserLogOff", activity_UserLogOff, activity_Any},
    {"MenuItem_Filter_RunMRU", activity_RunMRU, activity_Any},
    {"MenuItem_Filter_RecentApps", activity_RecentApps, activity_Any},
    {"MenuItem_Filter_RecentDocs", activity_RecentDocs, activity_Any},
};

QCheckBox* FirstUseBox() { return Form_Options ? Form_Options->CheckBox_Other_Info_Activity : nullptr; }

}  // namespace

const QDateTime kWidestActivityTime(QDate(2026, 12, 28), QTime(22, 58, 58));

// ---- filter

bool Activity_KindShown(int item, TActivity_Typ typ) {
  if (item <= 0 || item >= kActivityKindItems)
    return true;
  const TKindItem& k = kKindItems[item - 1];
  return typ == k.typ || (k.also != activity_Any && typ == k.also);
}

TActivityFilterCounts Apply_ActivityFilter(VTreeStore& store, int kindItem, const QString& text) {
  TActivityFilterCounts counts;
  const QString upper = text.toUpper();
  const VTreeUpdate update(store);
  for (VNode n = store.GetFirst(); n; n = store.GetNextSibling(n)) {
    const TActivityNodeData* d = store.GetNodeData<TActivityNodeData>(n);
    bool shown = d && Activity_KindShown(kindItem, d->Typ);
    if (shown)
      ++counts.Kind;
    if (shown && !upper.isEmpty())
      shown = Activity_RowMatches(*d, upper);
    if (shown)
      ++counts.Visible;
    store.SetVisible(n, shown);
  }
  return counts;
}

QString ActivityHeaderText(const TActivityFilterCounts& counts) {
  QString header = QString(MESSAGE_ACTIVITY_HEADER).replace(QStringLiteral("%1"), QString::number(counts.Kind));
  if (counts.Visible != counts.Kind)
    header += QStringLiteral(" (") +
              QString(MESSAGE_ACTIVITY_HEADER_FILTERED).replace(QStringLiteral("%1"), QString::number(counts.Visible)) +
              QStringLiteral(")");
  return header;
}

QString ActivitySearchOnlineAddress(const QString& queryAddress, const QString& fileName) {
  if (fileName.size() == 3 && fileName.mid(1) == QLatin1String(":\\"))
    return {};
  return inet::WebSearchAddress(queryAddress, fileName);
}

// ---- delete dialog

TForm_ActivityDelete::TForm_ActivityDelete(QWidget* parent, const std::function<int(TActivity_Typ)>& counts,
                                           QWidget* hostPanel)
    : QDialog(parent) {
  setObjectName(QStringLiteral("Form_ActivityDelete"));
  setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
  setFixedSize(640, 440);
  background_.load(win::HostPathOf(SkinFolder + QStringLiteral("\\dialog_bg.bmp")));
  auto* icon = new TImage(this);
  icon->setObjectName(QStringLiteral("Image1"));
  icon->setGeometry(24, 24, 64, 64);
  icon->SetPicture(StripPicture(64, 77));
  Label_Header = new QLabel(MESSAGE_ACTIVITY_DELETE_HEADER, this);
  Label_Header->setObjectName(QStringLiteral("Label_Header"));
  Label_Header->setGeometry(104, 24, 510, 28);
  QFont big = Label_Header->font();
  big.setPixelSize(18);
  big.setBold(true);
  Label_Header->setFont(big);
  HTMLabel_Text = new THTMLabel(this);
  HTMLabel_Text->setObjectName(QStringLiteral("HTMLabel_Text"));
  HTMLabel_Text->setGeometry(104, 58, 510, 60);
  HTMLabel_Text->SetHTMLText(MESSAGEHTML_ACTIVITY_DELETE);
  Label_AboveCheck = new QLabel(MESSAGE_ACTIVITY_DELETE_ABOVECHECK, this);
  Label_AboveCheck->setObjectName(QStringLiteral("Label_AboveCheck"));
  Label_AboveCheck->setGeometry(104, 124, 510, 20);
  const struct {
    TActivity_Typ typ;
    const char* name;
    const QString* caption;
    THTMLCheckBox** field;
  } boxes[] = {
      {activity_prefetch, "CheckBox_Prefetch", &MESSAGE_ACTIVITY_TYP_PREFETCH, &CheckBox_Prefetch},
      {activity_recent, "CheckBox_Recent", &MESSAGE_ACTIVITY_TYP_RECENT, &CheckBox_Recent},
      {activity_ShellBagMRU, "CheckBox_ShellBags", &MESSAGE_ACTIVITY_TYP_SHELLBAGMRU, &CheckBox_ShellBags},
      {activity_OpenSavePidlMRU, "CheckBox_OpenSavePidl", &MESSAGE_ACTIVITY_TYP_OPENSAVEPIDLMRU, &CheckBox_OpenSavePidl},
      {activity_RunMRU, "CheckBox_RunMRU", &MESSAGE_ACTIVITY_TYP_RUNMRU, &CheckBox_RunMRU},
      {activity_RecentApps, "CheckBox_RecentApps", &MESSAGE_ACTIVITY_TYP_RECENTAPPS, &CheckBox_RecentApps},
      {activity_RecentDocs, "CheckBox_RecentDocs", &MESSAGE_ACTIVITY_TYP_RECENTMRU, &CheckBox_RecentDocs},
  };
  int y = 152;
  for (const auto& b : boxes) {
    auto* box = new THTMLCheckBox(this);
    box->setObjectName(QLatin1String(b.name));
    const int n = counts ? counts(b.typ) : 0;
    box->SetHTMLText(QStringLiteral("<b>") + b.caption->toHtmlEscaped() + QStringLiteral("</b> (") + QString::number(n) +
                     QStringLiteral(")"));
    box->setGeometry(104, y, 510, 26);
    box->setEnabled(n > 0);
    box->setChecked(n > 0);
    connect(box, &THTMLCheckBox::toggled, this, [this] { UpdateButtons(); });
    *b.field = box;
    Boxes.append({b.typ, box});
    y += 30;
  }
  Button_Abort = new TToskButton2(this);
  Button_Abort->setObjectName(QStringLiteral("Button_Abort"));
  Button_Abort->SetCaption(MESSAGE_ABORT);
  Button_Abort->setGeometry(640 - 24 - 2 * 130 - 12, 440 - 24 - 36, 130, 36);
  Button_Abort->OnClick = [this](QObject*) {
    OK_CLICKED = false;
    reject();
  };
  Button_Delete = new TToskButton2(this);
  Button_Delete->setObjectName(QStringLiteral("Button_Delete"));
  Button_Delete->SetCaption(MESSAGE_DELETE);
  Button_Delete->SetActionButton(true);
  Button_Delete->setGeometry(640 - 24 - 130, 440 - 24 - 36, 130, 36);
  Button_Delete->OnClick = [this](QObject*) {
    if (Chosen().isEmpty())
      return;
    OK_CLICKED = true;
    accept();
  };
  Skin_StartpageButton(Button_Abort);
  Skin_StartpageButton(Button_Delete);
  UpdateButtons();
  if (hostPanel) {
    const QPoint centre = hostPanel->mapToGlobal(hostPanel->rect().center());
    move(centre - QPoint(width() / 2, height() / 2));
  }
}

QList<TActivity_Typ> TForm_ActivityDelete::Chosen() const {
  QList<TActivity_Typ> out;
  for (const TBox& b : Boxes)
    if (b.Box->isEnabled() && b.Box->isChecked())
      out.append(b.Typ);
  return out;
}

void TForm_ActivityDelete::UpdateButtons() { Button_Delete->setEnabled(!Chosen().isEmpty()); }

void TForm_ActivityDelete::mousePressEvent(QMouseEvent* event) {
  // Borderless: the whole face moves the dialog.
  if (event->button() == Qt::LeftButton && windowHandle())
    windowHandle()->startSystemMove();
  QDialog::mousePressEvent(event);
}

void TForm_ActivityDelete::paintEvent(QPaintEvent* event) {
  QPainter p(this);
  if (!background_.isNull())
    p.drawImage(rect(), background_);
  else
    p.fillRect(rect(), Qt::white);
  p.setPen(QColor(0xa0, 0xa0, 0xa0));
  p.drawRect(rect().adjusted(0, 0, -1, -1));
  QDialog::paintEvent(event);
}

// ---- page

TForm_Activity::TForm_Activity(QWidget* parent)
    : TListPage(parent, QStringLiteral("TForm_Activity"), QStringLiteral("Form_Activity"),
                QStringLiteral("VirtualDrawTree_Activity"), 22) {
  CreateControls();
  VTreeStore& store = VirtualDrawTree_Activity->Store();
  Activity = std::make_unique<TActivity>(&store);
  Activity->ProgressLabel = Label_Total;
  store.SetColumns({{QStringLiteral("Time"), 144},
                    {QStringLiteral("Description"), 180},
                    {QStringLiteral("File"), 160},
                    {QStringLiteral("Path"), 240},
                    {QStringLiteral("Information"), 140},
                    {QStringLiteral("Data source"), 140}});
  store.SetColumnVisible(5, false);
  // The design width, unless a late date and time need more in this font (wider than Tahoma).
  QFont rowFont = VirtualDrawTree_Activity->font();
  rowFont.setPointSize(10);   // as the rows are drawn
  const QFontMetrics metrics(rowFont);
  store.SetColumnWidth(0, std::max(144, 20 + metrics.horizontalAdvance(DateTimeText(kWidestActivityTime)) + 8));
  store.SetSortColumn(0);
  store.SetSortDirection(TSortDirection::sdDescending);
  LOAD_TRANSLATION_TO_FORM(AppDir + QStringLiteral("\\translation"), UI_LanguageName, this);
  Label_Total->setText(MESSAGE_TOOLBARS_PLEASE_WAIT_SHORT);
  for (int i = 1; i < kActivityKindItems; ++i)
    MenuItem_Filter_Kind.at(i)->setText(ActivityTypDescription(kKindItems[i - 1].typ));
  // The icons of column 0 in the kinds' order of FixedIconIndex.
  if (StripeSkinner_Instance) {
    TPngImageList icons(16, 16);
    for (int index : {49, 48})
      StripeSkinner_Instance->AddOneToImageList(icons, index, false, 1.0f);
    StripeSkinner_Instance->CombineToImageList(icons, 57, 17, 0.75f, 0, 0);
    StripeSkinner_Instance->CombineToImageList(icons, 57, 16, 0.75f, 0, 0);
    for (int index : {80, 90, 175, 91, 59, 83, 116, 26})
      StripeSkinner_Instance->AddOneToImageList(icons, index, false, 1.0f);
    for (int i = 0; i < icons.Count(); ++i)
      Activity->ImageList_FixedIcons.append(QIcon(QPixmap::fromImage(icons.Image(i))));
  }
  // Each kind item shows the icon its rows have.
  for (int i = 1; i < kActivityKindItems; ++i) {
    const int icon = TActivity::FixedIconIndex(kKindItems[i - 1].typ);
    if (icon >= 0 && icon < Activity->ImageList_FixedIcons.size())
      MenuItem_Filter_Kind.at(i)->setIcon(Activity->ImageList_FixedIcons.at(icon));
  }
  Finish({AdvPopupMenu_Filter, AdvPopupMenu_Activity}, MESSAGEHTML_NOTHINGFOUND_ACTIVITY);
  TVTree_DefaultEvents::Install(VirtualDrawTree_Activity);
  VirtualDrawTree_Activity->OnDrawNode = [this](TVirtualDrawTree* t, const TVTPaintInfo& info) {
    Activity_DrawCell(*Activity, t->Store(), info.Node, info.Column, *info.Canvas, info.ContentRect,
                      info.Selected && t->hasFocus());
  };
  RunDeleteDialog = [](TForm_ActivityDelete& dialog) { dialog.exec(); };
  ToskThreadTimer_Starter->SetEnabled(true);
  // Kept for the run: the start page reads its tree, the other page updates it.
  if (MainForm_Ref)
    MainForm_Ref->KeepFormLoaded_Add(FormClass(), this);
}

TForm_Activity::~TForm_Activity() = default;

void TForm_Activity::CreateControls() {
  Set_FitColumns({2, 3, 4});
  Use_FirstUse(14, MESSAGEHTML_ACTIVITY_TUTORIAL, FirstUseBox);
  VirtualDrawTree_Activity->HorzGridLines = true;
  busy_.Create(VirtualDrawTree_Activity->parentWidget(), VirtualDrawTree_Activity);
  Image_Animation = busy_.Image_Animation;
  Label_Animation = busy_.Label_Animation;

  kinds_ = new QActionGroup(this);
  kinds_->setExclusive(true);
  auto addKind = [this](const char* name, const QString& caption, int item) {
    auto* a = AdvPopupMenu_Filter->addAction(caption);
    a->setObjectName(QLatin1String(name));
    a->setCheckable(true);
    a->setData(item);
    a->setProperty("GroupIndex", 1);
    kinds_->addAction(a);
    MenuItem_Filter_Kind.append(a);
  };
  addKind("MenuItem_Filter_All", QStringLiteral("All"), 0);
  MenuItem_Filter_Kind.at(0)->setProperty("Tag", 1);
  for (int i = 1; i < kActivityKindItems; ++i)
    addKind(kKindItems[i - 1].name, QString(), i);
  MenuItem_Filter_Kind.at(0)->setChecked(true);
  connect(kinds_, &QActionGroup::triggered, this, [this] { Apply_Filter(); });
  AdvPopupMenu_Filter->addSeparator();
  auto addSwitch = [this](const char* name, const QString& caption) {
    auto* a = AdvPopupMenu_Filter->addAction(caption);
    a->setObjectName(QLatin1String(name));
    a->setProperty("Tag", 1);
    a->setCheckable(true);
    return a;
  };
  MenuItem_Filter_ShowSource = addSwitch("MenuItem_Filter_ShowSource", QStringLiteral("Show the data source"));
  connect(MenuItem_Filter_ShowSource, &QAction::triggered, this, [this](bool on) {
    VirtualDrawTree_Activity->Store().SetColumnVisible(5, on);
    Fit_Columns();
  });
  MenuItem_Filter_HideStandard = addSwitch("MenuItem_Filter_HideStandard", QStringLiteral("Hide standard events"));
  MenuItem_Filter_SumPrefetch = addSwitch("MenuItem_Filter_SumPrefetch", QStringLiteral("Sum prefetch counts"));
  MenuItem_Filter_SumPrefetch->setChecked(true);
  // A re-search goes through Refresh, which a running search refuses.
  for (QAction* a : {MenuItem_Filter_HideStandard, MenuItem_Filter_SumPrefetch})
    connect(a, &QAction::triggered, this, [this] { ToskButton_Refresh->Click(); });

  AdvPopupMenu_Activity = new QMenu(this);
  AdvPopupMenu_Activity->setObjectName(QStringLiteral("AdvPopupMenu_Activity"));
  MenuItem_SearchOnline = AdvPopupMenu_Activity->addAction(QStringLiteral("Search online"));
  MenuItem_SearchOnline->setObjectName(QStringLiteral("MenuItem_SearchOnline"));
  MenuItem_SearchOnline->setProperty("Tag", 1);
  connect(MenuItem_SearchOnline, &QAction::triggered, this, [this] { MenuItem_SearchOnlineClick(); });
  AdvPopupMenu_Activity->addSeparator();
  MenuItem_Refresh = AdvPopupMenu_Activity->addAction(QStringLiteral("Refresh"));
  MenuItem_Refresh->setObjectName(QStringLiteral("MenuItem_Refresh"));
  MenuItem_Refresh->setProperty("Tag", 1);
  connect(MenuItem_Refresh, &QAction::triggered, this, [this] { ToskButton_Refresh->Click(); });
  connect(AdvPopupMenu_Activity, &QMenu::aboutToShow, this, [this] {
    const VNode n = VirtualDrawTree_Activity->Store().GetFirstSelected();
    const TActivityNodeData* d = n ? VirtualDrawTree_Activity->Store().GetNodeData<TActivityNodeData>(n) : nullptr;
    MenuItem_SearchOnline->setEnabled(!running_ && d && !ActivitySearchOnlineAddress(WebSearch(), d->FileName).isEmpty());
    MenuItem_Refresh->setEnabled(!running_);
  });
  VirtualDrawTree_Activity->OnMouseUp = [this](TVirtualDrawTree* tree, QMouseEvent* e) {
    if (e->button() != Qt::RightButton || running_)
      return;
    if (const VNode n = tree->GetNodeAt(e->position().toPoint())) {
      tree->Store().ClearSelection();
      tree->Store().SetSelected(n, true);
      tree->Store().SetFocusedNode(n);
    }
    AdvPopupMenu_Activity->popup(tree->viewport()->mapToGlobal(e->position().toPoint()));
  };
}

void TForm_Activity::resizeEvent(QResizeEvent* event) {
  TListPage::resizeEvent(event);
  QTimer::singleShot(0, this, [this] { busy_.Place(); });
}

void TForm_Activity::ShowBusy(bool busy, bool deleting) {
  if (!busy) {
    busy_.Hide();
    return;
  }
  ShowNothingFound(false);
  busy_.Show(deleting ? QStringLiteral("delete.gif") : QStringLiteral("Search_DC.gif"),
             deleting ? MESSAGE_ZV20_CLEANER_STATUS_DELETE : MESSAGE_ZV20_CLEANER_STATUS_SEARCH);
}

QString TForm_Activity::WebSearch() const { return inet::ReadSettings(AppDir + QLatin1Char('\\'), {}).webSearch; }

void TForm_Activity::ToskButton_RefreshClick() {
  if (running_)
    return;
  const QScopedValueRollback<bool> flag(running_, true);
  TPageRun run(this);
  VTreeStore& store = VirtualDrawTree_Activity->Store();
  SetButtons(false);
  Label_Total->setText(MESSAGE_TOOLBARS_PLEASE_WAIT_SHORT);
  ShowBusy(true, false);
  {
    // The old rows go in slices inside one update: freeing a whole timeline at once stalls the
    // window, and the view lays its rows out once, when they are gone (it paints nothing for
    // a row gone meanwhile).
    const VTreeUpdate update(store);
    if (!run.Slices([&store](std::chrono::steady_clock::time_point deadline) {
          while (const VNode last = store.GetLastChild({})) {
            store.DeleteNode(last);
            if (std::chrono::steady_clock::now() >= deadline)
              return true;
          }
          return false;
        }))
      return;
  }
  store.Clear();
  Activity->FLAG_PrefetchIgnoreHash = MenuItem_Filter_SumPrefetch->isChecked();
  Activity->Search_all(QString());
  if (PROGRAM_IS_CLOSING)
    return;
  if (Activity->EventLog_Failed)
    win::DebugLine(QStringLiteral("***Activity: the event logs could not be read"));
  if (Activity->Source_Failed)
    win::DebugLine(QStringLiteral("***Activity: a source could not be read"));
  if (MenuItem_Filter_HideStandard->isChecked())
    Activity->Filter_StandardSystemEvents();
  // The engine puts the rows in the tree's order as it adds them; a header clicked meanwhile
  // leaves the sort to the tree.
  if (!Activity->RowsSorted())
    store.SortTree(store.SortColumn(), store.SortDirection());
  ShowBusy(false, false);
  running_ = false;   // the search has ended: the filter writes the header
  SetButtons(true);
  Fit_Columns();
  Apply_Filter();
}

int TForm_Activity::CheckedKindItem() const {
  QAction* a = kinds_->checkedAction();
  return a ? a->data().toInt() : 0;
}

void TForm_Activity::Apply_Filter() {
  VTreeStore& store = VirtualDrawTree_Activity->Store();
  const TActivityFilterCounts counts = Apply_ActivityFilter(store, CheckedKindItem(), CurvyEdit_Filter->text());
  if (!running_)
    Label_Total->setText(ActivityHeaderText(counts));
  ShowNothingFound(!running_ && counts.Visible == 0);
}

void TForm_Activity::MenuItem_SearchOnlineClick() {
  if (running_)
    return;
  const VNode n = VirtualDrawTree_Activity->Store().GetFirstSelected();
  const TActivityNodeData* d = n ? VirtualDrawTree_Activity->Store().GetNodeData<TActivityNodeData>(n) : nullptr;
  if (!d)
    return;
  const QString address = ActivitySearchOnlineAddress(WebSearch(), d->FileName);
  if (!address.isEmpty())
    OpenAddress(address);
}

void TForm_Activity::ToskButton_DeleteClick() {
  if (running_ || !VirtualDrawTree_Activity->Store().GetFirst())
    return;
  QList<TActivity_Typ> kinds;
  {
    // Every kind counted in one walk of the tree.
    std::array<int, kActivityTypCount> counts{};
    const VTreeStore& store = VirtualDrawTree_Activity->Store();
    for (VNode n = store.GetFirst(); n; n = store.GetNextSibling(n))
      if (const TActivityNodeData* d = store.GetNodeData<TActivityNodeData>(n); d && d->Typ < kActivityTypCount)
        ++counts[d->Typ];
    TForm_ActivityDelete dialog(this, [&counts](TActivity_Typ t) { return t < kActivityTypCount ? counts[t] : 0; },
                                MainForm_Ref ? MainForm_Ref->Panel1() : nullptr);
    ToskButton_Refresh->setEnabled(false);
    ToskButton_Delete->setEnabled(false);
    RunDeleteDialog(dialog);
    if (PROGRAM_IS_CLOSING)
      return;
    SetButtons(true);
    if (!dialog.OK_CLICKED)
      return;
    kinds = dialog.Chosen();
  }
  Delete_Chosen(kinds);
  if (PROGRAM_IS_CLOSING)
    return;
  ToskButton_RefreshClick();
}

void TForm_Activity::Delete_Chosen(const QList<TActivity_Typ>& kinds) {
  const QScopedValueRollback<bool> flag(running_, true);
  TPageRun run(this);
  SetButtons(false);
  Label_Total->setText(MESSAGE_TOOLBARS_PLEASE_WAIT_SHORT);
  ShowBusy(true, true);
  Activity->STATS_DELETED_BYTES = 0;
  Activity->STATS_LOCKED_FILES = 0;
  int total = 0;
  for (TActivity_Typ typ : kinds) {
    switch (typ) {
      case activity_prefetch: total += Activity->Delete_Prefetch(); break;
      case activity_recent: {
        total += Activity->Delete_Recent(QString());
        if (PROGRAM_IS_CLOSING)
          return;
        // The jump-list page loses the Recent rows of this account only once its folder is empty.
        QStringList left;
        ListFiles(Activity_RoamingFolder(QString()) + QStringLiteral("Microsoft\\Windows\\Recent\\"), QStringLiteral("*.lnk"),
                  left);
        if (left.isEmpty())
          if (const QPointer<TForm_JumpLists> jumps = LoadedPageOf<TForm_JumpLists>(QStringLiteral("TForm_JumpLists"));
              jumps && !jumps->Running()) {
            jumps->JumpLists->Remove_RecentFiles_from_Tree(QString());
            jumps->Apply_Filter();
          }
        break;
      }
      case activity_ShellBagMRU: total += Activity->Delete_ShellBagsMRU(); break;
      case activity_OpenSavePidlMRU: total += Activity->Delete_OpenSavePidlMRU(); break;
      case activity_RunMRU: total += Activity->Delete_RunMRU(); break;
      case activity_RecentApps: total += Activity->Delete_RecentApps(); break;
      case activity_RecentDocs: total += Activity->Delete_RecentDocs(); break;
      default: break;
    }
    if (PROGRAM_IS_CLOSING)
      return;
  }
  LastDeleted = total;
  LastLocked = Activity->STATS_LOCKED_FILES;
  QString text;
  if (total > 0) {
    const QString& html = Activity->STATS_DELETED_BYTES > 0 ? MESSAGEHTML_ACTIVITY_DELETED : MESSAGEHTML_ACTIVITY_DELETED_ZEROBYTES;
    text = html;
    if (const qsizetype at = text.indexOf(QStringLiteral("%1")); at >= 0)
      text.replace(at, 2, QString::number(total));
    if (const qsizetype at = text.indexOf(QStringLiteral("%2")); at >= 0)
      text.replace(at, 2, FormatByteSize(Activity->STATS_DELETED_BYTES).toHtmlEscaped());
  }
  if (LastLocked > 0)
    text += (text.isEmpty() ? QString() : QStringLiteral("<br><br>")) +
            QString(MESSAGEHTML_ACTIVITY_LOCKED).replace(QStringLiteral("%1"), QString::number(LastLocked));
  // The result shows over the picture; the list comes back with the new search.
  if (!text.isEmpty())
    Show_Info(text);
  ShowBusy(false, true);
}

void Register_Page_Activity() {
  RegisterPageClass(14, QStringLiteral("TForm_Activity"), [] { return new TForm_Activity; });
}
