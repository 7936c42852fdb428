/*
 * Lists the addresses that TWebSites reads, either in full or in the compact view, in the shared
 * TForm_WebData frame. Engine_Flags copies the menu options into the engine and into compact_, and
 * the next Read_Rows passes compact_ on. Fill_Slice then places the stored read in pieces bounded
 * by deadlines. A delete goes ahead only when May_Delete allows it and runs Delete_all for each
 * user. Afterwards it refreshes the loaded pages that read the same browser files.
 */
#include "browsers/ui/FormWebSites.h"

#include "frame/lib/ProjectMessages.h"
#include "frame/lib/ui/FormOptions.h"
#include "frame/lib/ui/FormYesNo.h"
#include "platform/ui/vtree_view.h"

#include <QAction>

namespace {

// Looked up each time it is asked for; it yields null while Form_Options does not exist.
QCheckBox* MultiUserBox() { return Form_Options ? Form_Options->CheckBox_MultiUser_WebSites : nullptr; }

}  // namespace

TForm_Websites::TForm_Websites(QWidget* parent, const TBrowserProfiles* profiles)
    : TForm_WebData(parent, QStringLiteral("TForm_Websites"), QStringLiteral("Form_Websites"),
                    QStringLiteral("VirtualDrawTree_WebSites"),
                    {&MESSAGE_WEBSITES_HEADER, &MESSAGE_WEBSITES_HEADER_FILTERED, &MESSAGEHTML_NOTHINGFOUND_WEBSITES,
                     &MESSAGE_WEBSITES_SURETODELETE},
                    MultiUserBox) {
  MenuItem_Filter_CompactView = Add_Option_Item("MenuItem_Filter_CompactView", QStringLiteral("Compact view"), true, true);
  MenuItem_Filter_CompactView_WWW =
      Add_Option_Item("MenuItem_Filter_CompactView_WWW", QStringLiteral("Compact view: add \"www.\""), true, true);
  MenuItem_Filter_HideLocalFiles = Add_Option_Item("MenuItem_Filter_HideLocalFiles", QStringLiteral("Hide local files"), true, true);

  // The row menu's lambda hands the actions the row's Host, not its full URL.
  AdvPopupMenu_WebSites = Add_Row_Menu("AdvPopupMenu_WebSites", MenuItem_SearchOnline, MenuItem_Refresh,
                                       [this](VNode n) { return Row(n)->Host; });

  WebSites = std::make_unique<TWebSites>(&Tree->Store(), profiles);
  Tree->Store().SetColumns({{QStringLiteral("Address"), 360}, {QStringLiteral("Title"), 180}, {QStringLiteral("Visits"), 80},
                            {QStringLiteral("Last visit"), 132}, {QStringLiteral("User"), 100}});
  // Sorted on Last visit, newest first.
  Tree->Store().SetSortColumn(3);
  Tree->Store().SetSortDirection(TSortDirection::sdDescending);
  Finish_Creation(WebSites.get(), {0, 1}, 4);
}

TForm_Websites::~TForm_Websites() = default;

const TWebSitesNodeData* TForm_Websites::Row(VNode node) const {
  return Tree->Store().GetNodeData<TWebSitesNodeData>(node);
}

void TForm_Websites::Engine_Flags() {
  WebSites->FLAG_HIDE_LOCAL_URLS = MenuItem_Filter_HideLocalFiles->isChecked();
  WebSites->FLAG_COMPACT_AUTO_WWW = MenuItem_Filter_CompactView_WWW->isChecked();
  // compact_ stays with the form rather than the engine, because Read_Rows passes it to each read.
  compact_ = MenuItem_Filter_CompactView->isChecked();
}

TWebReadNotes TForm_Websites::Read_Rows(const QStringList& users) {
  read_ = WebSites->Read(compact_, users);
  // The fill cursor starts over, so the slices place the new read from its first row.
  filled_ = 0;
  return read_.Notes;
}

bool TForm_Websites::Fill_Slice(std::chrono::steady_clock::time_point deadline) {
  return Fill_Read_Slice(read_, filled_, deadline);
}

TWebDeleteOutcome TForm_Websites::Delete_Pass(const QString& user) { return WebSites->Delete_all(user); }

bool TForm_Websites::May_Delete() {
  // When the engine's check fails, the delete is refused and the bookmarks-only message is shown
  // instead.
  if (WebSites->is_OneElement_in_Tree_NOT_FFBookmark())
    return true;
  Show_Info(MESSAGE_WEBSITES_FF_BOOKMARKSONLY_DELETE);
  return false;
}

void TForm_Websites::After_Delete() {
  // The other pages read the same files: what they list may be gone now.
  for (const char* cls : {"TForm_WebSearch", "TForm_WebDownloads", "TForm_WebFormData"})
    if (const QPointer<TForm_WebData> page = LoadedPageOf<TForm_WebData>(QLatin1String(cls)))
      page->MenuItem_RefreshClick();
}

QStringList TForm_Websites::Filter_Fields(VNode node) const {
  const TWebSitesNodeData* d = Row(node);
  return {d->URL, d->Title};
}

QString TForm_Websites::Cell_Text(VNode node, int column) const {
  const TWebSitesNodeData* d = Row(node);
  switch (column) {
    case 0: return d->URL;
    case 1: return d->Title;
    // The visit count is shown even when it is 0, unlike the count on the search page.
    case 2: return QString::number(d->VisitCount);
    case 3: return DateText(d->LastVisit);
    default: return {};
  }
}

// Runs the action that the row menu holds, so the button and the menu behave alike.
void TForm_Websites::MenuItem_SearchOnlineClick() { MenuItem_SearchOnline->trigger(); }

void Register_Page_Websites() {
  // 2 is the entry's number, Big2 in the header.
  RegisterPageClass(2, QStringLiteral("TForm_Websites"), [] { return new TForm_Websites; });
}
