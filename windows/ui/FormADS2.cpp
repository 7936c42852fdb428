#include "windows/ui/FormADS2.h"

#include "frame/lib/PageReport.h"
#include "frame/lib/ProjectMessages.h"
#include "frame/lib/global.h"
#include "frame/lib/stripeskins.h"
#include "frame/lib/tosk_apptools2.h"
#include "frame/lib/ui/FileTypeIcon.h"
#include "frame/lib/ui/FormYesNo.h"
#include "frame/lib/ui/PageRun.h"
#include "frame/lib/ui/ToskButton2.h"
#include "frame/lib/ui/VTree_Kram.h"
#include "frame/lib/ui/global_GUI.h"
#include "platform/inet/browser.h"
#include "platform/ui/htmlabel.h"
#include "platform/ui/timage.h"
#include "platform/model/vtree_counts.h"
#include "platform/ui/vtree_view.h"
#include "platform/win/kernel.h"
#include "platform/win/machine.h"
#include "platform/win/volume.h"

#include <QAction>
#include <QComboBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QProgressBar>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>

namespace {

// The file-system name of a drive's root, as the system gives it (up to 260 characters).
QString FileSystemOf(QChar drive) {
  const QString root = QString(drive) + QStringLiteral(":\\");
  WCHAR name[261] = {};
  if (!GetVolumeInformationW(reinterpret_cast<LPCWSTR>(root.utf16()), nullptr, 0, nullptr, nullptr, nullptr, name, 261))
    return {};
  return QString::fromUtf16(reinterpret_cast<const char16_t*>(name));
}

bool ReadFromImage(const TADSNodeData& row) {
  const win::DriveMapping* d = row.Folder.isEmpty() ? nullptr : win::Machine().drive(row.Folder.at(0).toUpper());
  return d && !d->rawImage.isEmpty();
}

}  // namespace

TForm_ADS2::TForm_ADS2(QWidget* parent) : TToolPage(parent, QStringLiteral("TForm_ADS2"), QStringLiteral("Form_ADS2")) {
  AskYesNo = [](const QString& html) { return AskYesOrNo(html, 7) == 6; };
  ShowWarning = [](const QString& html) { Show_Warning(html); };
  OpenAddress = [](const QString& address) { (void)inet::OpenHttpsAddress(address); };
  CreateControls();

  ADS = std::make_unique<TADS_Scanner>(&VirtualDrawTree_ADS->Store(), [this](const QString& t, TUndeleterBox i) {
    engineBoxShown_ = true;
    ShowBox(t, i);
  });
  ADS->ProgressBar = &progress_;
  progress_.OnChange = [this](const TUndeleterProgress& p) {
    if (closed_)
      return;
    ShowProgressOn(ProgressBar1, p);
    ProgressBar1->setVisible(p.Visible);
  };

  VTreeStore& s = VirtualDrawTree_ADS->Store();
  counts_ = std::make_unique<VTreeCounts>(
      s, VTreeCounts::TRules{{}, [](const VTreeStore& t, VNode n) {
                               return std::max<std::int64_t>(0, t.GetNodeData<TADSNodeData>(n)->Size);
                             }});
  // A check while the page runs would enable Remove under the run.
  RefuseChecksWhile(s, running_, [this] { VirtualDrawTree_ADSChange(); });
  s.AddObserver(this);
  VirtualDrawTree_ADS->OnDrawNode = [this](TVirtualDrawTree*, const TVTPaintInfo& info) { DrawCell(info); };
  TVTree_DefaultEvents::Install(VirtualDrawTree_ADS);

  LOAD_TRANSLATION_TO_FORM(AppDir + QStringLiteral("/translation"), UI_LanguageName, this);
  s.SetColumnText(1, MESSAGE_SMART_TREE_SIZE);
  c_.Finish({AdvPopupMenu_ADS, AdvPopupMenu_Filter}, c_.HTMLabel_NothingFound->HTMLText());
  c_.Image_NothingFound->SetPicture(StripPicture(64, 73));
  for (TToskButton2* b : {ToskButton_Stop, ToskButton_MainMenu, ToskButton_Options}) {
    b->setFixedHeight(34);
    b->setMinimumWidth(b->AutoWidthFor());
  }
  Skin_InfobarPanel(Panel_InfoBar);
  SetStatus(MESSAGEHTML_ADS_STARTED, 2);
  // No count and no "please wait" before a search runs: the nothing-done panel says it.
  Label_Total->clear();
  c_.Show_NothingFound(true);
}

