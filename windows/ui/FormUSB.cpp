#include "windows/ui/FormUSB.h"

#include "frame/lib/ui/FormBrowsersOpen.h"
#include "frame/lib/PageReport.h"
#include "frame/lib/ProjectMessages.h"
#include "frame/lib/ToskThreadTimer.h"
#include "frame/lib/VTree_Text.h"
#include "frame/lib/global.h"
#include "frame/lib/stripeskins.h"
#include "frame/lib/tosk_apptools2.h"
#include "frame/lib/ui/FormOptions.h"
#include "frame/lib/ui/PageRun.h"
#include "frame/lib/ui/ToskButton2.h"
#include "frame/lib/ui/VTree_Kram.h"
#include "frame/lib/ui/global_GUI.h"
#include "platform/ui/htmlabel.h"
#include "platform/ui/timage.h"
#include "platform/ui/vtree_view.h"
#include "windows/ui/FormUSBDetails.h"

#include <QAction>
#include <QCheckBox>
#include <QActionGroup>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QTimer>
#include <QVBoxLayout>

namespace {

class ReadingFlag final {
 public:
  explicit ReadingFlag(bool& flag) : flag_(flag) { flag_ = true; }
  ~ReadingFlag() { flag_ = false; }
  ReadingFlag(const ReadingFlag&) = delete;
  ReadingFlag& operator=(const ReadingFlag&) = delete;

 private:
  bool& flag_;
};

}  // namespace

TForm_USB::TForm_USB(QWidget* parent)
    : TListPage(parent, QStringLiteral("TForm_USB"), QStringLiteral("Form_USB"), QStringLiteral("VirtualDrawTree_USB"), 28) {
  Now = [] { return QDateTime::currentDateTimeUtc(); };
  ShowDetails = [](QDialog& d) { d.exec(); };
  CreateControls();
  LOAD_TRANSLATION_TO_FORM(AppDir + QStringLiteral("\\translation"), UI_LanguageName, this);
  Label_Total->setText(MESSAGE_TOOLBARS_PLEASE_WAIT_SHORT);
  Finish({AdvPopupMenu_Filter, AdvPopupMenu_Downloads}, MESSAGEHTML_NOTHINGFOUND_USB, StripPicture(16, 15, 0.5f));
  for (TToskButton2* b : {ToskButton_Filter_ShowAll, ToskButton_Filter_ShowStorage}) {
    b->setFixedHeight(34);
    b->setMinimumWidth(b->AutoWidthFor());
  }
  for (int index : {129, 144, 145, 186, 172, 173, 258, 259, 260})
    icons_ << StripPicture(24, index);
  ToskThreadTimer_Starter->SetEnabled(true);
}

TForm_USB::~TForm_USB() = default;

QAction* TForm_USB::AddFilterItem(const char* name, const QString& caption, bool radio) {
  QAction* a = AdvPopupMenu_Filter->addAction(caption);
  a->setObjectName(QLatin1String(name));
  a->setProperty("Tag", 1);
  a->setCheckable(true);
  if (radio)
    a->setProperty("GroupIndex", 1);
  connect(a, &QAction::triggered, this, [this] { FilterChanged(); });
  return a;
}

