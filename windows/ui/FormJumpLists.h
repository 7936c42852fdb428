#pragma once
// The jump-list page: per program, the files its jump list offers and the links of the Recent
// folder, of one account or of every account; narrowed by kind, user and text; the delete sends
// the chosen accounts' jump lists and Recent links to their Recycle Bin.
#include "frame/lib/ui/BusyAnimation.h"
#include "frame/lib/ui/ListPage.h"
#include "windows/nogui_JumpLists.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class QActionGroup;
class QProgressBar;

// The kind items of the filter menu, in menu order.
enum class TJumpListKind { FilesAndFolders, FilesOnly, FoldersOnly, OtherOnly, All, Unknown };
// The engine's six flags from the kind item and the two check items.
void JumpList_SetFlags(TJumpList& engine, TJumpListKind kind, bool quickAccess, bool recentFolder);

struct TJumpListFilterCounts {
  int Total = 0;
  int Visible = 0;
};
// Rows of `user` (empty: all) whose application or path holds the text (case-insensitive).
TJumpListFilterCounts Apply_JumpListFilter(VTreeStore& store, const QString& user, const QString& text);
// "N entries" with " (V shown)" when they differ: N is the whole tree.
QString JumpListHeaderText(const TJumpListFilterCounts& counts);

class TForm_JumpLists : public TListPage {
  Q_OBJECT
 public:
  explicit TForm_JumpLists(QWidget* parent = nullptr);
  ~TForm_JumpLists() override;
  Q_DISABLE_COPY_MOVE(TForm_JumpLists)

  std::unique_ptr<TJumpList> JumpLists;

  TVirtualDrawTree*& VirtualDrawTree_Jumplists = Tree;   // the list's own name
  QProgressBar* ProgressBar1 = nullptr;
  QLabel* Image_Animation = nullptr;   // with Label_Animation in the list's place while it works
  QLabel* Label_Animation = nullptr;
  QAction* MenuItem_Filter_Files_and_Folders = nullptr;
  QAction* MenuItem_Filter_FilesOnly = nullptr;
  QAction* MenuItem_Filter_FoldersOnly = nullptr;
  QAction* MenuItem_Filter_OtherOnly = nullptr;
  QAction* MenuItem_Filter_All = nullptr;
  QAction* MenuItem_Filter_Unknown = nullptr;
  QAction* MenuItem_Filter_QuickAccess = nullptr;
  QAction* MenuItem_Filter_RecentFolder = nullptr;
  QAction* MenuItem_Filter_HideOpenWith = nullptr;

  void ToskButton_RefreshClick();
  void ToskButton_DeleteClick();
  void Apply_Filter() override;
  bool Running() const { return running_; }

  // Several accounts: the multi-user option (read at creation) and two or more accounts.
  bool SeveralUsers() const { return severalUsers_; }
  // The accounts a search works on ("" alone for one).
  QStringList Users() const;
  // The user item chosen; empty for all users.
  QString SelectedUser() const;
  TJumpListKind CheckedKind() const;
  int LastErrors = 0;

 protected:
  void Refresh_Clicked() override { ToskButton_RefreshClick(); }
  void Delete_Clicked() override { ToskButton_DeleteClick(); }
  void Fit_Columns() override { Layout_Columns(); }
  void resizeEvent(QResizeEvent* event) override;

 private:
  void CreateControls();
  void Layout_Columns();

  TBusyAnimation busy_;
  QActionGroup* kinds_ = nullptr;
  bool severalUsers_ = false;
  bool running_ = false;
};

void Register_Page_JumpLists();