TForm_ADS2::~TForm_ADS2() { Detach(); }

void TForm_ADS2::CreateControls() {
  c_.Create(this, QStringLiteral("VirtualDrawTree_ADS"), 21);
  VirtualDrawTree_ADS = c_.Tree;
  Label_Total = c_.Label_Total;
  ToskButton_Filter = c_.ToskButton_Filter;
  CurvyEdit_Filter = c_.CurvyEdit_Filter;
  ToskButton_Search = c_.ToskButton_Refresh;
  ToskButton_Search->setObjectName(QStringLiteral("ToskButton_Search"));
  ToskButton_Search->SetCaption(QStringLiteral("Search"));
  ToskButton_Search->setEnabled(true);
  ToskButton_Delete = c_.ToskButton_Delete;
  ToskButton_Delete->SetCaption(QStringLiteral("Remove"));
  c_.HTMLabel_NothingFound->setObjectName(QStringLiteral("HTMLabel_NothingDoneYet"));
  c_.HTMLabel_NothingFound->setProperty("Tag", 1);
  c_.HTMLabel_NothingFound->SetHTMLText(QStringLiteral("<b>No search yet.</b>"));

  VTreeStore& s = VirtualDrawTree_ADS->Store();
  VirtualDrawTree_ADS->ShowCheckBoxes = true;
  VirtualDrawTree_ADS->MultiSelect = true;
  s.SetColumns({{QStringLiteral("Stream"), 220}, {QStringLiteral("Size"), 90}, {QStringLiteral("File"), 480}});
  s.SetSortColumn(2);
  VirtualDrawTree_ADS->installEventFilter(this);

  ProgressBar1 = new QProgressBar(c_.Panel_Oben);
  ProgressBar1->setObjectName(QStringLiteral("ProgressBar1"));
  ProgressBar1->setTextVisible(false);
  ProgressBar1->setFixedSize(160, 14);
  ProgressBar1->hide();
  c_.Add_BeforeFilter(ProgressBar1, 12);

  AdvPopupMenu_Filter = new QMenu(this);
  AdvPopupMenu_Filter->setObjectName(QStringLiteral("AdvPopupMenu_Filter"));
  MenuItem_Filter_HideKnown = AdvPopupMenu_Filter->addAction(QStringLiteral("Hide known streams"));
  MenuItem_Filter_HideKnown->setObjectName(QStringLiteral("MenuItem_Filter_HideKnown"));
  MenuItem_Filter_HideKnown->setProperty("Tag", 1);
  MenuItem_Filter_HideKnown->setCheckable(true);
  connect(MenuItem_Filter_HideKnown, &QAction::toggled, this, [this] { Apply_Filter(); });
  ToskButton_Filter->OnClick = [this](QObject*) { ToskButton_FilterClick(); };
  ToskButton_Filter->setEnabled(false);
  CurvyEdit_Filter->setEnabled(false);
  connect(CurvyEdit_Filter, &QLineEdit::textChanged, this, [this] {
    if (CurvyEdit_Filter->isEnabled())
      Apply_Filter();
  });

  // The info bar between the list and the buttons.
  info_.Create(this);
  Panel_InfoBar = info_.Panel_InfoBar;
  Image_InfoBar = info_.Image_InfoBar;
  HTMLabel_Status = info_.HTMLabel_Status;
  Label_Status_Unknown = info_.AddCounter("Label_Status_Unknown", 64);
  Label_Status_Selected = info_.AddCounter("Label_Status_Selected", 20);
  Label_Status_SelectedMB = info_.AddCounter("Label_Status_SelectedMB", 61);
  auto* root = static_cast<QVBoxLayout*>(layout());
  root->insertWidget(root->indexOf(c_.Panel_Unten), Panel_InfoBar);

  auto* bottom = static_cast<QHBoxLayout*>(c_.Panel_Unten->layout());
  ToskButton_MainMenu = AddMainMenuButton(c_.Panel_Unten);
  ToskButton_MainMenu->hide();
  ToskButton_Options = AddOptionsButton(c_.Panel_Unten);
  ToskButton_Stop =
      AddToolButton(c_.Panel_Unten, "ToskButton_Stop", QStringLiteral("Stop"), [this] { AdvToolBarButton_StopClick(); });
  ToskButton_Stop->setEnabled(false);
  bottom->insertWidget(0, ToskButton_MainMenu);
  bottom->insertWidget(1, ToskButton_Options);
  bottom->insertWidget(bottom->indexOf(ToskButton_Delete), ToskButton_Stop);
  ToskButton_Search->OnClick = [this](QObject*) { AdvToolBarButton_RefreshClick(); };
  ToskButton_Delete->OnClick = [this](QObject*) { ToskButton_DeleteClick(); };

  DriveComboBoxEx1 = AddHiddenDriveCombo(this);

  AdvPopupMenu_ADS = new QMenu(this);
  AdvPopupMenu_ADS->setObjectName(QStringLiteral("AdvPopupMenu_ADS"));
  PopupOnRightClick(VirtualDrawTree_ADS, AdvPopupMenu_ADS, [this] { AdvPopupMenu_ADSPopup(); });
  // Nothing of the menu runs under a scan or a removal.
  Create_MarkItems(AdvPopupMenu_ADS, VirtualDrawTree_ADS, {20, 21, 48, 15}, [this] { Apply_Filter(); });
  AdvPopupMenu_ADS->addSeparator();
  PopUp_SearchOnline = AddMenuItem(AdvPopupMenu_ADS, "PopUp_SearchOnline", QStringLiteral("Search the web for this stream"),
                                   15, [this] {
                                     if (!running_)
                                       PopUp_SearchOnlineClick();
                                   });
}

