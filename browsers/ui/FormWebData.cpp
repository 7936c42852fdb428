#include "browsers/ui/FormWebData.h"

#include "frame/lib/DateTime.h"
#include "frame/lib/ui/ListPage.h"

#include "frame/lib/ProjectMessages.h"
#include "frame/lib/nLang3.h"
#include "frame/lib/ToskThreadTimer.h"
#include "frame/lib/global.h"
#include "frame/lib/nogui_MultiUser.h"
#include "frame/lib/stripeskins.h"
#include "frame/lib/tosk_apptools2.h"
#include "frame/lib/ui/FormYesNo.h"
#include "frame/lib/ui/ToskButton2.h"
#include "frame/lib/ui/VTree_Kram.h"
#include "platform/inet/browser.h"
#include "frame/lib/ui/global_GUI.h"
#include "platform/ui/htmlabel.h"
#include "platform/ui/timage.h"
#include "platform/ui/vtree_view.h"
#include "platform/win/debugout.h"
#include "platform/win/fileapi.h"

#include <QAction>
#include <QActionGroup>
#include <QCheckBox>
#include <QDateTime>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QTimer>
#include <QUrl>

namespace {

QImage StripIcon(int size, int index, float blend = 1.0f) {
  QImage icon;
  if (StripeSkinner_Instance)
    StripeSkinner_Instance->CopyToPicture(size, icon, index, false, blend);
  return icon;
}

}  // namespace

TForm_WebData::TForm_WebData(QWidget* parent, const QString& formClass, const QString& formName,
                             const QString& treeName, TTexts texts, QCheckBox* (*multiUserBox)())
    : TListPage(parent, formClass, formName, treeName, 22), texts_(texts), multiUserBox_(multiUserBox) {
  CreateControls();
}

TForm_WebData::~TForm_WebData() = default;

void TForm_WebData::CreateControls() {
  Tree->MultiSelect = true;
  // The buttons start enabled here; a refresh turns them off while it runs.
  ToskButton_Refresh->setEnabled(true);
  ToskButton_Delete->setEnabled(true);

  optionsEnd_ = AdvPopupMenu_Filter->addSeparator();
  browsers_ = new QActionGroup(this);
  browsers_->setExclusive(true);
  MenuItem_Filter_Browser_All = Add_Browser_Item("MenuItem_Filter_Browser_All", QStringLiteral("All browsers"), -1);
  MenuItem_Filter_Browser_Chrome = Add_Browser_Item("MenuItem_Filter_Browser_Chrome", QString(), browser_Chrome);
  MenuItem_Filter_Browser_Firefox = Add_Browser_Item("MenuItem_Filter_Browser_Firefox", QString(), browser_FireFox);
  MenuItem_Filter_Browser_EdgeChrome = Add_Browser_Item("MenuItem_Filter_Browser_EdgeChrome", QString(), browser_EdgeChrome);
  MenuItem_Filter_Browser_All->setChecked(true);
  Add_AllUsersItem(3);
  // The browser items go before the separator that opens the user items.
  const QList<QAction*> items = AdvPopupMenu_Filter->actions();
  browsersEnd_ = items.at(items.indexOf(MenuItem_Filter_AllUsers) - 1);
}

QMenu* TForm_WebData::Add_Row_Menu(const char* name, QAction*& searchOnline, QAction*& refresh,
                                   std::function<QString(VNode)> searched) {
  auto* menu = new QMenu(this);
  menu->setObjectName(QLatin1String(name));
  searchOnline = menu->addAction(QStringLiteral("Search online"));
  searchOnline->setObjectName(QStringLiteral("MenuItem_SearchOnline"));
  searchOnline->setProperty("Tag", 1);
  connect(searchOnline, &QAction::triggered, this, [this, searched = std::move(searched)] {
    const VNode n = Tree->Store().GetFirstSelected();
    if (n && !running_)
      OpenAddress(SearchOnlineAddress(searched(n)));
  });
  menu->addSeparator();
  refresh = menu->addAction(QStringLiteral("Refresh"));
  refresh->setObjectName(QStringLiteral("MenuItem_Refresh"));
  refresh->setProperty("Tag", 1);
  connect(refresh, &QAction::triggered, this, [this] { MenuItem_RefreshClick(); });
  Use_Row_Menu(menu);
  return menu;
}

void TForm_WebData::Use_Row_Menu(QMenu* menu) {
  Tree->OnMouseUp = [this, menu](TVirtualDrawTree* tree, QMouseEvent* e) {
    if (e->button() != Qt::RightButton || running_)
      return;
    const VNode n = tree->GetNodeAt(e->position().toPoint());
    if (!n)
      return;
    if (!tree->Store().Selected(n)) {
      tree->Store().ClearSelection();
      tree->Store().SetSelected(n, true);
      tree->Store().SetFocusedNode(n);
    }
    menu->popup(tree->viewport()->mapToGlobal(e->position().toPoint()));
  };
  if (MainForm_Ref)
    menu->setStyleSheet(MainForm_Ref->MenuStyler_Shared());
}

