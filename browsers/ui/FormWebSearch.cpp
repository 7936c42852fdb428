/*
 * Lists the search terms that TWebSearch reads for the chosen users, plus the console user's
 * Explorer search-box terms, in the shared TForm_WebData frame. Read_Rows stores the whole read
 * and resets filled_, and Fill_Slice then places it piece by piece until each deadline.
 * Before_Delete records what the per-user Delete_Pass calls need, so the Explorer terms are taken
 * in only one pass.
 */
#include "browsers/ui/FormWebSearch.h"

#include "frame/lib/ProjectMessages.h"
#include "frame/lib/ui/FormOptions.h"
#include "platform/ui/vtree_view.h"

#include <QAction>
#include <QMenu>

namespace {

// Handed to the base as a function, so the options box is looked up when it is asked for; it
// yields null while Form_Options does not exist.
QCheckBox* MultiUserBox() { return Form_Options ? Form_Options->CheckBox_MultiUser_WebSearches : nullptr; }

// Added to the failed items when the Explorer terms cannot be deleted, so the result names the
// registry key that kept them.
const QString kWordWheelKey =
    QStringLiteral("HKEY_CURRENT_USER\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Explorer\\WordWheelQuery");

}  // namespace

TForm_WebSearch::TForm_WebSearch(QWidget* parent, const TBrowserProfiles* profiles)
    : TForm_WebData(parent, QStringLiteral("TForm_WebSearch"), QStringLiteral("Form_WebSearch"),
                    QStringLiteral("VirtualDrawTree_WebSearch"),
                    {&MESSAGE_WEBSEARCH_HEADER, &MESSAGE_WEBSEARCH_HEADER_FILTERED, &MESSAGEHTML_NOTHINGFOUND_WEBSEARCH,
                     &MESSAGE_WEBSEARCH_SURETODELETE},
                    MultiUserBox) {
  MenuItem_Filter_ShowFull = Add_Option_Item("MenuItem_Filter_ShowFull", QStringLiteral("Show all parameters"), false, true);
  MenuItem_Filter_Browser_Windows =
      Add_Browser_Item("MenuItem_Filter_Browser_Windows", QStringLiteral("Windows Explorer"), browser_ie);
  WebSearch = std::make_unique<TWebSearch>(&Tree->Store(), profiles);
  Tree->Store().SetColumns({{QStringLiteral("Search term"), 360}, {QStringLiteral("Address or search engine"), 220},
                            {QStringLiteral("Last use"), 132}, {QStringLiteral("Count"), 88},
                            {QStringLiteral("User"), 100, false}});
  // Sorted on Last use, newest first.
  Tree->Store().SetSortColumn(2);
  Tree->Store().SetSortDirection(TSortDirection::sdDescending);
  Finish_Creation(WebSearch.get(), {0, 1}, 4);
}

TForm_WebSearch::~TForm_WebSearch() = default;

const TWebSearchNodeData* TForm_WebSearch::Row(VNode node) const {
  return Tree->Store().GetNodeData<TWebSearchNodeData>(node);
}

// Cell_Text reads this flag back: when it is on, column 1 shows the whole URL; when it is off,
// only the host.
void TForm_WebSearch::Engine_Flags() { WebSearch->FLAG_SHOW_ALL_PARAMS = MenuItem_Filter_ShowFull->isChecked(); }

TWebReadNotes TForm_WebSearch::Read_Rows(const QStringList& users) {
  read_ = WebSearch->Read(users);
  // Explorer's terms once, of the console user only.
  for (TWebSearchNodeData& d : TWebSearch::Read_ExplorerSearch())
    read_.Rows.push_back(std::move(d));
  // The fill cursor starts over, so the slices place the new read from its first row.
  filled_ = 0;
  return read_.Notes;
}

bool TForm_WebSearch::Fill_Slice(std::chrono::steady_clock::time_point deadline) {
  return Fill_Read_Slice(read_, filled_, deadline);
}

void TForm_WebSearch::Before_Delete() {
  explorer_ = WebSearch->HasExplorerRows();
  // With no users, QList::value gives an empty firstUser_.
  firstUser_ = Users().value(0);
}

TWebDeleteOutcome TForm_WebSearch::Delete_Pass(const QString& user) {
  TWebDeleteOutcome out = WebSearch->Delete_all(user);
  // Only the first user's pass tries the Explorer terms, so a multi-user delete does not repeat
  // them; if that fails, the registry key joins the failed items.
  if (explorer_ && user == firstUser_ && !TWebSearch::Delete_ExplorerSearch_Registry())
    out.Failed << kWordWheelKey;
  return out;
}

QStringList TForm_WebSearch::Delete_Scope_Browsers() const {
  QStringList out = TForm_WebData::Delete_Scope_Browsers();
  // When the list has Explorer rows, the delete's scope names Explorer search as well.
  if (WebSearch->HasExplorerRows())
    out << MESSAGE_WEBSEARCH_EXPLORERSEARCH;
  return out;
}

QStringList TForm_WebSearch::Filter_Fields(VNode node) const {
  const TWebSearchNodeData* d = Row(node);
  return {d->URL, d->Term};
}

TBrowser TForm_WebSearch::Icon_Of(VNode node) const {
  const TWebSearchNodeData* d = Row(node);
  // Explorer rows draw the Windows icon, whatever their Browser field holds.
  return d->Kind == kind_Explorer ? browser_Windows : d->Browser;
}

QString TForm_WebSearch::Cell_Text(VNode node, int column) const {
  const TWebSearchNodeData* d = Row(node);
  switch (column) {
    case 0: return d->Term;
    case 1:
      if (d->Kind == kind_Explorer)
        return MESSAGE_WEBSEARCH_EXPLORERSEARCH;
      return WebSearch->FLAG_SHOW_ALL_PARAMS ? d->URL : d->Host;
    case 2: return DateText(d->LastUsed);
    // A count of 0 or less leaves the cell empty instead of showing 0.
    case 3: return d->UseCount > 0 ? QString::number(d->UseCount) : QString();
    default: return {};
  }
}

void Register_Page_WebSearch() {
  RegisterPageClass(5, QStringLiteral("TForm_WebSearch"), [] { return new TForm_WebSearch; });
}