bool TForm_ADS2::NothingDoneShown() const { return c_.Panel_NothingFound->isVisibleTo(const_cast<TForm_ADS2*>(this)); }

void TForm_ADS2::onShow() {
  if (ONSHOW_DONE)
    return;
  ONSHOW_DONE = true;
  // No-root-directory, remote, CD-ROM and RAM-disk drives are never offered.
  drives_ = TForm_DriveSelect::DrivesOfTypes({DRIVE_REMOVABLE, DRIVE_FIXED});
  FillDriveCombo(DriveComboBoxEx1, drives_);
  c_.Place_NothingFound();
  QTimer::singleShot(150, this, [this] {
    if (!closed_)
      AdvToolBarButton_RefreshClick();
  });
}

void TForm_ADS2::SetIdle() {
  ToskButton_Stop->setEnabled(false);
  ToskButton_Search->setEnabled(true);
  DriveComboBoxEx1->setEnabled(true);
  ToskButton_Filter->setEnabled(true);
  CurvyEdit_Filter->setEnabled(true);
  ProgressBar1->hide();
  VirtualDrawTree_ADSChange();
  Label_Status_Unknown->setText(QLocale().toString(ADS->ADS_Count_UnknownStreams()));
}

void TForm_ADS2::AdvToolBarButton_RefreshClick() {
  if (running_ || closed_)
    return;
  TPageRun run(this);
  const TRunningFlag flag(running_);
  ToskButton_Search->setEnabled(false);
  ToskButton_Delete->setEnabled(false);
  QChar drive;
  for (;;) {
    TForm_DriveSelect dialog(this, drives_, DriveComboBoxEx1->currentIndex());
    dialog.HTMLabel_SelectDrive->SetHTMLText(MESSAGEHTML_DRIVESELECT_ADS);
    const bool ok = RunDriveDialog(dialog) && !dialog.Drive().isNull();
    if (TPageRun::Closing() || closed_)
      return;
    if (!ok) {
      // Nothing runs: the header goes back to what the last search found (nothing before one).
      running_ = false;
      ToskButton_Search->setEnabled(true);
      VirtualDrawTree_ADSChange();
      return;
    }
    DriveComboBoxEx1->setCurrentIndex(dialog.ItemIndex());
    if (FileSystemOf(dialog.Drive()).trimmed().toUpper().contains(QLatin1String("NTFS"))) {
      drive = dialog.Drive();
      break;
    }
    ShowWarning(MESSAGEHTML_ADS_NO_NTFS);
    if (TPageRun::Closing() || closed_)
      return;
  }

  STOP_NOW = false;
  ToskButton_Filter->setEnabled(false);
  CurvyEdit_Filter->setEnabled(false);
  for (QLabel* l : {Label_Status_Selected, Label_Status_SelectedMB, Label_Status_Unknown})
    l->clear();
  ToskButton_Stop->setEnabled(true);
  DriveComboBoxEx1->setEnabled(false);
  SetStatus(MESSAGEHTML_ADS_SEARCHING, 15);
  Label_Total->setText(MESSAGE_PLEASEWAIT);
  c_.Show_NothingFound(false);
  engineBoxShown_ = false;
  {
    const TNavigationLock lock;
    ProcessEventsOnMainThread();
    (void)ADS->SearchDriveLetters(QString(drive) + QStringLiteral(":\\"));
    searched_ = true;
    STOP_NOW = false;
    if (TPageRun::Closing() || closed_)
      return;
  }
  running_ = false;
  Apply_Filter();
  SetIdle();
  if (VirtualDrawTree_ADS->Store().TotalCount() > 0) {
    SetStatus(MESSAGEHTML_ADS_DONE, 2);
  } else {
    SetStatus(MESSAGEHTML_ADS_STARTED, 2);
    if (!engineBoxShown_)
      ShowBox(MESSAGE_ADS_NOTHINGFOUND, TUndeleterBox::Question);
  }
}

