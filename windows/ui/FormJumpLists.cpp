/*
 * Builds one list of what the jump lists record (application, opened object, uses, last use and,
 * with several accounts, the user), narrows it by user and text, and deletes the jump lists of the
 * chosen accounts. A refresh sets the engine's flags from the kind menu, searches each account
 * into the tree store, sorts once and then runs Apply_Filter, which alone writes the header.
 * running_ marks a search or delete in progress: it blocks a second start and keeps the header on
 * its wait text. After each account's delete, the activity page drops its Recent rows when that
 * account's Recent folder holds no links any more.
 */
#include "windows/ui/FormJumpLists.h"

#include "windows/ui/JumpList_Rows.h"

#include "frame/lib/ui/FormBrowsersOpen.h"
#include "frame/lib/ProjectMessages.h"
#include "frame/lib/ToskThreadTimer.h"
#include "frame/lib/global.h"
#include "frame/lib/tosk_apptools2.h"
#include "frame/lib/nogui_MultiUser.h"
#include "frame/lib/stripeskins.h"
#include "frame/lib/tosk_disk.h"
#include "frame/lib/ui/FormOptions.h"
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
#include "windows/nogui_Activity_sources.h"
#include "windows/ui/FormActivity.h"

#include <QAction>
#include <QActionGroup>
#include <QCheckBox>
#include <QFile>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QProgressBar>
#include <QScopedValueRollback>
#include <QTimer>
#include <QVBoxLayout>

#include <chrono>

namespace {

// Null while the options form does not exist.
QCheckBox* FirstUseBox() { return Form_Options ? Form_Options->CheckBox_Other_Info_JumpLists : nullptr; }

// The fifth column, "User", of the column list set in the constructor.
constexpr int kUserColumn = 4;
// Menu group of the user items; Add_AllUsersItem and SelectedUser must use the same number.
constexpr int kUserGroup = 3;

}  // namespace

// Each menu kind turns on a set of flags, e.g. FilesAndFolders sets files and folders, All adds
// other objects, and Unknown sets only the unknown-only flag with all three show flags off.
void JumpList_SetFlags(TJumpList& engine, TJumpListKind kind, bool quickAccess, bool recentFolder) {
  using K = TJumpListKind;
  engine.FLAG_SHOW_UNKNOWN_ONLY = kind == K::Unknown;
  engine.FLAG_SHOW_FILES = kind == K::FilesOnly || kind == K::All || kind == K::FilesAndFolders;
  engine.FLAG_SHOW_FOLDERS = kind == K::FoldersOnly || kind == K::All || kind == K::FilesAndFolders;
  engine.FLAG_SHOW_OTHER = kind == K::OtherOnly || kind == K::All;
  engine.FLAG_FILTER_QUICKACCESS = quickAccess;
  engine.FLAG_FILTER_RECENTFOLDER = recentFolder;
}

// Only top-level nodes are walked. Each counts in Total, but a node without data is always hidden.
// An empty user passes every account, and the text is matched case-insensitively against
// application and path only.
TJumpListFilterCounts Apply_JumpListFilter(VTreeStore& store, const QString& user, const QString& text) {
  TJumpListFilterCounts counts;
  const QString upper = text.toUpper();
  const VTreeUpdate update(store);
  for (VNode n = store.GetFirst(); n; n = store.GetNextSibling(n)) {
    const TJumpListNodeData* d = store.GetNodeData<TJumpListNodeData>(n);
    ++counts.Total;
    bool shown = d && (user.isEmpty() || d->UserName == user);
    if (shown && !upper.isEmpty())
      shown = d->App.toUpper().contains(upper) || d->Path.toUpper().contains(upper);
    if (shown)
      ++counts.Visible;
    store.SetVisible(n, shown);
  }
  return counts;
}

// With 12 rows and 5 shown, the header reads the header message with 12, then the filtered message
// with 5 in brackets; with all shown there is no bracket part.
QString JumpListHeaderText(const TJumpListFilterCounts& counts) {
  QString header = QString(MESSAGE_JUMPLISTS_HEADER).replace(QStringLiteral("%1"), QString::number(counts.Total));
  if (counts.Visible != counts.Total)
    header += QStringLiteral(" (") +
              QString(MESSAGE_JUMPLISTS_HEADER_FILTERED).replace(QStringLiteral("%1"), QString::number(counts.Visible)) +
              QStringLiteral(")");
  return header;
}

