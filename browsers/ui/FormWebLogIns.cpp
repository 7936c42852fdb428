#include "browsers/ui/FormWebLogIns.h"

#include "frame/lib/ProjectMessages.h"
#include "frame/lib/VTree_Text.h"
#include "frame/lib/tosk_strings.h"
#include "frame/lib/ui/FormOptions.h"
#include "frame/lib/ui/ToskButton2.h"
#include "platform/ui/vtree_view.h"

#include <QAction>
#include <QHBoxLayout>
#include <QMenu>

namespace {

QCheckBox* MultiUserBox() { return Form_Options ? Form_Options->CheckBox_MultiUser_LogIns : nullptr; }
QCheckBox* InfoBox() { return Form_Options ? Form_Options->CheckBox_Other_Info_Logins : nullptr; }

}  // namespace

TForm_WebLogIns::TForm_WebLogIns(QWidget* parent, const TBrowserProfiles* profiles)
    : TForm_WebData(parent, QStringLiteral("TForm_WebLogIns"), QStringLiteral("Form_WebLogIns"),
                    QStringLiteral("VirtualDrawTree_WebLogIns"),
                    {&MESSAGE_WEBFORMDATA_HEADER, &MESSAGE_WEBFORMDATA_HEADER_FILTERED, &MESSAGEHTML_NOTHINGFOUND_WEBLOGINS,
                     &MESSAGE_LOGINS_SURETODELETE},
                    MultiUserBox) {
  WebLogIns = std::make_unique<TWebLogIns>(&Tree->Store(), profiles);
  VTreeStore& store = Tree->Store();
  store.SetColumns({{QStringLiteral("Type"), 120}, {QStringLiteral("Address"), 200}, {QStringLiteral("Stored data"), 300},
                    {QStringLiteral("Uses"), 88}, {QStringLiteral("Last use"), 132}, {QStringLiteral("User"), 100, false}});
  store.SetSortColumn(4);
  store.SetSortDirection(TSortDirection::sdDescending);
  store.OnCompareNodes = [](const VTreeStore& t, VNode a, VNode b, int column) {
    const TWebLogInsNodeData& x = *t.GetNodeData<TWebLogInsNodeData>(a);
    const TWebLogInsNodeData& y = *t.GetNodeData<TWebLogInsNodeData>(b);
    // The stored-data column sorts by the user name it shows, not by its whole text.
    if (column == 2)
      return CompareTextsNoCase(x.LoginName, y.LoginName);
    return TWebLogIns::CompareRows(x, y, column, MESSAGE_BYTES);
  };
  Tree->ShowCheckBoxes = true;
  counts_ = std::make_unique<VTreeCounts>(store);
  store.OnChecked = [this](VTreeStore&, VNode) { Update_Buttons(); };

  // Refresh comes from the menu and the starter.
  ToskButton_Refresh->hide();
  ToskButton_MoreFunctions = new TToskButton2(Panel_Unten);
  ToskButton_MoreFunctions->setObjectName(QStringLiteral("ToskButton_MoreFunctions"));
  ToskButton_MoreFunctions->SetCaption(QStringLiteral("More functions"));
  ToskButton_MoreFunctions->setProperty("Tag", 1);
  ToskButton_MoreFunctions->SetDropDownArrow(true);
  static_cast<QHBoxLayout*>(Panel_Unten->layout())->insertWidget(1, ToskButton_MoreFunctions);
  AdvPopupMenu_LogIns = new QMenu(this);
  AdvPopupMenu_LogIns->setObjectName(QStringLiteral("AdvPopupMenu_LogIns"));
  auto item = [this](const char* name, const QString& caption, std::function<void()> run) {
    QAction* a = AdvPopupMenu_LogIns->addAction(caption);
    a->setObjectName(QLatin1String(name));
    a->setProperty("Tag", 1);
    connect(a, &QAction::triggered, this, [run = std::move(run)] { run(); });
    return a;
  };
  MenuItem_CheckAll = item("MenuItem_CheckAll", QStringLiteral("Check all"), [this] { CheckAll(true); });
  MenuItem_UncheckAll = item("MenuItem_UncheckAll", QStringLiteral("Uncheck all"), [this] { CheckAll(false); });
  AdvPopupMenu_LogIns->addSeparator();
  MenuItem_Refresh = item("MenuItem_Refresh", QStringLiteral("Refresh"), [this] { MenuItem_RefreshClick(); });
  ToskButton_MoreFunctions->OnClick = [this](QObject*) {
    AdvPopupMenu_LogIns->popup(ToskButton_MoreFunctions->mapToGlobal(QPoint(0, ToskButton_MoreFunctions->height())));
  };
  // The list's own menu: the same items at a right click on a row.
  Use_Row_Menu(AdvPopupMenu_LogIns);
  Use_FirstUse(6, MESSAGEHTML_LOGINS_TUTORIAL, InfoBox);
  Finish_Creation(WebLogIns.get(), {1, 2}, 5);
}