void TForm_USB::CreateControls() {
  ToskButton_Details->setObjectName(QStringLiteral("ToskButton_Details"));
  ToskButton_Details->SetCaption(QStringLiteral("Details"));
  Set_FitColumns({1});
  Use_FirstUse(15, MESSAGEHTML_USB_TUTORIAL,
               []() -> QCheckBox* { return Form_Options ? Form_Options->CheckBox_Other_Info_USB : nullptr; });
  HTMLabel_NothingFound->setFixedHeight(80);
  Panel_NothingFound->resize(460, 170);
  VirtualDrawTree_USB->Indent = 0;
  VTreeStore& store = VirtualDrawTree_USB->Store();
  store.SetRecordType<TUSBNodeData>();
  store.SetColumns({{QStringLiteral("Last seen"), 150}, {QStringLiteral("Device"), 360},
                    {QStringLiteral("Manufacturer"), 220}, {QStringLiteral("Device class"), 180}});
  store.SetSortColumn(0);
  store.SetSortDirection(TSortDirection::sdDescending);

  auto button = [this](const char* name, const QString& caption) {
    TToskButton2* b = New_TranslatedButton(Panel_Unten, name, caption);
    Add_BottomLeft(b);
    return b;
  };
  ToskButton_Filter_ShowAll = button("ToskButton_Filter_ShowAll", QStringLiteral("Show all devices"));
  ToskButton_Filter_ShowAll->OnClick = [this](QObject*) { ToskButton_Filter_ShowAllClick(false); };
  ToskButton_Filter_ShowAll->hide();
  ToskButton_Filter_ShowStorage = button("ToskButton_Filter_ShowStorage", QStringLiteral("Show storage devices only"));
  ToskButton_Filter_ShowStorage->OnClick = [this](QObject*) { ToskButton_Filter_ShowAllClick(true); };

  MenuItem_Filter_ShowMassStorageOnly = AddFilterItem("MenuItem_Filter_ShowMassStorageOnly", QStringLiteral("Storage devices only"), false);
  AdvPopupMenu_Filter->addSeparator();
  MenuItem_Filter_Last_Ignore = AddFilterItem("MenuItem_Filter_Last_Ignore", QStringLiteral("Any time"), true);
  MenuItem_Filter_Last_24 = AddFilterItem("MenuItem_Filter_Last_24", QStringLiteral("Seen in the last 24 hours"), true);
  MenuItem_Filter_last_72 = AddFilterItem("MenuItem_Filter_last_72", QStringLiteral("Seen in the last 3 days"), true);
  MenuItem_Filter_last_336 = AddFilterItem("MenuItem_Filter_last_336", QStringLiteral("Seen in the last 14 days"), true);
  auto* group = new QActionGroup(this);
  group->setExclusive(true);
  for (QAction* a : {MenuItem_Filter_Last_Ignore, MenuItem_Filter_Last_24, MenuItem_Filter_last_72, MenuItem_Filter_last_336})
    group->addAction(a);
  MenuItem_Filter_Last_Ignore->setChecked(true);

  AdvPopupMenu_Downloads = new QMenu(this);
  AdvPopupMenu_Downloads->setObjectName(QStringLiteral("AdvPopupMenu_Downloads"));
  // A device has no folder of its own to open: the item is there, and off.
  MenuItem_OpenDir = AdvPopupMenu_Downloads->addAction(QStringLiteral("Open folder"));
  MenuItem_OpenDir->setObjectName(QStringLiteral("MenuItem_OpenDir"));
  MenuItem_OpenDir->setProperty("Tag", 1);
  MenuItem_OpenDir->setEnabled(false);
  AdvPopupMenu_Downloads->addSeparator();
  MenuItem_Refresh = AdvPopupMenu_Downloads->addAction(QStringLiteral("Refresh"));
  MenuItem_Refresh->setObjectName(QStringLiteral("MenuItem_Refresh"));
  MenuItem_Refresh->setProperty("Tag", 1);
  connect(MenuItem_Refresh, &QAction::triggered, this, [this] { MenuItem_RefreshClick(); });

  TVTree_DefaultEvents::Install(VirtualDrawTree_USB);
  VirtualDrawTree_USB->OnDrawNode = [this](TVirtualDrawTree*, const TVTPaintInfo& info) { DrawCell(info); };
  VirtualDrawTree_USB->OnBeforeItemPaint = [this](TVirtualDrawTree* tree, QPainter* p, VNode node, const QRect& r, bool& custom) {
    const TUSBNodeData* d = Row(node);
    if (!d || !d->IsCategory)
      return;
    custom = true;
    p->save();
    p->fillRect(r, Qt::white);
    QFont f = p->font();
    f.setPointSize(11);
    f.setBold(true);
    p->setFont(f);
    p->setPen(QColor(52, 148, 244));
    const QString text = USBCategoryCaption(d->Category) + QStringLiteral(" (") + QString::number(tree->Store().ChildCount(node)) + QLatin1Char(')');
    p->drawText(r.adjusted(0, 2, 0, 0), Qt::AlignHCenter | Qt::AlignTop, text);
    p->restore();
  };
  VirtualDrawTree_USB->OnFocusChanged = [this](TVirtualDrawTree*, VNode node) {
    const TUSBNodeData* d = node ? Row(node) : nullptr;
    ToskButton_Details->setEnabled(d && !d->IsCategory && !reading_);
  };
  VirtualDrawTree_USB->OnNodeDblClick = [this](TVirtualDrawTree* tree, VNode node, int) {
    if (node && !tree->Store().Selected(node)) {
      tree->Store().ClearSelection();
      tree->Store().SetSelected(node, true);
      tree->Store().SetFocusedNode(node);
    }
    ToskButton_DetailsClick();
  };
  VirtualDrawTree_USB->OnMouseUp = [this](TVirtualDrawTree* tree, QMouseEvent* e) {
    if (e->button() == Qt::RightButton && !reading_)
      AdvPopupMenu_Downloads->popup(tree->viewport()->mapToGlobal(e->position().toPoint()));
  };
  store.OnCompareNodes = [](const VTreeStore& s, VNode a, VNode b, int column) {
    const TUSBNodeData* x = s.GetNodeData<TUSBNodeData>(a);
    const TUSBNodeData* y = s.GetNodeData<TUSBNodeData>(b);
    if (x->IsCategory || y->IsCategory)   // header clicks: the category rows keep their places
      return 0;
    switch (column) {
      case 0: {
        const qint64 l = x->Device.LastSeen.isValid() ? x->Device.LastSeen.toSecsSinceEpoch() : 0;
        const qint64 r = y->Device.LastSeen.isValid() ? y->Device.LastSeen.toSecsSinceEpoch() : 0;
        return l < r ? -1 : l > r ? 1 : 0;
      }
      case 1: return x->Device.Name.compare(y->Device.Name, Qt::CaseInsensitive);
      case 2: return x->Device.Vendor.compare(y->Device.Vendor, Qt::CaseInsensitive);
      default: return x->Device.CategoryText.compare(y->Device.CategoryText, Qt::CaseInsensitive);
    }
  };
}