// The user choice is read only here, so turning the multi-user option on or off takes effect only
// on a new page.
TForm_JumpLists::TForm_JumpLists(QWidget* parent)
    : TListPage(parent, QStringLiteral("TForm_JumpLists"), QStringLiteral("Form_JumpLists"),
                QStringLiteral("VirtualDrawTree_Jumplists"), 20) {
  // Read once: search, delete, column and menu follow the same choice until the page is made anew.
  severalUsers_ = Form_Options && Form_Options->CheckBox_MultiUser_JumpLists->isChecked() && MultiUser_List.size() > 1;
  CreateControls();
  VTreeStore& store = VirtualDrawTree_Jumplists->Store();
  JumpLists = std::make_unique<TJumpList>(&store);
  store.SetColumns({{QStringLiteral("Application"), 180},
                    {QStringLiteral("Opened object"), 400},
                    {QStringLiteral("Uses"), 88},
                    {QStringLiteral("Last use"), 132},
                    {QStringLiteral("User"), 100}});
  // Sorted by "Last use" descending: the newest use comes first.
  store.SetSortColumn(3);
  store.SetSortDirection(TSortDirection::sdDescending);
  LOAD_TRANSLATION_TO_FORM(AppDir + QStringLiteral("\\translation"), UI_LanguageName, this);
  // Set after the translation is loaded, like the All users caption below.
  store.SetColumnText(kUserColumn, MESSAGE_MULTIUSER_USER);
  store.SetColumnVisible(kUserColumn, severalUsers_);
  MenuItem_Filter_AllUsers->setText(MESSAGE_MULTIUSER_ALLUSERS);
  MenuItem_Filter_AllUsers->setVisible(severalUsers_);
  if (severalUsers_)
    BuildUserFilterMenu(MultiUser_List, AdvPopupMenu_Filter, MenuItem_Filter_AllUsers);
  Label_Total->setText(MESSAGE_TOOLBARS_PLEASE_WAIT_SHORT);
  Finish({AdvPopupMenu_Filter}, MESSAGEHTML_NOTHINGFOUND_JUMPLISTS);
  TVTree_DefaultEvents::Install(VirtualDrawTree_Jumplists);
  // A row is drawn as selected only while the tree has focus.
  VirtualDrawTree_Jumplists->OnDrawNode = [](TVirtualDrawTree* t, const TVTPaintInfo& info) {
    JumpList_DrawCell(t->Store(), info.Node, info.Column, *info.Canvas, info.ContentRect,
                      info.Selected && t->hasFocus());
  };
  ToskThreadTimer_Starter->SetEnabled(true);
  // Kept for the run: the start page reads its tree, the other page updates it.
  if (MainForm_Ref)
    MainForm_Ref->KeepFormLoaded_Add(FormClass(), this);
}

TForm_JumpLists::~TForm_JumpLists() = default;