QString TForm_WebData::SearchOnlineAddress(const QString& text) {
  return QStringLiteral("https://duckduckgo.com/?q=") + QString::fromLatin1(QUrl::toPercentEncoding(text));
}

void TForm_WebData::Set_Cell_Font(QPainter& p, bool highlighted) {
  QFont font = p.font();
  font.setPixelSize(13);
  p.setFont(font);
  p.setPen(highlighted ? Qt::white : Qt::black);
}

QAction* TForm_WebData::Add_Browser_Item(const char* name, const QString& caption, int browser) {
  auto* a = new QAction(caption, AdvPopupMenu_Filter);
  a->setObjectName(QLatin1String(name));
  a->setCheckable(true);
  a->setData(browser);
  a->setProperty("GroupIndex", 1);
  if (!caption.isEmpty())
    a->setProperty("Tag", 1);
  browsers_->addAction(a);
  AdvPopupMenu_Filter->insertAction(browsersEnd_, a);
  connect(a, &QAction::triggered, this, [this] { Apply_Filter(); });
  return a;
}

QAction* TForm_WebData::Add_Option_Item(const char* name, const QString& caption, bool checked, bool refresh) {
  auto* a = new QAction(caption, AdvPopupMenu_Filter);
  a->setObjectName(QLatin1String(name));
  a->setProperty("Tag", 1);
  a->setCheckable(true);
  a->setChecked(checked);
  AdvPopupMenu_Filter->insertAction(optionsEnd_, a);
  connect(a, &QAction::triggered, this, [this, refresh] {
    if (refresh)
      MenuItem_RefreshClick();
    else
      Apply_Filter();
  });
  return a;
}

void TForm_WebData::Finish_Creation(TWebDataEngine* engine, const QList<int>& fitColumns, int userColumn) {
  engine_ = engine;
  Set_FitColumns(fitColumns);
  userColumn_ = userColumn;
  LOAD_TRANSLATION_TO_FORM(AppDir + QStringLiteral("\\translation"), UI_LanguageName, this);
  Label_Total->setText(MESSAGE_TOOLBARS_PLEASE_WAIT_SHORT);
  MenuItem_Filter_Browser_Chrome->setText(MESSAGE_TOOLBARS_FILTER_CHROME);
  MenuItem_Filter_Browser_Firefox->setText(MESSAGE_TOOLBARS_FILTER_FIREFOX);
  MenuItem_Filter_Browser_EdgeChrome->setText(MESSAGE_IC_FILTER_BROWSER7);
  Finish({AdvPopupMenu_Filter}, *texts_.NothingFound, StripIcon(16, 15, 0.5f));
  // A page's own buttons as the kit's three.
  for (TToskButton2* b : findChildren<TToskButton2*>()) {
    b->setFixedHeight(b->parentWidget() == Panel_Oben ? 28 : 34);
    b->setMinimumWidth(b->AutoWidthFor());
  }
  Create_BrowserImageList();
  VTreeStore& store = Tree->Store();
  if (userColumn_ >= 0) {
    store.SetColumnText(userColumn_, MESSAGE_MULTIUSER_USER);
    if (SeveralUsers()) {
      MenuItem_Filter_AllUsers->setVisible(true);
      BuildUserFilterMenu(MultiUser_List, AdvPopupMenu_Filter, MenuItem_Filter_AllUsers);
      store.SetColumnVisible(userColumn_, true);
    } else {
      MenuItem_Filter_AllUsers->setVisible(false);
      store.SetColumnVisible(userColumn_, engine_->SeveralProfiles());
    }
  }
  TVTree_DefaultEvents::Install(Tree);
  Tree->OnDrawNode = [this](TVirtualDrawTree* t, const TVTPaintInfo& info) {
    if (!Draw_Row(t, info))
      DrawCell(t, info);
  };
  ToskThreadTimer_Starter->SetEnabled(true);
}

const void* TForm_WebData::Row_Record(VNode node) const { return Tree->Store().GetNodeData(node); }

bool TForm_WebData::SeveralUsers() const {
  QCheckBox* box = multiUserBox_ ? multiUserBox_() : nullptr;
  return box && box->isChecked() && MultiUser_List.size() > 1;
}

QStringList TForm_WebData::Users() const { return SeveralUsers() ? MultiUser_List : QStringList{GetCurrentUserName()}; }

void TForm_WebData::Update_Buttons() {
  if (!running_)
    SetButtons(true);
}