const TUSBNodeData* TForm_USB::Row(VNode node) const {
  return VirtualDrawTree_USB->Store().GetNodeData<TUSBNodeData>(node);
}

int TForm_USB::LastHours() const {
  if (MenuItem_Filter_Last_24->isChecked())
    return 24;
  if (MenuItem_Filter_last_72->isChecked())
    return 72;
  if (MenuItem_Filter_last_336->isChecked())
    return 336;
  return 0;
}

void TForm_USB::FilterChanged() {
  const bool storage = MenuItem_Filter_ShowMassStorageOnly->isChecked();
  ToskButton_Filter_ShowAll->setVisible(storage);
  ToskButton_Filter_ShowStorage->setVisible(!storage);
  MenuItem_RefreshClick();
}

void TForm_USB::ToskButton_Filter_ShowAllClick(bool showStorage) {
  MenuItem_Filter_ShowMassStorageOnly->setChecked(showStorage);
  FilterChanged();
}

void TForm_USB::MenuItem_RefreshClick() {
  if (reading_)
    return;
  const ReadingFlag flag(reading_);
  TPageRun run(this);
  Label_Total->setText(MESSAGE_TOOLBARS_PLEASE_WAIT_SHORT);
  ToskButton_Refresh->setEnabled(false);
  ToskButton_Details->setEnabled(false);
  VTreeStore& store = VirtualDrawTree_USB->Store();
  store.Clear();
  TUSBRead read;
  const TWorkerOutcome o = run.Work([&] { read = ReadUSBDevices(&TPageRun::StopAsked); });
  if (o.Closing)
    return;
  problem_ = o.Failed ? o.Failure : read.Problem;
  TUSBFilter filter;
  filter.StorageOnly = MenuItem_Filter_ShowMassStorageOnly->isChecked();
  filter.LastHours = LastHours();
  filter.Now = Now();
  {
    const VTreeUpdate update(store);
    QList<VNode> categories;
    for (int c = 0; c < kUSBCategoryCount; ++c) {
      const VNode n = store.AddChild();
      auto* d = store.GetNodeData<TUSBNodeData>(n);
      d->IsCategory = true;
      d->Category = c;
      categories << n;
    }
    for (TUSBDevice& dev : read.Devices) {
      if (!USBFilterKeeps(dev, filter))
        continue;
      const VNode n = store.AddChild(dev.Category == kUSBNoCategory ? VNode{} : categories[dev.Category]);
      auto* d = store.GetNodeData<TUSBNodeData>(n);
      d->Category = dev.Category;
      d->Device = std::move(dev);
    }
    for (VNode c : categories)
      if (!store.HasChildren(c))
        store.DeleteNode(c);
    store.FullExpand();
    // Devices sort within their category; the category rows keep the table's order.
    for (VNode c = store.GetFirst(); c; c = store.GetNextSibling(c))
      if (Row(c)->IsCategory)
        store.Sort(c, store.SortColumn(), store.SortDirection(), false);
  }
  ToskButton_Refresh->setEnabled(true);
  Apply_Filter();
}