// The kind items form one exclusive group. Each carries its TJumpListKind as data, which
// CheckedKind reads back. Kinds and the two Hide switches feed the engine's flags, not the filter,
// so changing them starts a new search. Hiding the program column only lays out the columns again.
void TForm_JumpLists::CreateControls() {
  Use_FirstUse(8, MESSAGEHTML_JUMPLISTS_TUTORIAL, FirstUseBox);
  busy_.Create(VirtualDrawTree_Jumplists->parentWidget(), VirtualDrawTree_Jumplists);
  Image_Animation = busy_.Image_Animation;
  Label_Animation = busy_.Label_Animation;
  ProgressBar1 = new QProgressBar(Panel_Oben);
  ProgressBar1->setObjectName(QStringLiteral("ProgressBar1"));
  ProgressBar1->setFixedSize(150, 16);
  ProgressBar1->setTextVisible(false);
  ProgressBar1->hide();
  Add_BeforeFilter(ProgressBar1, 8);   // 8 px left of the filter button

  kinds_ = new QActionGroup(this);
  kinds_->setExclusive(true);
  auto addKind = [this](const char* name, const QString& caption, TJumpListKind kind) {
    auto* a = AdvPopupMenu_Filter->addAction(caption);
    a->setObjectName(QLatin1String(name));
    a->setProperty("Tag", 1);
    a->setProperty("GroupIndex", 1);
    a->setCheckable(true);
    a->setData(int(kind));
    kinds_->addAction(a);
    return a;
  };
  MenuItem_Filter_Files_and_Folders =
      addKind("MenuItem_Filter_Files_and_Folders", QStringLiteral("Files and folders"), TJumpListKind::FilesAndFolders);
  MenuItem_Filter_FilesOnly = addKind("MenuItem_Filter_FilesOnly", QStringLiteral("Files only"), TJumpListKind::FilesOnly);
  MenuItem_Filter_FoldersOnly = addKind("MenuItem_Filter_FoldersOnly", QStringLiteral("Folders only"), TJumpListKind::FoldersOnly);
  MenuItem_Filter_OtherOnly = addKind("MenuItem_Filter_OtherOnly", QStringLiteral("Other objects only"), TJumpListKind::OtherOnly);
  MenuItem_Filter_All = addKind("MenuItem_Filter_All", QStringLiteral("Everything"), TJumpListKind::All);
  MenuItem_Filter_Unknown = addKind("MenuItem_Filter_Unknown", QStringLiteral("Unknown programs only"), TJumpListKind::Unknown);
  MenuItem_Filter_Files_and_Folders->setChecked(true);
  connect(kinds_, &QActionGroup::triggered, this, [this] { ToskButton_Refresh->Click(); });
  AdvPopupMenu_Filter->addSeparator();
  auto addSwitch = [this](const char* name, const QString& caption, bool on) {
    auto* a = AdvPopupMenu_Filter->addAction(caption);
    a->setObjectName(QLatin1String(name));
    a->setProperty("Tag", 1);
    a->setCheckable(true);
    a->setChecked(on);
    return a;
  };
  MenuItem_Filter_QuickAccess = addSwitch("MenuItem_Filter_QuickAccess", QStringLiteral("Hide Quick Access entries listed already"), true);
  MenuItem_Filter_RecentFolder = addSwitch("MenuItem_Filter_RecentFolder", QStringLiteral("Hide Recent links listed already"), true);
  MenuItem_Filter_HideOpenWith = addSwitch("MenuItem_Filter_HideOpenWith", QStringLiteral("Hide the program column"), false);
  for (QAction* a : {MenuItem_Filter_QuickAccess, MenuItem_Filter_RecentFolder})
    connect(a, &QAction::triggered, this, [this] { ToskButton_Refresh->Click(); });
  connect(MenuItem_Filter_HideOpenWith, &QAction::triggered, this, [this] { Layout_Columns(); });
  Add_AllUsersItem(kUserGroup);
}

void TForm_JumpLists::resizeEvent(QResizeEvent* event) {
  TListPage::resizeEvent(event);
  // Placed on the next event-loop pass, after the resize has been handled.
  QTimer::singleShot(0, this, [this] { busy_.Place(); });
}

// Column 0 is hidden when its switch is on, and the widths are fitted over the visible columns
// among 0 and 1.
void TForm_JumpLists::Layout_Columns() {
  VirtualDrawTree_Jumplists->Store().SetColumnVisible(0, !MenuItem_Filter_HideOpenWith->isChecked());
  FitColumnWidths_Visible(VirtualDrawTree_Jumplists, {0, 1});
}

// With one account, one empty name stands for the current user. The delete question shows it as
// the current user's name.
QStringList TForm_JumpLists::Users() const { return severalUsers_ ? MultiUser_List : QStringList{QString()}; }

// Empty means every account: no several users, or All users checked.
QString TForm_JumpLists::SelectedUser() const {
  if (!severalUsers_ || MenuItem_Filter_AllUsers->isChecked())
    return {};
  return GetCheckedMenuCaption(AdvPopupMenu_Filter, kUserGroup);
}

// Falls back to the default kind when no item is checked.
TJumpListKind TForm_JumpLists::CheckedKind() const {
  QAction* a = kinds_->checkedAction();
  return a ? TJumpListKind(a->data().toInt()) : TJumpListKind::FilesAndFolders;
}

void TForm_JumpLists::ToskButton_RefreshClick() {
  if (running_)
    return;
  // The rollback resets running_ on every return, also on the early return while the program
  // closes.
  const QScopedValueRollback<bool> flag(running_, true);
  TPageRun run(this);
  const auto started = std::chrono::steady_clock::now();
  VTreeStore& store = VirtualDrawTree_Jumplists->Store();
  SetButtons(false);
  Label_Total->setText(MESSAGE_TOOLBARS_PLEASE_WAIT_SHORT);
  ShowNothingFound(false);
  busy_.Show(QStringLiteral("Search_DC.gif"), MESSAGE_ZV20_CLEANER_STATUS_SEARCH);
  // The store is cleared once before the loop, so the rows of every account gather in it.
  store.Clear();
  JumpList_SetFlags(*JumpLists, CheckedKind(), MenuItem_Filter_QuickAccess->isChecked(),
                    MenuItem_Filter_RecentFolder->isChecked());
  for (const QString& user : Users()) {
    JumpLists->Search_all(user);
    if (PROGRAM_IS_CLOSING)
      return;
  }
  // Sorted once after all accounts, as each search only adds its rows.
  store.SortTree(store.SortColumn(), store.SortDirection());
  win::DebugLine(QStringLiteral("----- JumpLists ms=") +
                 QString::number(std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started).count()));
  // Set by hand before Apply_Filter: while running_ is true the filter would not write the header
  // or show the nothing-found text.
  running_ = false;   // the search has ended: the filter writes the header
  busy_.Hide();
  SetButtons(true);
  Layout_Columns();
  Apply_Filter();
}