void TForm_ADS2::AdvToolBarButton_StopClick() { StopToolRun(ToskButton_Stop); }

void TForm_ADS2::pressStop() {
  if (running_)
    AdvToolBarButton_StopClick();
}

void TForm_ADS2::ToskButton_DeleteClick() {
  if (running_ || closed_ || counts_->All().Checked == 0)
    return;
  VTreeStore& s = VirtualDrawTree_ADS->Store();
  // An image that is not mounted can be read, never changed: say so before asking.
  for (VNode n = s.GetFirst(); n; n = s.GetNextSibling(n))
    if (VTreeStore::IsChecked(s.CheckState(n)) && ReadFromImage(*s.GetNodeData<TADSNodeData>(n))) {
      ShowBox(MESSAGE_ADS_IMAGE_NODELETE, TUndeleterBox::Warning);
      return;
    }
  if (!AskYesNo(MESSAGEHTML_ADS_SURE_TO_REMOVE_STREAMS) || TPageRun::Closing() || closed_)
    return;
  TPageRun run(this);
  const TRunningFlag flag(running_);
  ToskButton_Stop->setEnabled(true);
  ToskButton_Delete->setEnabled(false);
  ToskButton_Search->setEnabled(false);
  ToskButton_Filter->setEnabled(false);
  CurvyEdit_Filter->setEnabled(false);
  {
    const TNavigationLock lock;
    ProcessEventsOnMainThread();
    (void)ADS->DeleteCheckedStreams([this](const TADSNodeData& row) {
      SetStatus(MESSAGEHTML_ADS_STATUS_DELETING + QStringLiteral("<br>") +
                    HtmlEscape(row.ShownPath() + QLatin1Char(':') + row.ShownName()),
                15);
    });
    STOP_NOW = false;
    if (TPageRun::Closing() || closed_)
      return;
  }
  running_ = false;
  Apply_Filter();
  SetIdle();
  if (s.TotalCount() == 0)
    SetStatus(MESSAGEHTML_ADS_STARTED, 2);
}

void TForm_ADS2::ToskButton_FilterClick() {
  AdvPopupMenu_Filter->popup(ToskButton_Filter->mapToGlobal(QPoint(0, ToskButton_Filter->height())));
}

void TForm_ADS2::Apply_Filter() {
  if (closed_)
    return;
  VTreeStore& s = VirtualDrawTree_ADS->Store();
  const QString filter = CurvyEdit_Filter->text().toUpper();
  const bool hideKnown = MenuItem_Filter_HideKnown->isChecked();
  int visible = 0;
  {
    const VTreeUpdate update(s);
    for (VNode n = s.GetFirst(); n; n = s.GetNextSibling(n)) {
      const bool show = TADS_Scanner::Shown(*s.GetNodeData<TADSNodeData>(n), filter, hideKnown);
      s.SetVisible(n, show);
      visible += show ? 1 : 0;
    }
  }
  visible_ = visible;
  VirtualDrawTree_ADSChange();
}

void TForm_ADS2::AdvPopupMenu_ADSPopup() {
  const int selected = VirtualDrawTree_ADS->Store().SelectedCount();
  marks_.Enable(selected, visible_, running_);
  PopUp_SearchOnline->setEnabled(selected == 1 && !running_);
}