VNode TForm_USB::Find_CategoryNode(const QString& caption) const {
  const VTreeStore& store = VirtualDrawTree_USB->Store();
  for (VNode n = store.GetFirst(); n; n = store.GetNextSibling(n))
    if (Row(n)->IsCategory && USBCategoryCaption(Row(n)->Category) == caption)
      return n;
  return {};
}

int TForm_USB::Count_CategoryNodes() const {
  int count = 0;
  const VTreeStore& store = VirtualDrawTree_USB->Store();
  for (VNode n = store.GetFirst(); n; n = store.GetNextSibling(n))
    count += Row(n)->IsCategory ? 1 : 0;
  return count;
}

int TForm_USB::DeviceCount() const { return VirtualDrawTree_USB->Store().TotalCount() - Count_CategoryNodes(); }

int TForm_USB::VisibleDeviceCount() const {
  return Count_Shown(VirtualDrawTree_USB->Store(), [this](VNode n) { return Row(n)->IsCategory; });
}

void TForm_USB::Apply_Filter() {
  VTreeStore& store = VirtualDrawTree_USB->Store();
  const QString f = CurvyEdit_Filter->text().toUpper();
  Filter_TwoLevels(
      store, [this](VNode n) { return Row(n)->IsCategory; },
      [&](VNode n) {
        const TUSBDevice& d = Row(n)->Device;
        return f.isEmpty() || d.Name.toUpper().contains(f) || d.Serial.toUpper().contains(f);
      });
  const int all = DeviceCount();
  const int visible = VisibleDeviceCount();
  QString text = FormatMessageText(MESSAGE_USB_HEADER, {QString::number(all)});
  if (visible != all)
    text += QStringLiteral(" (") + QString(MESSAGE_USB_HEADER_FILTERED).replace(QStringLiteral("%1"), QString::number(visible)) + QLatin1Char(')');
  if (!problem_.isEmpty())
    text += QStringLiteral(" - ") + problem_;
  Label_Total->setText(text);
  Label_Total->setToolTip(problem_);
  const bool none = visible == 0;
  if (none)
    Set_NothingFoundText(MESSAGEHTML_NOTHINGFOUND_USB, problem_);
  ShowNothingFound(none);
}

void TForm_USB::DrawCell(const TVTPaintInfo& info) {
  const TUSBNodeData* d = Row(info.Node);
  if (!d || d->IsCategory)
    return;
  QPainter& p = *info.Canvas;
  p.save();
  QFont font = p.font();
  font.setPointSize(10);
  p.setFont(font);
  p.setPen(info.Selected && VirtualDrawTree_USB->hasFocus() ? Qt::white : Qt::black);
  const QRect cell = info.ContentRect;
  const TUSBDevice& dev = d->Device;
  int x = 0;
  QString text;
  switch (info.Column) {
    case 0: text = USBTimeText(dev.LastSeen); break;
    case 1: {
      const int icon = USBIconIndex(dev.Codes, d->Category);
      if (icon < icons_.size() && !icons_[icon].isNull())
        p.drawImage(cell.left() + 1, cell.top() + 2, icons_[icon]);
      x = 36;
      text = dev.Name;
      break;
    }
    case 2: text = dev.Vendor; break;
    default:
      text = !dev.CategoryText.isEmpty() ? dev.CategoryText
                                         : QStringLiteral("%1:%2:%3").arg(dev.Codes.Class).arg(dev.Codes.SubClass).arg(dev.Codes.Protocol);
  }
  TextOutEllipsis(&p, cell, x, 3 + qMax(0, (cell.height() - 6 - p.fontMetrics().height()) / 2), text);
  p.restore();
}

void TForm_USB::ToskButton_DetailsClick() {
  if (reading_)
    return;
  const VNode n = VirtualDrawTree_USB->Store().GetFirstSelected();
  const TUSBNodeData* d = n ? Row(n) : nullptr;
  if (!d || d->IsCategory)
    return;
  TForm_USBDetails details(d->Device, this);
  ShowDetails(details);
}

void Register_Page_USB() {
  RegisterPageClass(15, QStringLiteral("TForm_USB"), [] { return new TForm_USB; });
}
