#include "browsers/ui/FormWebDownloads.h"

#include "browsers/nogui_CommonWebStuff.h"
#include "frame/lib/ProjectMessages.h"
#include "frame/lib/tosk_strings.h"
#include "frame/lib/ui/FormOptions.h"
#include "frame/lib/ui/FormYesNo.h"
#include "platform/inet/browser.h"
#include "platform/ui/vtree_view.h"
#include "platform/win/fileapi.h"
#include "platform/win/debugout.h"

#include <QAction>
#include <QFileInfo>
#include <QMenu>

namespace {

QCheckBox* MultiUserBox() { return Form_Options ? Form_Options->CheckBox_MultiUser_Downloads : nullptr; }

constexpr int kOpenedColumn = 5;

}  // namespace

TForm_WebDownloads::TForm_WebDownloads(QWidget* parent, const TBrowserProfiles* profiles)
    : TForm_WebDataRead(parent, QStringLiteral("TForm_WebDownloads"), QStringLiteral("Form_WebDownloads"),
                    QStringLiteral("VirtualDrawTree_WebDownloads"),
                    {&MESSAGE_DOWNLOADS_HEADER, &MESSAGE_DOWNLOADS_HEADER_FILTERED, &MESSAGEHTML_NOTHINGFOUND_DOWNLOADS,
                     &MESSAGE_DOWNLOADS_SURETODELETE},
                    MultiUserBox) {
  MenuItem_Filter_HideLocalFiles = Add_Option_Item("MenuItem_Filter_HideLocalFiles", QStringLiteral("Hide local files"), false, true);
  MenuItem_Filter_ShowOpenedInBrowser = Add_Option_Item("MenuItem_Filter_ShowOpenedInBrowser",
                                                        QStringLiteral("Show the opened-in-browser column"), false, false);
  connect(MenuItem_Filter_ShowOpenedInBrowser, &QAction::toggled, this, [this](bool shown) {
    Tree->Store().SetColumnVisible(kOpenedColumn, shown);
    Fit_Columns();
    Tree->viewport()->update();
  });
  WebDownloads = std::make_unique<TWebDownloads>(&Tree->Store(), profiles);
  VTreeStore& store = Tree->Store();
  store.SetColumns({{QStringLiteral("File"), 360}, {QStringLiteral("Address"), 220}, {QStringLiteral("Size"), 80},
                    {QStringLiteral("Start"), 132}, {QStringLiteral("Duration"), 120},
                    {QStringLiteral("Opened in browser"), 132, false}, {QStringLiteral("User"), 100, false}});
  store.SetSortColumn(3);
  store.SetSortDirection(TSortDirection::sdDescending);

  AdvPopupMenu_Downloads = new QMenu(this);
  AdvPopupMenu_Downloads->setObjectName(QStringLiteral("AdvPopupMenu_Downloads"));
  MenuItem_OpenDir = AdvPopupMenu_Downloads->addAction(QStringLiteral("Open target folder"));
  MenuItem_OpenDir->setObjectName(QStringLiteral("MenuItem_OpenDir"));
  MenuItem_OpenDir->setProperty("Tag", 1);
  connect(MenuItem_OpenDir, &QAction::triggered, this, [this] { MenuItem_OpenDirClick(); });
  AdvPopupMenu_Downloads->addSeparator();
  MenuItem_Refresh = AdvPopupMenu_Downloads->addAction(QStringLiteral("Refresh"));
  MenuItem_Refresh->setObjectName(QStringLiteral("MenuItem_Refresh"));
  MenuItem_Refresh->setProperty("Tag", 1);
  connect(MenuItem_Refresh, &QAction::triggered, this, [this] { MenuItem_RefreshClick(); });
  Use_Row_Menu(AdvPopupMenu_Downloads);
  OpenFolder = [](const QString& hostFolder, QString* refusal) { return inet::OpenLocalFile(hostFolder, refusal); };
  Finish_Creation(WebDownloads.get(), {0, 1}, 6);
}

TForm_WebDownloads::~TForm_WebDownloads() = default;

void TForm_WebDownloads::Engine_Flags() { WebDownloads->FLAG_HIDE_LOCAL = MenuItem_Filter_HideLocalFiles->isChecked(); }

TWebDownloadsRead TForm_WebDownloads::Read_Engine(const QStringList& users) { return WebDownloads->Read(users); }

TWebDeleteOutcome TForm_WebDownloads::Delete_Pass(const QString& user) { return WebDownloads->Delete_all(user); }

QStringList TForm_WebDownloads::Filter_Fields(VNode node) const {
  const TWebDownloadsNodeData* d = Row(node);
  return {d->URL, d->TargetPath};
}

QString TForm_WebDownloads::Cell_Text(VNode node, int column) const {
  const TWebDownloadsNodeData* d = Row(node);
  switch (column) {
    case 0: return d->FileName;
    case 1: return d->URL;
    case 2: return FormatSizeText(MESSAGE_BYTES, d->TotalBytes);
    case 3: return DateTextOrZero(d->StartTime);
    case 4: return TWebDownloads::DurationText(d->StartTime, d->EndTime, MESSAGE_SECONDS, MESSAGE_MINUTES);
    case 5: return d->LastAccessTime > 0 ? ChromiumTime_ToString(d->LastAccessTime) : QString();
    default: return {};
  }
}

void TForm_WebDownloads::MenuItem_OpenDirClick() {
  const VNode n = Tree->Store().GetFirstSelected();
  if (!n || Running())
    return;
  const TWebDownloadsNodeData* d = Row(n);
  // The target is browser data: only a folder of the system tree that exists is opened,
  // never a path of another machine or one the shell would run.
  const QString folder = TWebDownloads::TargetFolderOf(d->TargetPath);
  const QString host = folder.isEmpty() ? QString() : win::HostPathOf(folder);
  const QFileInfo info(host);
  if (!host.isEmpty() && win::DirectoryExists(folder) && info.isDir() && !info.isSymLink()) {
    QString why;
    if (OpenFolder(host, &why))
      return;
    // The folder is there: the person learns why no file manager showed it.
    win::DebugLine(QStringLiteral("Downloads: folder not opened: ") + why);
    Show_Info(FormatMessageHtml(MESSAGEHTML_DOWNLOADS_FOLDER_NOTSTARTED,
                                {folder, why.isEmpty() ? QStringLiteral("not opened") : why}));
    return;
  }
  const QString named = !folder.isEmpty() ? folder : !d->TargetPath.isEmpty() ? d->TargetPath : d->URL;
  Show_Info(FormatMessageHtml(MESSAGEHTML_DOWNLOADS_FOLDER_NOTOPENED, {named}));
}

void Register_Page_WebDownloads() {
  RegisterPageClass(4, QStringLiteral("TForm_WebDownloads"), [] { return new TForm_WebDownloads; });
}