void TForm_WebData::MenuItem_RefreshClick() {
  if (running_)
    return;
  const TRunningFlag flag(running_);
  TPageRun run(this);
  const TNavigationLock lock;
  VTreeStore& store = Tree->Store();
  store.Clear();
  readComplete_ = false;
  SetButtons(false);
  Label_Total->setText(MESSAGE_TOOLBARS_PLEASE_WAIT_SHORT);
  Engine_Flags();
  const QStringList users = Users();
  TWebReadNotes notes;
  const TWorkerOutcome read = run.Work([&] { notes = Read_Rows(users); }, Read_Hooks());
  if (read.Closing)
    return;
  if (read.Failed)
    win::DebugLine(QStringLiteral("***Refresh failed: ") + read.Failure);
  {
    const VTreeUpdate update(store);
    if (!run.Slices([this](std::chrono::steady_clock::time_point deadline) { return Fill_Slice(deadline); }))
      return;
    if (!Rows_In_Sort_Order())
      store.SortTree(store.SortColumn(), store.SortDirection());
    After_Fill();
  }
  notes_ = notes;
  readComplete_ = !read.Failed && notes.Unreadable.isEmpty();
  SetButtons(true);
  Apply_Filter();
  // Once this refresh has returned: the box waits for the person, the refresh does not.
  First_Refresh_Ended();
}

int TForm_WebData::CheckedBrowser() const {
  QAction* a = browsers_->checkedAction();
  return a ? a->data().toInt() : -1;
}

QString TForm_WebData::SelectedUser() const {
  if (MenuItem_Filter_AllUsers->isChecked() || !SeveralUsers())
    return {};
  return GetCheckedMenuCaption(AdvPopupMenu_Filter, 3);
}

void TForm_WebData::Apply_Filter() {
  if (!engine_)
    return;
  TWebFilter filter;
  filter.Browser = CheckedBrowser();
  filter.User = SelectedUser();
  filter.Text = CurvyEdit_Filter->text();
  win::DebugLine(QStringLiteral("SelectedUser=") + filter.User);
  const TWebFilterCounts counts = Filter_Rows(filter);
  QString header = WebHeaderText(*texts_.Header, *texts_.Filtered, counts);
  if (!notes_.Unreadable.isEmpty())
    header += QStringLiteral(" - ") + QString(MESSAGE_WEBDATA_UNREADABLE).replace(QStringLiteral("%1"), notes_.Unreadable.join(QStringLiteral(", ")));
  Label_Total->setText(header);
  if (counts.Visible == 0)
    Set_NothingFoundText(*texts_.NothingFound);
  ShowNothingFound(counts.Visible == 0);
}

TWebFilterCounts TForm_WebData::Filter_Rows(const TWebFilter& filter) {
  return Apply_WebFilter(
      Tree->Store(), filter, [this](VNode n) { return engine_->Head(n); }, [this](VNode n) { return Filter_Fields(n); });
}

bool TForm_WebData::Draw_Row(TVirtualDrawTree*, const TVTPaintInfo&) { return false; }



QString TForm_WebData::BrowserCaption(TBrowser browser) {
  switch (browser) {
    case browser_Chrome: return MESSAGE_TOOLBARS_FILTER_CHROME;
    case browser_FireFox: return MESSAGE_TOOLBARS_FILTER_FIREFOX;
    case browser_EdgeChrome: return MESSAGE_IC_FILTER_BROWSER7;
    default: return {};
  }
}

QString TForm_WebData::DateText(TDateTime time) {
  if (time == 0)
    return {};
  return DateTimeText(time);
}

QString TForm_WebData::DateTextOrZero(TDateTime time) {
  if (time != 0)
    return DateText(time);
  // With four digits: "30.12.99" would read as 1999.
  const QLocale locale = ProgramLocale();
  QString format = locale.dateFormat(QLocale::ShortFormat);
  if (!format.contains(QLatin1String("yyyy")))
    format.replace(QLatin1String("yy"), QLatin1String("yyyy"));
  return locale.toString(QDate(1899, 12, 30), format);
}

QStringList TForm_WebData::Delete_Scope_Browsers() const {
  QStringList out;
  for (TBrowser b : engine_->BrowsersInTree())
    if (const QString c = BrowserCaption(b); !c.isEmpty() && !out.contains(c))
      out << c;
  return out;
}

QString TForm_WebData::Delete_Question() const {
  // The whole tables of these browsers and users go, also rows a filter hides.
  const QStringList users = Users();
  QStringList listed;
  for (const QString& u : engine_->UsersInTree())
    if (users.contains(u))
      listed << u;
  const QString scope = FormatMessageHtml(MESSAGE_WEBDATA_DELETE_SCOPE, {Delete_Scope_Browsers().join(QStringLiteral(", ")),
                                                                          listed.join(QStringLiteral(", "))});
  return *texts_.Question + QStringLiteral("<br><br>") + scope;
}