TForm_WebLogIns::~TForm_WebLogIns() {
  counts_.reset();
}

const TWebLogInsNodeData* TForm_WebLogIns::Row(VNode node) const { return Tree->Store().GetNodeData<TWebLogInsNodeData>(node); }

TWebReadNotes TForm_WebLogIns::Read_Rows(const QStringList& users) {
  read_ = WebLogIns->Read(users);
  filled_ = 0;
  return read_.Notes;
}

bool TForm_WebLogIns::Fill_Slice(std::chrono::steady_clock::time_point deadline) {
  VTreeStore& store = Tree->Store();
  const VNode last = store.GetLastChild(VNode{});
  const bool more = Fill_Read_Slice(read_, filled_, deadline);
  // The new rows get their check box, unchecked.
  for (VNode n = last ? store.GetNextSibling(last) : store.GetFirst(); n; n = store.GetNextSibling(n))
    store.SetCheckType(n, TCheckType::ctCheckBox);
  if (!more)
    Update_Buttons();
  return more;
}

void TForm_WebLogIns::CheckAll(bool checked) {
  VTreeStore& store = Tree->Store();
  const VTreeUpdate update(store);
  for (VNode n = store.GetFirst(); n; n = store.GetNextSibling(n))
    store.SetCheckState(n, checked ? TCheckState::csCheckedNormal : TCheckState::csUncheckedNormal);
  Update_Buttons();
}

int TForm_WebLogIns::CheckedCount() { return int(counts_->All().Checked); }

bool TForm_WebLogIns::Delete_Enabled() const { return counts_ && counts_->All().Checked > 0; }

QString TForm_WebLogIns::Delete_Question() const {
  const VTreeStore& store = Tree->Store();
  int checked = 0, hidden = 0;
  for (VNode n = store.GetFirst(); n; n = store.GetNextSibling(n))
    if (VTreeStore::IsChecked(store.CheckState(n))) {
      ++checked;
      hidden += !store.IsVisible(n);
    }
  QString text = MESSAGE_LOGINS_SURETODELETE + QStringLiteral("<br><br>") +
                 FormatMessageHtml(MESSAGE_LOGINS_DELETE_COUNT, {QString::number(checked)});
  if (hidden > 0)
    text += QLatin1Char(' ') + FormatMessageHtml(MESSAGE_LOGINS_DELETE_HIDDEN, {QString::number(hidden)});
  return text;
}

void TForm_WebLogIns::Before_Delete() {
  checked_.clear();
  const VTreeStore& store = Tree->Store();
  for (VNode n = store.GetFirst(); n; n = store.GetNextSibling(n))
    if (VTreeStore::IsChecked(store.CheckState(n)))
      checked_.push_back(*Row(n));
}

TWebDeleteOutcome TForm_WebLogIns::Delete_Pass(const QString& user) {
  std::vector<TWebLogInsNodeData> mine;
  for (const TWebLogInsNodeData& d : checked_)
    if (d.UserName == user)
      mine.push_back(d);
  return WebLogIns->Delete_Checked(mine);
}

QStringList TForm_WebLogIns::Filter_Fields(VNode node) const {
  const TWebLogInsNodeData* d = Row(node);
  return {d->URL, d->LoginName};
}

QString TForm_WebLogIns::StoredDataText(const TWebLogInsNodeData& d) {
  QString text;
  if (!d.LoginName.isEmpty())
    text = FormatMessageText(MESSAGE_WEBFORMDATA_TYP_LOGIN_DATA, {d.LoginName});
  if (d.Kind == kind_Profile)
    text = TWebLogIns::ProfileText(d);
  // A log-in without a user name in the clear shows how much it stores.
  return text.isEmpty() ? FormatSizeText(MESSAGE_BYTES, d.DataSize) : text;
}

QString TForm_WebLogIns::Cell_Text(VNode node, int column) const {
  const TWebLogInsNodeData* d = Row(node);
  switch (column) {
    case 0: return d->Kind == kind_Profile ? MESSAGE_WEBFORMDATA_TYP_PROFILE : MESSAGE_WEBFORMDATA_TYP_LOGIN;
    case 1: return d->URL;
    case 2: return StoredDataText(*d);
    case 3: return d->TimesUsed > 0 ? QString::number(d->TimesUsed) : QString();
    case 4: return DateText(d->LastUsed);
    default: return {};
  }
}

void Register_Page_WebLogIns() {
  RegisterPageClass(6, QStringLiteral("TForm_WebLogIns"), [] { return new TForm_WebLogIns; });
}