// While a search or delete runs, the header keeps its wait text and the nothing-found text stays
// hidden.
void TForm_JumpLists::Apply_Filter() {
  const QString user = SelectedUser();
  win::DebugLine(QStringLiteral("SelectedUser=") + user);
  const TJumpListFilterCounts counts = Apply_JumpListFilter(VirtualDrawTree_Jumplists->Store(), user, CurvyEdit_Filter->text());
  if (!running_)
    Label_Total->setText(JumpListHeaderText(counts));
  ShowNothingFound(!running_ && counts.Visible == 0);
}

// Nothing happens during a run or on an empty list.
void TForm_JumpLists::ToskButton_DeleteClick() {
  if (running_ || !VirtualDrawTree_Jumplists->Store().GetFirst())
    return;
  // The delete follows the user choice, never the text filter: the question says so.
  const QString chosen = SelectedUser();
  // No user chosen means every account the page searches.
  const QStringList users = chosen.isEmpty() ? Users() : QStringList{chosen};
  QStringList names;
  for (const QString& u : users)
    names << (u.isEmpty() ? GetCurrentUserName() : u).toHtmlEscaped();
  const QString question = MESSAGE_JUMPLISTS_SURETODELETE + QStringLiteral("<br><br>") +
                           FormatMessageHtml(MESSAGE_JUMPLISTS_DELETE_SCOPE, {names.join(QStringLiteral(", "))});
  // Any answer other than 6 cancels the delete.
  if (AskYesOrNo(question, 7) != 6)
    return;
  {
    const QScopedValueRollback<bool> flag(running_, true);
    TPageRun run(this);
    SetButtons(false);
    ToskButton_Delete->setEnabled(false);
    Label_Total->setText(MESSAGE_ZV20_CLEANER_STATUS_DELETE);
    ShowNothingFound(false);
    busy_.Show(QStringLiteral("delete.gif"), MESSAGE_ZV20_CLEANER_STATUS_DELETE);
    ProgressBar1->show();
    int errors = 0;
    for (const QString& user : users) {
      JumpLists->Delete_all(errors, ProgressBar1, user);
      if (PROGRAM_IS_CLOSING)
        return;
      // The activity page loses its Recent rows only when this emptied its account's folder.
      QStringList left;
      // Only links left in the Recent folder count; other files there do not block the activity
      // update.
      ListFiles(Activity_RoamingFolder(user) + QStringLiteral("Microsoft\\Windows\\Recent\\"), QStringLiteral("*.lnk"), left);
      // Only the current account's Recent rows are dropped, and only when the activity page is
      // loaded and not busy itself.
      if (left.isEmpty() && Activity_SameAccount(user, QString()))
        if (const QPointer<TForm_Activity> activity = LoadedPageOf<TForm_Activity>(QStringLiteral("TForm_Activity"));
            activity && !activity->Running()) {
          activity->Activity->Remove_from_Tree(activity_recent);
          activity->Apply_Filter();
        }
    }
    // The rollback resets running_ at the end of this block, while refresh, filter and text edit
    // are enabled here.
    ProgressBar1->hide();
    LastErrors = errors;
    ToskButton_Refresh->setEnabled(true);
    ToskButton_Filter->setEnabled(true);
    CurvyEdit_Filter->setEnabled(true);
    // The notice shows only when the delete counted errors, with their number.
    if (errors > 0)
      Show_Notice(MainForm_Ref ? MainForm_Ref->BreadNaviCaption(8) : MESSAGE_WARNING, MESSAGEHTML_JUMPLISTS_DELETE_ERRORS, errors,
                  this, MainForm_Ref ? MainForm_Ref->Panel1() : nullptr);
    busy_.Hide();
  }
  // No new search while the program closes.
  if (PROGRAM_IS_CLOSING)
    return;
  // The list is built anew, so rows that survived the delete show again.
  ToskButton_RefreshClick();
}

void Register_Page_JumpLists() {
  // Registers page 8 with a factory that makes the page. The same number is passed to Use_FirstUse
  // and BreadNaviCaption.
  RegisterPageClass(8, QStringLiteral("TForm_JumpLists"), [] { return new TForm_JumpLists; });
}