void TForm_WebData::ToskButton_DeleteClick() {
  if (running_ || !Delete_Enabled())
    return;
  if (!May_Delete())
    return;
  const QStringList users = Users();
  if (AskYesOrNo(Delete_Question(), 7) != 6)
    return;
  {
    const TRunningFlag flag(running_);
    TPageRun run(this);
    const TNavigationLock lock;
    SetButtons(false);
    Label_Total->setText(MESSAGE_ZV20_CLEANER_STATUS_DELETE);
    // The rows go; the list comes back with what is left.
    Tree->hide();
    Panel_NothingFound->hide();
    Before_Delete();
    // The worker asks the scope, never the tree, which stays the page's.
    struct TScope {
      TWebDataEngine* engine;
      explicit TScope(TWebDataEngine* e) : engine(e) { engine->Hold_Delete_Scope(); }
      ~TScope() { engine->Release_Delete_Scope(); }
      TScope(const TScope&) = delete;
      TScope& operator=(const TScope&) = delete;
    } scope(engine_);
    bool closing = false;
    TWebDeleteOutcome last;
    TBrowsersRetryHooks hooks = RetryHooks;
    if (!hooks.Parent)
      hooks.Parent = this;
    if (!hooks.HostPanel && MainForm_Ref)
      hooks.HostPanel = MainForm_Ref->Panel1();
    Delete_And_Retry(
        [&] {
          TWebDeleteOutcome pass;
          const TWorkerOutcome o = run.Work([&] {
            for (const QString& u : users)
              pass.Add(Delete_Pass(u));
          });
          if (o.Failed)
            win::DebugLine(QStringLiteral("***Delete failed: ") + o.Failure);
          if (o.Closing) {
            closing = true;
            return TBrowserSet{};
          }
          last = pass;
          return pass.Running;
        },
        hooks);
    if (closing || PROGRAM_IS_CLOSING)
      return;
    lastDelete_ = last;
    // Browsers left running were named by their dialog already.
    if (const QString text = Delete_Result_Text(last); !text.isEmpty())
      Show_Info(text);
  }
  if (PROGRAM_IS_CLOSING)
    return;
  MenuItem_RefreshClick();
  if (!PROGRAM_IS_CLOSING)
    After_Delete();
}

QString TForm_WebData::Delete_Result_Text(const TWebDeleteOutcome& outcome) {
  QStringList parts;
  if (outcome.Clean())
    parts << MESSAGEHTML_WEBDATA_DELETED;
  // The backups hold every row the delete took: a person cleaning for privacy must know them.
  if (!outcome.Backups.isEmpty())
    parts << FormatMessageHtml(MESSAGEHTML_WEBDATA_BACKUPS, {outcome.Backups.join(QLatin1Char('\n'))}).replace(QLatin1Char('\n'), QStringLiteral("<br>"));
  if (!outcome.NoBackup.isEmpty())
    parts << FormatMessageHtml(MESSAGEHTML_WEBDATA_NOBACKUP, {outcome.NoBackup.join(QStringLiteral(", "))});
  // A link or a pipe standing for a database is named for what it is, among the files left unchanged.
  QStringList unchanged = outcome.Failed;
  for (const QString& f : outcome.NotAFile)
    unchanged << f + QStringLiteral(": ") + MESSAGE_FW_ERROR_NOTAFILE;
  if (!unchanged.isEmpty())
    parts << FormatMessageHtml(MESSAGEHTML_WEBDATA_NOTCHANGED, {unchanged.join(QStringLiteral(", "))});
  return parts.join(QStringLiteral("<br><br>"));
}

TBrowser TForm_WebData::Icon_Of(VNode node) const {
  const TWebNodeHead* h = engine_->Head(node);
  return h ? h->Browser : browser_ie;
}

void TForm_WebData::DrawCell(TVirtualDrawTree* tree, const TVTPaintInfo& info) {
  QPainter& p = *info.Canvas;
  p.save();
  Set_Cell_Font(p, info.Selected && tree->hasFocus());
  QRect cell = info.ContentRect;
  int x = 0;
  if (info.Column == 0) {
    Draw_BrowserIcon(Icon_Of(info.Node), p, cell, 1, (cell.height() - 16) / 2);
    x = 20;
  }
  QString text = info.Column == userColumn_ && userColumn_ >= 0
                     ? WebUserText(engine_->Head(info.Node)->UserName, engine_->Head(info.Node)->ProfileName)
                     : Cell_Text(info.Node, info.Column);
  TextOutEllipsis(&p, cell, x, qMax(1, (cell.height() - p.fontMetrics().height()) / 2), text);
  p.restore();
}