QString TForm_ADS2::SearchAddress(const QString& streamName) {
  return QStringLiteral("https://www.google.com/search?q=") +
         QString::fromLatin1(QUrl::toPercentEncoding(streamName.trimmed()));
}

void TForm_ADS2::PopUp_SearchOnlineClick() {
  const VTreeStore& s = VirtualDrawTree_ADS->Store();
  const VNode n = s.GetFirstSelected();
  if (n)
    OpenAddress(SearchAddress(s.GetNodeData<TADSNodeData>(n)->StreamName));
}

void TForm_ADS2::TreeChanged(VTreeChange kind) {
  if (kind == VTreeChange::Data || kind == VTreeChange::Structure)
    VirtualDrawTree_ADSChange();
}

void TForm_ADS2::VirtualDrawTree_ADSChange() {
  if (closed_ || !counts_)
    return;
  const VCounts all = counts_->All();
  const QLocale locale;
  Label_Status_Selected->setText(locale.toString(qulonglong(all.Checked)));
  Label_Status_SelectedMB->setText(TADS_Scanner::CheckedSizeText(all.CheckedBytes, locale));
  // While a run goes on, its status stays and Remove stays off.
  ToskButton_Delete->setEnabled(all.Checked > 0 && !running_);
  if (!running_) {
    const VTreeStore& s = VirtualDrawTree_ADS->Store();
    if (s.SelectedCount() == 1)
      SetStatus(TADS_Scanner::DescriptionOf(s.GetNodeData<TADSNodeData>(s.GetFirstSelected())->StreamName.trimmed()), 2);
    else if (s.TotalCount() > 0)
      SetStatus(MESSAGEHTML_ADS_DONE, 2);
  }
  if (!running_ && !searched_) {
    Label_Total->clear();
  } else if (!running_) {
    const int total = int(all.Total);
    QString text = FormatMessageText(MESSAGE_ADS2_HEADER, {locale.toString(total)});
    if (visible_ != total)
      text += QStringLiteral(" (") + QString(MESSAGE_USB_HEADER_FILTERED).replace(QLatin1String("%1"), locale.toString(visible_)) +
              QLatin1Char(')');
    Label_Total->setText(text);
  }
}

void TForm_ADS2::DrawCell(const TVTPaintInfo& info) {
  const auto* d = VirtualDrawTree_ADS->Store().GetNodeData<TADSNodeData>(info.Node);
  if (!d)
    return;
  DrawToolCell(info, VirtualDrawTree_ADS, [](QFont& f) { f.setPointSize(10); },
               [d, &info](QPainter& p, QRect& cell, TCellText& t) {
                 switch (info.Column) {
                   case 0: t.Text = d->ShownName(); break;
                   case 1:
                     t.Text = TADS_Scanner::SizeText(d->Size);
                     t.Flags = Qt::AlignVCenter | Qt::AlignRight;
                     break;
                   case 2: {
                     const QRect icon(cell.left(), cell.top() + 1 + (cell.height() - 18) / 2, 16, 16);
                     FileTypeIcon(d->FileName).paint(&p, icon);
                     cell.setLeft(cell.left() + 20);
                     t.Text = d->ShownPath();
                     break;
                   }
                   default: break;
                 }
               });
}

bool TForm_ADS2::eventFilter(QObject* watched, QEvent* event) {
  if (watched == VirtualDrawTree_ADS && event->type() == QEvent::Resize && !closed_) {
    FitColumnWidths(VirtualDrawTree_ADS, {0, 2});
    c_.Place_NothingFound();
  }
  return TModulePage::eventFilter(watched, event);
}

void TForm_ADS2::Detach() {
  if (closed_)
    return;
  closed_ = true;
  // The rows point into nothing of the scanner, but the tree's events and the scanner's
  // volumes go with the page.
  VTreeStore& s = VirtualDrawTree_ADS->Store();
  s.RemoveObserver(this);
  ReleaseTreeEvents(VirtualDrawTree_ADS);
  {
    const VTreeUpdate update(s);
    s.Clear();
  }
  counts_.reset();
  progress_.OnChange = nullptr;
  ADS.reset();
}

void TForm_ADS2::onClose() { Detach(); }

void Register_Page_ADS2() {
  RegisterPageClass(17, QStringLiteral("TForm_ADS2"), [] { return new TForm_ADS2; });
}
