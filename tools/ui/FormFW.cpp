/*
 * Builds and runs the file-wiper page, a list of files, folders, the Recycle Bin and drives' free
 * space kept by a TFileWiper over the tree's own store and filled from menus, dialogs and drops.
 * CreateControls builds the widgets, and Update_Counts resets button and menu enablement and panel
 * visibility from the row counts and wiping_. StartClick copies the list into a TWipeSession and
 * runs it through TPageRun. While the worker writes progress into atomics, the pumped Drain hook
 * and Timer_Clock call UpdateClock on the main thread. Afterwards the protocol members are filled
 * from the session, the shown list is reconciled with it and a result box follows;
 * ShowProtocolClick turns those members into an HTML report.
 */
#include "tools/ui/FormFW.h"

#include "frame/lib/DateTime.h"
#include "frame/lib/PageReport.h"
#include "frame/lib/ProjectMessages.h"
#include "frame/lib/RunFlags.h"
#include "frame/lib/global.h"
#include "frame/lib/stripeskins.h"
#include "frame/lib/tosk_apptools2.h"
#include "frame/lib/ui/FileTypeIcon.h"
#include "frame/lib/ui/FormYesNo.h"
#include "frame/lib/ui/PageRun.h"
#include "frame/lib/ui/ToskButton2.h"
#include "frame/lib/ui/global_GUI.h"
#include "frame/lib/ui/tosk_BrowseForFolder.h"
#include "platform/ui/htmlabel.h"
#include "platform/ui/vtree_view.h"
#include "platform/win/paths.h"
#include "platform/win/volume.h"
#include "tools/nogui_HTML_Report.h"
#include "tools/ui/FormFWAsk.h"
#include "tools/ui/ToolPage.h"

#include <QDateTime>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLocale>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QProgressBar>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>
#include <utility>

namespace {

QIcon IconOf(int index) { return QIcon(QPixmap::fromImage(StripPicture(16, index))); }

// A strip icon with a smaller one laid over its lower right corner (the menus' "add" and
// "remove" marks).
QIcon CombinedIcon(int index, int overlay) {
  // Falls back to the plain strip icon when there is no skinner or the combining fails, so a menu
  // item always gets an icon.
  QImage picture;
  if (!StripeSkinner_Instance || !StripeSkinner_Instance->CombineToPicture(16, picture, index, overlay, 0.75f, 0, 0))
    return IconOf(index);
  return QIcon(QPixmap::fromImage(picture));
}

// Calls back when the list's rows or selection changed.
class ListWatch final : public VTreeObserver {
 public:
  explicit ListWatch(std::function<void()> changed) : changed_(std::move(changed)) {}
  void TreeChanged(VTreeChange kind) override {
    // Other change kinds are ignored, so only row and selection changes reach Update_RemoveButton.
    if (kind == VTreeChange::Data || kind == VTreeChange::Structure)
      changed_();
  }

 private:
  std::function<void()> changed_;
};

const TFileWiperNodeData* Rec(const VTreeStore& s, VNode n) { return s.GetNodeData<TFileWiperNodeData>(n); }

// The first character of WinDir, uppercased, is taken as the drive letter; with WinDir empty the
// letter is 'C'.
QChar WindowsDriveLetter() { return WinDir.isEmpty() ? QLatin1Char('C') : WinDir.at(0).toUpper(); }

// Windows paths hold up to 32,767 characters and none of these.
bool WindowsCanHold(const QString& windowsPath) {
  if (windowsPath.size() > 32767)
    return false;
  // The scan starts at index 2 so the colon of a drive prefix such as "D:" is not refused; any
  // later control character or one of the listed characters makes the path unusable.
  for (qsizetype i = 2; i < windowsPath.size(); ++i) {
    const QChar c = windowsPath.at(i);
    if (c.unicode() < 32 || QStringLiteral("<>:\"|?*").contains(c))
      return false;
  }
  return true;
}

}  // namespace

// ---- pure pieces

QString FW_FormatClock(std::int64_t seconds) {
  // Negative input is shown as 00:00:00. For 3725 seconds: 3725/3600 = 1 hour, (3725/60)%60 = 2
  // minutes, 3725%60 = 5, giving "01:02:05".
  if (seconds < 0)
    seconds = 0;
  return QStringLiteral("%1:%2:%3")
      .arg(seconds / 3600, 2, 10, QLatin1Char('0'))
      .arg((seconds / 60) % 60, 2, 10, QLatin1Char('0'))
      .arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

QString FW_FormatPercent(std::int64_t position, std::int64_t max) {
  // With max at zero or below the result is 0; otherwise, e.g. position 1 and max 3, it is 33.33,
  // clamped to 0..100 and written with the locale's decimal separator.
  const double p = max > 0 ? double(position) * 100.0 / double(max) : 0.0;
  return QLocale().toString(std::clamp(p, 0.0, 100.0), 'f', 2) + QLatin1Char('%');
}

std::int64_t FW_RemainingSeconds(std::int64_t position, std::int64_t max, std::int64_t elapsedMs) {
  // Without progress or a known total there is nothing to extrapolate from, hence -1.
  if (position <= 0 || max <= 0)
    return -1;
  // The total time is extrapolated linearly: position 250 of 1000 after 10000 ms gives 40000 ms in
  // all, so (40000 - 10000)/1000 + 0.5 truncates to 30 seconds left.
  const double total = double(max) * double(elapsedMs) / double(position);
  return std::max<std::int64_t>(0, std::int64_t((total - double(elapsedMs)) / 1000.0 + 0.5));
}

QString FW_FailureMessage(TWipeFailure reason) {
  switch (reason) {
    case TWipeFailure::NotAFile: return MESSAGE_FW_ERROR_NOTAFILE;
    case TWipeFailure::Locked: return MESSAGE_FW_ERROR_LOCKED;
    case TWipeFailure::MoreThanOneName: return MESSAGE_FW_ERROR_HARDLINK;
    case TWipeFailure::ChangedSinceListed: return MESSAGE_FW_ERROR_CHANGED;
    case TWipeFailure::HolesUnknown: return MESSAGE_FW_ERROR_HOLES;
    case TWipeFailure::WriteFailed: return MESSAGE_FW_ERROR_WRITE;
    case TWipeFailure::RenameFailed: return MESSAGE_FW_ERROR_RENAME;
    case TWipeFailure::DeleteFailed: return MESSAGE_FW_ERROR_DELETE;
    case TWipeFailure::NameWindowsCannotHold: return MESSAGE_FW_ERROR_NAME;
    case TWipeFailure::LinkNotRemoved: return MESSAGE_FW_ERROR_LINK;
  }
  // Reached for reasons the switch does not name; the shared text function then supplies the
  // message.
  return WipeFailureText(reason);
}

// ---- creation

TForm_FW::TForm_FW(QWidget* parent) : TModulePage(parent) {
  SetFormClass(QStringLiteral("TForm_FW"));
  setObjectName(QStringLiteral("Form_FW"));
  CreateControls();
  // FW works on the tree's own store, so whatever FW adds or removes is what the list shows.
  FW = std::make_unique<TFileWiper>(&VirtualDrawTree_FW->Store());
  FW->STRING_FREEDISKSPACE_TEXT = MESSAGE_FW_FREEDISKSPACE_DISPLAYTEXT;
  FW->FolderPicker = [this](const QString& title, const QString& preselected) -> QString {
    const QString host = Browse_ForFolder_Host(title, preselected, this, false);
    // A cancelled dialog or a path that is no folder gives an empty result; otherwise the host
    // folder must also map onto a Windows path, or a warning box names it and the result is empty.
    return host.isEmpty() || !QFileInfo(host).isDir() ? QString() : WindowsPathOrRefuse(host);
  };
  FW->FilesPicker = [this](const QString& folder) -> QStringList {
    // When the FilesDialog seam is set it replaces the real dialog, and its host paths are
    // filtered the same way as the dialog's.
    const QString start = PickerStartFolder(folder);
    QStringList chosen;
    if (FilesDialog) {
      chosen = FilesDialog(start);
    } else {
      QFileDialog dialog(this);
      dialog.setFileMode(QFileDialog::ExistingFiles);
      dialog.setFilter(QDir::AllEntries | QDir::Hidden | QDir::System);
      if (!start.isEmpty())
        dialog.setDirectory(start);
      if (dialog.exec() == QDialog::Accepted)
        chosen = dialog.selectedFiles();
    }
    QStringList out;
    // Files without a usable Windows path are dropped one by one after their warning box; the
    // others are still returned.
    for (const QString& f : chosen)
      if (const QString w = WindowsPathOrRefuse(f); !w.isEmpty())
        out << w;
    return out;
  };
  // FW writes into these page members through the pointers. FW is declared after them, so it is
  // destroyed first and never outlives them.
  FW->Protocol_Files = &Protocol_Files;
  FW->Protocol_Folders = &Protocol_Folders;
  FW->Protocol_Others = &Protocol_Others;
  FW->Protocol_Errors = &Protocol_Errors;
  VirtualDrawTree_FW->Model().OnGetText = [](const VTreeStore& s, VNode n, int column) -> QString {
    const TFileWiperNodeData* d = Rec(s, n);
    // Only the single path column has text; rows without node data give an empty string.
    return d && column == 0 ? d->Path : QString();
  };
  VirtualDrawTree_FW->OnDrawNode = [this](TVirtualDrawTree*, const TVTPaintInfo& info) { DrawRow(info); };
  // Remove follows the selection.
  listWatch_ = std::make_unique<ListWatch>([this] { Update_RemoveButton(); });
  // The destructor removes this observer again before listWatch_ is freed.
  VirtualDrawTree_FW->Store().AddObserver(listWatch_.get());
  LOAD_TRANSLATION_TO_FORM(AppDir + QStringLiteral("\\translation"), UI_LanguageName, this);
  setWindowTitle(MESSAGE_MODULNAME_FW);
  Skin_ButtonsOnPanel(Panel_Unten);
  for (TToskButton2* b : Panel_Unten->findChildren<TToskButton2*>()) {
    b->setFixedHeight(34);
    // Width comes from each button's own caption, so translated captions set after loading still
    // fit.
    b->setMinimumWidth(b->AutoWidthFor());
  }
  // The timer keeps the elapsed time moving once a second; StartClick starts it and stops it after
  // the run.
  Timer_Clock = new QTimer(this);
  Timer_Clock->setInterval(1000);
  connect(Timer_Clock, &QTimer::timeout, this, [this] { UpdateClock(); });
  // The first call sets the initial enablement and shows the empty panel, since the list starts
  // with no rows.
  Update_Counts();
}

TForm_FW::~TForm_FW() {
  // The drop filter may sit on the main form's window, which outlives this page, so it is taken
  // off here.
  HookDrops(false);
  if (listWatch_)
    VirtualDrawTree_FW->Store().RemoveObserver(listWatch_.get());
}

void TForm_FW::CreateControls() {
  auto button = [this](QWidget* parent, const char* name, const QString& caption, auto onClick) {
    // Wraps a member-function pointer into the button's click callback, so each caption is bound
    // to one TForm_FW method.
    return AddToolButton(parent, name, caption, [this, onClick] { (this->*onClick)(); });
  };
  auto* root = new QVBoxLayout(this);
  root->setContentsMargins(0, 0, 0, 0);
  root->setSpacing(0);

  Panel_Oben = new QWidget(this);
  Panel_Oben->setObjectName(QStringLiteral("Panel_Oben"));
  auto* top = new QHBoxLayout(Panel_Oben);
  top->setContentsMargins(12, 6, 12, 6);
  HTMLabel_Status = new THTMLabel(Panel_Oben);
  HTMLabel_Status->setObjectName(QStringLiteral("HTMLabel_Status"));
  HTMLabel_Status->SetVAlignment(THTMLabel::TVAlignment::tvaCenter);
  HTMLabel_Status->setMinimumHeight(44);
  auto* numbers = new QVBoxLayout;
  // Each count and time with its strip icon in front, shown and hidden with it.
  auto labelWithIcon = [this](QHBoxLayout* row, const char* name, int strip) {
    auto* icon = new QLabel(Panel_Oben);
    // The first six characters of the name ("Label_") are cut off, so "Label_Files" gets an icon
    // named "Image_Files".
    icon->setObjectName(QStringLiteral("Image_") + QLatin1String(name).mid(6));
    icon->setPixmap(QPixmap::fromImage(StripPicture(16, strip)));
    icon->setFixedSize(16, 16);
    auto* l = new QLabel(Panel_Oben);
    l->setObjectName(QLatin1String(name));
    row->addWidget(icon);
    row->addWidget(l);
    row->addSpacing(8);
    // Update_Counts walks these pairs to hide each icon together with its label.
    labelIcons_.append(std::make_pair(l, icon));
    return l;
  };
  auto* counts = new QHBoxLayout;
  Label_Files = labelWithIcon(counts, "Label_Files", 49);
  Label_Folders = labelWithIcon(counts, "Label_Folders", 48);
  counts->addStretch(1);
  auto* times = new QHBoxLayout;
  Label_Percent = labelWithIcon(times, "Label_Percent", 71);
  Label_Elapsed = labelWithIcon(times, "Label_Elapsed", 71);
  Label_Remaining = labelWithIcon(times, "Label_Remaining", 71);
  times->addStretch(1);
  numbers->addLayout(counts);
  numbers->addLayout(times);
  ProgressBar_FW = new QProgressBar(Panel_Oben);
  ProgressBar_FW->setObjectName(QStringLiteral("ProgressBar_FW"));
  ProgressBar_FW->setFixedWidth(200);
  ProgressBar_FW->setTextVisible(false);
  // The bar counts in thousandths, so it moves in steps of a tenth of a percent.
  ProgressBar_FW->setRange(0, 1000);
  numbers->addWidget(ProgressBar_FW);
  top->addWidget(HTMLabel_Status, 1);
  top->addLayout(numbers);
  root->addWidget(Panel_Oben);

  QVBoxLayout* stack = nullptr;
  VirtualDrawTree_FW = AddListPanel(this, root, QStringLiteral("VirtualDrawTree_FW"), &stack);
  VirtualDrawTree_FW->Store().SetColumns({{QStringLiteral("Path"), 600, true, 10}});
  // The empty-list panel shares the stack with the tree; Update_Counts shows one or the other
  // depending on the row count.
  Panel_Nothing = new QWidget(stack->parentWidget());
  Panel_Nothing->setObjectName(QStringLiteral("Panel_Nothing"));
  auto* nothing = new QVBoxLayout(Panel_Nothing);
  auto* nothingIcon = new QLabel(Panel_Nothing);
  nothingIcon->setObjectName(QStringLiteral("Image_Nothing"));
  nothingIcon->setPixmap(QPixmap::fromImage(StripPicture(64, 73)));
  nothingIcon->setFixedSize(64, 64);
  Label_Nothing = new QLabel(Panel_Nothing);
  Label_Nothing->setObjectName(QStringLiteral("Label_Nothing"));
  Label_Nothing->setAlignment(Qt::AlignCenter);
  Label_Nothing->setTextFormat(Qt::RichText);
  Label_Nothing->setWordWrap(true);
  Label_Nothing->setText(MESSAGEHTML_FW_STATUS_DEFAULT_ZV15);
  nothing->addStretch(1);
  nothing->addWidget(nothingIcon, 0, Qt::AlignHCenter);
  nothing->addWidget(Label_Nothing);
  nothing->addStretch(1);
  stack->addWidget(Panel_Nothing);

  Panel_Unten = new QWidget(this);
  Panel_Unten->setObjectName(QStringLiteral("Panel_Unten"));
  auto* bottom = new QHBoxLayout(Panel_Unten);
  bottom->setContentsMargins(12, 8, 12, 8);
  ToskButton_Add = button(Panel_Unten, "ToskButton_Add", QStringLiteral("Add"), &TForm_FW::Rebuild_FreeSpaceMenu);
  ToskButton_Add->SetDropDownArrow(true);
  // This replaces the click handler set by button() above, so a click opens the Add menu instead;
  // while wiping nothing opens.
  ToskButton_Add->OnClick = [this](QObject*) {
    if (wiping_)
      return;
    // The menu's height is subtracted from the button's top-left corner, so the menu opens above
    // the button, which sits in the bottom panel.
    PopupMenu_Add->popup(ToskButton_Add->mapToGlobal(QPoint(0, 0)) - QPoint(0, PopupMenu_Add->sizeHint().height()));
  };
  ToskButton_Remove = button(Panel_Unten, "ToskButton_Remove", QStringLiteral("Remove"), &TForm_FW::RemoveClick);
  ToskButton_Clear = button(Panel_Unten, "ToskButton_Clear", QStringLiteral("Clear list"), &TForm_FW::ClearClick);
  ToskButton_Protocol =
      button(Panel_Unten, "ToskButton_Protocol", QStringLiteral("Show protocol"), &TForm_FW::ShowProtocolClick);
  ToskButton_Stop = button(Panel_Unten, "ToskButton_Stop", QStringLiteral("Stop"), &TForm_FW::StopClick);
  ToskButton_Start = button(Panel_Unten, "ToskButton_Start", QStringLiteral("Wipe"), &TForm_FW::StartClick);
  ToskButton_Start->SetActionButton(true);
  bottom->addWidget(ToskButton_Add);
  bottom->addWidget(ToskButton_Remove);
  bottom->addWidget(ToskButton_Clear);
  bottom->addStretch(1);
  bottom->addWidget(ToskButton_Protocol);
  bottom->addWidget(ToskButton_Stop);
  bottom->addWidget(ToskButton_Start);
  root->addWidget(Panel_Unten);

  PopupMenu_Add = new QMenu(this);
  PopupMenu_Add->setObjectName(QStringLiteral("PopupMenu_Add"));
  MenuItem_AddFolder = PopupMenu_Add->addAction(CombinedIcon(48, 17), QStringLiteral("Add folder..."));
  MenuItem_AddFolder->setObjectName(QStringLiteral("MenuItem_AddFolder"));
  MenuItem_AddFiles = PopupMenu_Add->addAction(CombinedIcon(49, 17), QStringLiteral("Add files..."));
  MenuItem_AddFiles->setObjectName(QStringLiteral("MenuItem_AddFiles"));
  MenuItem_AddRecycleBin = PopupMenu_Add->addAction(IconOf(187), QStringLiteral("Add the Recycle Bin"));
  MenuItem_AddRecycleBin->setObjectName(QStringLiteral("MenuItem_AddRecycleBin"));
  PopupMenu_FreeSpace = PopupMenu_Add->addMenu(IconOf(47), QStringLiteral("Add free disk space"));
  PopupMenu_FreeSpace->setObjectName(QStringLiteral("PopupMenu_FreeSpace"));
  PopupMenu_FreeSpace->menuAction()->setObjectName(QStringLiteral("MenuItem_AddFreeSpace"));
  // The drive entries are rebuilt each time the submenu opens, so listed drives and the wiping
  // state are current.
  connect(PopupMenu_FreeSpace, &QMenu::aboutToShow, this, [this] { Rebuild_FreeSpaceMenu(); });
  connect(MenuItem_AddFolder, &QAction::triggered, this, [this] { AddFolderClick(); });
  connect(MenuItem_AddFiles, &QAction::triggered, this, [this] { AddFilesClick(); });
  connect(MenuItem_AddRecycleBin, &QAction::triggered, this, [this] { AddRecycleBinClick(); });

  PopupMenu_List = new QMenu(this);
  PopupMenu_List->setObjectName(QStringLiteral("PopupMenu_List"));
  // Enablement is recomputed just before the menu appears, because selection and row count can
  // change at any time.
  PopupOnRightClick(VirtualDrawTree_FW, PopupMenu_List, [this] {
    MenuItem_ClearList->setEnabled(!wiping_ && VirtualDrawTree_FW->Store().RootNodeCount() > 0);
    MenuItem_Remove->setEnabled(!wiping_ && VirtualDrawTree_FW->Store().SelectedCount() > 0);
    MenuItem_Wipe->setEnabled(!wiping_ && VirtualDrawTree_FW->Store().RootNodeCount() > 0);
  });
  PopupMenu_List->addAction(MenuItem_AddFolder);
  PopupMenu_List->addAction(MenuItem_AddFiles);
  PopupMenu_List->addAction(MenuItem_AddRecycleBin);
  PopupMenu_List->addMenu(PopupMenu_FreeSpace);
  PopupMenu_List->addSeparator();
  MenuItem_ClearList = PopupMenu_List->addAction(CombinedIcon(51, 14), QStringLiteral("Clear list"));
  MenuItem_ClearList->setObjectName(QStringLiteral("MenuItem_ClearList"));
  MenuItem_Remove = PopupMenu_List->addAction(CombinedIcon(51, 16), QStringLiteral("Remove"));
  MenuItem_Remove->setObjectName(QStringLiteral("MenuItem_Remove"));
  PopupMenu_List->addSeparator();
  MenuItem_Wipe = PopupMenu_List->addAction(IconOf(94), QStringLiteral("Wipe"));
  MenuItem_Wipe->setObjectName(QStringLiteral("MenuItem_Wipe"));
  for (QObject* o : std::initializer_list<QObject*>{MenuItem_AddFolder, MenuItem_AddFiles, MenuItem_AddRecycleBin,
                                                   PopupMenu_FreeSpace, MenuItem_ClearList, MenuItem_Remove, MenuItem_Wipe,
                                                   VirtualDrawTree_FW})
    o->setProperty("Tag", 1);
  connect(MenuItem_ClearList, &QAction::triggered, this, [this] { ClearClick(); });
  connect(MenuItem_Remove, &QAction::triggered, this, [this] { RemoveClick(); });
  connect(MenuItem_Wipe, &QAction::triggered, this, [this] { StartClick(); });
}

void Register_Page_FW() {
  RegisterPageClass(11, QStringLiteral("TForm_FW"), [] { return new TForm_FW; });
}

// ---- status

void TForm_FW::Update_Counts() {
  int files = 0, folders = 0;
  FW->Count_Items(files, folders);
  const int sum = files + folders;
  Label_Files->setText(QStringLiteral("%1: %2").arg(MESSAGE_FW_COUNT_FILES).arg(files));
  Label_Folders->setText(QStringLiteral("%1: %2").arg(MESSAGE_FW_COUNT_FOLDERS).arg(folders));
  // Start and Clear need at least one row, and every adding or editing control is off while a wipe
  // runs.
  ToskButton_Start->setEnabled(!wiping_ && sum > 0);
  ToskButton_Clear->setEnabled(!wiping_ && sum > 0);
  Update_RemoveButton();
  ToskButton_Add->setEnabled(!wiping_);
  // Stop is refused during the dummy phase, matching StopClick.
  ToskButton_Stop->setEnabled(wiping_ && !dummyPhase_);
  // Protocol is enabled once any of the files, folders, others or errors lists holds something;
  // notes alone do not count.
  ToskButton_Protocol->setEnabled(!wiping_ && (!Protocol_Files.isEmpty() || !Protocol_Folders.isEmpty() ||
                                               !Protocol_Others.isEmpty() || !Protocol_Errors.isEmpty()));
  for (QAction* a : {MenuItem_AddFolder, MenuItem_AddFiles, MenuItem_AddRecycleBin, PopupMenu_FreeSpace->menuAction()})
    a->setEnabled(!wiping_);
  for (QWidget* w : std::initializer_list<QWidget*>{ProgressBar_FW, Label_Percent, Label_Elapsed, Label_Remaining})
    w->setVisible(wiping_);
  for (const auto& [label, icon] : labelIcons_)
    icon->setVisible(!label->isHidden());
  VirtualDrawTree_FW->setVisible(sum > 0);
  Panel_Nothing->setVisible(sum == 0);
  // While wiping, the status text belongs to SetWiping and UpdateClock and is left alone here.
  if (!wiping_)
    HTMLabel_Status->SetHTMLText(MESSAGEHTML_FW_STATUS_DEFAULT_ZV15);
}

void TForm_FW::DrawRow(const TVTPaintInfo& info) {
  const auto* d = Rec(VirtualDrawTree_FW->Store(), info.Node);
  if (!d || info.Column != 0)
    return;
  DrawToolCell(info, VirtualDrawTree_FW, [](QFont&) {}, [d](QPainter& p, QRect& cell, TCellText& t) {
    // The icon is centred vertically, e.g. a 24-pixel cell puts it 4 pixels below the top.
    const QRect icon(cell.left(), cell.top() + (cell.height() - 16) / 2, 16, 16);
    switch (d->Kind) {
      case fwkRecycleBin: p.drawImage(icon, StripPicture(16, 187)); break;
      case fwkFreeSpace: p.drawImage(icon, StripPicture(16, 47)); break;
      default: FileTypeIcon(d->Path, d->Kind == fwkFolder).paint(&p, icon); break;
    }
    // The text starts 20 pixels in: the 16-pixel icon plus a 4-pixel gap.
    cell.setLeft(cell.left() + 20);
    t.Text = d->Path;
  });
}

void TForm_FW::Update_RemoveButton() {
  ToskButton_Remove->setEnabled(!wiping_ && VirtualDrawTree_FW->Store().SelectedCount() > 0);
}

void TForm_FW::UpdateClock() {
  // Position and maximum are written by the session's progress callback and the dummy count by its
  // callbacks, hence the atomic loads.
  const std::int64_t pos = position_.load(), max = max_.load();
  const int dummies = dummies_.load();
  // dummies_ is -1 outside the dummy phase and the remaining count inside it; the status and the
  // Stop button change only when the phase flips.
  if ((dummies >= 0) != dummyPhase_) {
    dummyPhase_ = dummies >= 0;
    ToskButton_Stop->setEnabled(wiping_ && !dummyPhase_);
    HTMLabel_Status->SetHTMLText(dummyPhase_ ? FormatMessageText(MESSAGEHTML_FW_STATUS_WIPE_DELETECRAPPYFILES,
                                                                 {QString::number(dummies)})
                                             : MESSAGEHTML_FW_STATUS_WIPE);
  }
  // Scaled to the bar's 0..1000 range: 250 of 1000 gives 250, a quarter of the bar.
  ProgressBar_FW->setValue(max > 0 ? int(std::clamp<std::int64_t>(pos * 1000 / max, 0, 1000)) : 0);
  if (!clock_.isValid())
    return;
  const std::int64_t ms = clock_.elapsed();
  Label_Elapsed->setText(FW_FormatClock(ms / 1000));
  // During the dummy phase only the elapsed time keeps moving; percent and remaining time keep
  // their last values.
  if (!dummyPhase_) {
    Label_Percent->setText(FW_FormatPercent(pos, max));
    const std::int64_t left = FW_RemainingSeconds(pos, max, ms);
    Label_Remaining->setText(left < 0 ? QString() : FW_FormatClock(left));
  }
}

void TForm_FW::SetWiping(bool on) {
  // The navigation lock exists exactly while wiping_ is true; resetting the optional releases it.
  wiping_ = on;
  if (!on)
    wipeLock_.reset();
  else if (!wipeLock_)
    wipeLock_.emplace();
  if (on) {
    // Progress state is reset before the worker starts, so the first clock update shows neither
    // the old run's bar nor its phase.
    dummyPhase_ = false;
    dummies_ = -1;
    position_ = 0;
    max_ = 0;
    HTMLabel_Status->SetHTMLText(MESSAGEHTML_FW_STATUS_PREPARING);
  }
  Update_Counts();
}

// ---- the list

bool TForm_FW::Listed(std::int32_t kind, const QString& path) const {
  // Asks FW whether a row of this kind with this path is already listed.
  return bool(FW->Exists(path, kind));
}

QString TForm_FW::WindowsPathOrRefuse(const QString& hostPath) {
  // The path is made absolute first, so relative host paths resolve against the current folder
  // before mapping.
  const QString w = win::WindowsPathFromHost(QFileInfo(hostPath).absoluteFilePath());
  if (w.isEmpty() || !WindowsCanHold(w)) {
    Show_Warning(FormatMessageHtml(MESSAGEHTML_FW_NOT_ON_A_DRIVE, {hostPath}));
    return {};
  }
  return w;
}

void TForm_FW::AddFolderClick() {
  if (wiping_)
    return;
  // FW opens the dialog itself through FolderPicker, set in the constructor, and adds the chosen
  // folder.
  FW->Ask_Folder();
  Update_Counts();
}

void TForm_FW::AddFilesClick() {
  if (wiping_)
    return;
  FW->Ask_Files();
  Update_Counts();
}

void TForm_FW::AddRecycleBinClick() {
  if (wiping_)
    return;
  // An empty bin gets no row: wiping it would do nothing and say nothing.
  if (FW->RecycleBin_GetFileCount() == 0) {
    Show_Info(MESSAGE_FW_RECYLEBIN_EMPTY);
    return;
  }
  FW->Add_RecycleBin(MESSAGE_FW_DISPLAYTEXT);
  Update_Counts();
}

void TForm_FW::Rebuild_FreeSpaceMenu() {
  PopupMenu_FreeSpace->clear();
  // Starts at 'B', so 'A' is never offered; drives of any type other than fixed or removable are
  // skipped.
  for (char l = 'B'; l <= 'Z'; ++l) {
    const QChar drive = QLatin1Char(l);
    const QString rootPath = QString(drive) + QStringLiteral(":\\");
    const UINT type = GetDriveTypeW(reinterpret_cast<LPCWSTR>(rootPath.utf16()));
    if (type != DRIVE_FIXED && type != DRIVE_REMOVABLE)
      continue;
    QAction* a = PopupMenu_FreeSpace->addAction(IconOf(47),
                                                MESSAGE_FW_FREEDISKSPACE_DISPLAYTEXT + QLatin1Char(' ') + rootPath);
    a->setObjectName(QStringLiteral("MenuItem_FreeSpace_%1").arg(drive));
    bool listed = false;
    // A drive already listed for free space, compared by uppercase letter, gets a disabled entry
    // so it cannot be added twice.
    for (VNode n = FW->Tree()->GetFirst(); n; n = FW->Tree()->GetNextSibling(n))
      if (const auto* d = Rec(*FW->Tree(), n); d && d->Kind == fwkFreeSpace && d->Drive.toUpper() == drive)
        listed = true;
    a->setEnabled(!listed && !wiping_);
    connect(a, &QAction::triggered, this, [this, drive] { AddFreeSpace(drive); });
  }
}

void TForm_FW::AddFreeSpace(QChar drive) {
  if (wiping_)
    return;
  const TFWDriveFs fs = FW_DriveFs(drive);
  // A drive folder below the root of its file system fills that whole file system.
  if (drive.toUpper() == WindowsDriveLetter() || (!fs.HostRoot.isEmpty() && !fs.OwnRoot))
    Show_Info(MESSAGEHTML_FW_INFO_WIPEFREESPACE_WINDRV);
  QString text = MESSAGE_FW_FREEDISKSPACE_DISPLAYTEXT + QLatin1Char(' ') + QString(drive) + QStringLiteral(":\\");
  // When a mount point is known, its file-system type and mount point are appended in parentheses
  // to the row text.
  if (!fs.MountPoint.isEmpty())
    text += QStringLiteral("  (%1, %2)").arg(fs.FsType, fs.MountPoint);
  FW->Add_FreeDiskSpace(drive, text);
  Update_Counts();
}

void TForm_FW::RemoveClick() {
  if (wiping_)
    return;
  VTreeStore& s = VirtualDrawTree_FW->Store();
  QList<VNode> gone;
  // Selected nodes are collected first so the deletions do not disturb the walk over the
  // selection.
  for (VNode n = s.GetFirstSelected(); n; n = s.GetNextSelected(n))
    gone << n;
  {
    // The block ends the batched update before Update_Counts reads the store.
    const VTreeUpdate update(s);
    for (VNode n : gone)
      s.DeleteNode(n);
  }
  Update_Counts();
}

void TForm_FW::ClearClick() {
  if (wiping_ || VirtualDrawTree_FW->Store().RootNodeCount() == 0)
    return;
  // Only the answer 6 clears the list; any other answer leaves it untouched.
  if (AskYesOrNo(MESSAGE_FW_SURETODELETELIST, 7) != 6)
    return;
  VirtualDrawTree_FW->Store().Clear();
  Update_Counts();
}

void TForm_FW::AddDropped(const QStringList& hostPaths) {
  if (wiping_)
    return;
  for (const QString& host : hostPaths) {
    const QString w = WindowsPathOrRefuse(host);
    if (w.isEmpty())
      continue;
    // Whether to add a folder or a file is decided from the host path, while the row gets the
    // Windows path.
    if (QFileInfo(host).isDir())
      FW->Add_Folder(w);
    else
      FW->Add_File(w);
  }
  Update_Counts();
}

// ---- the wipe

void TForm_FW::StopClick() {
  // The flag is shared with the wipe engine and is reset by StartClick after the run, so a stop
  // never carries over to the next wipe.
  if (wiping_ && !dummyPhase_)
    STOP_NOW = true;
}

void TForm_FW::StartClick() {
  if (wiping_)
    return;
  VTreeStore& list = VirtualDrawTree_FW->Store();
  if (list.RootNodeCount() == 0)
    return;
  // The engine wipes the session's copy of the list on the worker: the shown list is never
  // touched off the main thread, and is brought in line with the copy afterwards.
  TWipeSession session(list);
  session.DriveFreeSpace = FW->DriveFreeSpace;
  int method = 2;
  QString caption;
  // A cancelled method dialog leaves the list and the previous protocol untouched.
  if (!FW_AskMethod(this, !session.CopyOnWriteDrives().isEmpty(), method, caption, session.BinAccounts()))
    return;
  // The protocol tells of this wipe only.
  Protocol_Methode = caption;
  Protocol_Duration_ms = 0;
  Protocol_Files.clear();
  Protocol_Folders.clear();
  Protocol_Others.clear();
  Protocol_Errors.clear();
  Protocol_Notes.clear();

  TWipeProgress bar;
  // Only stores into the atomics; UpdateClock reads them on the main thread.
  bar.OnChange = [this](const TWipeProgress& b) {
    max_ = b.Max;
    position_ = b.Position;
  };

  SetWiping(true);
  Protocol_StartTime = QDateTime::currentMSecsSinceEpoch();
  clock_.start();
  Label_Elapsed->setText(FW_FormatClock(0));
  Label_Percent->setText(FW_FormatPercent(0, 1));
  Label_Remaining->clear();
  Timer_Clock->start();
  longestGapMs_ = 0;
  // lastTurn_ starts at the wipe's start, so the first gap measures the time to the first pumped
  // turn.
  lastTurn_ = clock_.elapsed();
  std::int64_t lastShown = 0;
  std::atomic<bool> prepared{false};
  TPumpedWorkerHooks hooks;
  // Called on turns of the pumped event loop: it records the longest gap between turns, shows the
  // wiping status once the session reports it is prepared, and refreshes the clock at most every
  // 250 ms.
  hooks.Drain = [&](std::chrono::steady_clock::time_point) {
    const std::int64_t now = clock_.elapsed();
    longestGapMs_ = std::max(longestGapMs_, now - lastTurn_);
    lastTurn_ = now;
    // exchange clears the flag, so the status is set once per report and not on every turn.
    if (prepared.exchange(false))
      HTMLabel_Status->SetHTMLText(MESSAGEHTML_FW_STATUS_WIPE);
    if (now - lastShown >= 250) {
      lastShown = now;
      UpdateClock();
    }
    return false;
  };
  TWorkerOutcome o;
  {
    TPageRun run(this);
    o = run.Work(
        [&] {
          // The callbacks mark the end of preparation, set the dummy count (which starts the dummy
          // phase) and put dummies_ back to -1 when that phase ends.
          session.Run(
              method, bar, [&] { prepared = true; }, [this](int count) { dummies_ = count; },
              [this] { dummies_ = -1; });
        },
        hooks);
  }
  const bool stopped = o.Stopped;
  STOP_NOW = false;
  Timer_Clock->stop();
  // When the page is closing only the busy flag is cleared: no protocol, reconciliation or result
  // box follows.
  if (o.Closing) {
    wiping_ = false;
    return;
  }
  // The protocol comes from the session, so it tells of this run only.
  const TWipeProtocol p = session.Protocol(caption, Protocol_StartTime, clock_.elapsed());
  Protocol_Duration_ms = p.Duration_ms;
  Protocol_Files = p.Files;
  Protocol_Folders = p.Folders;
  Protocol_Others = p.Others;
  Protocol_Errors = p.Errors;
  Protocol_Notes = p.Notes;
  // Done after the worker has finished: the shown list now drops what the session's copy lost.
  session.Reconcile(list);
  // Setting the position to the maximum fills the bar before SetWiping(false) hides it.
  position_ = max_.load();
  UpdateClock();
  SetWiping(false);

  if (o.Failed) {
    Show_Error(FormatMessageHtml(QStringLiteral("%1"), {o.Failure}));
    return;
  }
  const std::uint32_t errorCount = session.Errors(), deleted = session.Deleted();
  // FW_ResultBox picks the box from the stop flag and the counts; None shows nothing.
  switch (FW_ResultBox(stopped, errorCount, deleted)) {
    case TFWResultBox::Abort:
      Show_Info(FormatMessageHtml(MESSAGE_FW_RESULT_ABORT, {QString::number(deleted), QString::number(errorCount)}));
      break;
    case TFWResultBox::Errors:
      Show_Warning(FormatMessageHtml(MESSAGE_FW_RESULT_ERRORS, {QString::number(deleted), QString::number(errorCount)}));
      break;
    case TFWResultBox::AllDone: Show_Info(FormatMessageHtml(MESSAGE_FW_RESULT_ALLDONE, {QString::number(deleted)})); break;
    case TFWResultBox::None: break;
  }
}

// ---- the protocol

QString TForm_FW::ProtocolHtml(const QString& templateFile, const QString& dateTime, const QString& computerName) const {
  THTMLReport r;
  if (!r.LoadTemplate(templateFile))
    return {};
  r.Begin(MESSAGE_REPORTS_TITLE_FW, dateTime, computerName);
  r.BeginTable(MESSAGE_FW_PROTOCOL_TABLE_INFO, 2);
  r.AddRow({MESSAGE_FW_SUREDIALOG_HEADER1, Protocol_Methode});
  r.AddRow({MESSAGE_DURATION, FormatDuration(Protocol_Duration_ms)});
  // Notes get rows with an empty first cell below the method and duration.
  for (const QString& note : Protocol_Notes)
    r.AddRow({QString(), note});
  r.EndTable();
  const std::pair<const QString*, const QStringList*> lists[] = {{&MESSAGE_FW_PROTOCOL_TABLE_FILES, &Protocol_Files},
                                                                 {&MESSAGE_FW_PROTOCOL_TABLE_FOLDERS, &Protocol_Folders},
                                                                 {&MESSAGE_FW_PROTOCOL_TABLE_OTHERS, &Protocol_Others}};
  // Tables come in the order files, folders, others, and empty lists get no table at all.
  for (const auto& [title, items] : lists) {
    if (items->isEmpty())
      continue;
    r.BeginTable(*title, 1);
    for (const QString& item : *items)
      r.AddRow({item});
    r.EndTable();
  }
  if (!Protocol_Errors.isEmpty()) {
    r.BeginTable(MESSAGE_FW_PROTOCOL_TABLE_ERRORS, 2);
    // Each error row pairs the path with its reason in the language in use.
    for (const TWipeError& e : Protocol_Errors)
      r.AddRow({e.Path, FW_FailureMessage(e.Reason)});
    r.EndTable();
  }
  return r.Finish();
}

void TForm_FW::ShowProtocolClick() {
  if (wiping_)
    return;
  // The time shown is the last wipe's start, not the time of the click.
  const QString when = DateLongTimeText(QDateTime::fromMSecsSinceEpoch(Protocol_StartTime));
  const QString html = ProtocolHtml(ReportTemplateFile(), when, GetComputerNameText());
  if (html.isEmpty()) {
    Show_Error(FormatMessageHtml(MESSAGEHTML_FW_TEMPLATE_MISSING, {ReportTemplateFile()}));
    return;
  }
  // One protocol, replaced by the next: the list of wiped names is not kept once per click.
  const TReportResult r = WriteHtmlReport(ProtocolFileName(), html);
  if (!r) {
    Show_Error(FormatMessageHtml(QStringLiteral("%1"), {r.Error}));
    return;
  }
  // When the report cannot be opened, a box names the written file instead.
  if (QString why; !OpenReport(r.File, &why))
    Show_Info(FormatMessageHtml(MESSAGEHTML_FW_PROTOCOL_WRITTEN, {r.File}));
}

// ---- page events

void TForm_FW::onShow() {
  // Drops are hooked on every show, but the context start below runs only on the first show.
  HookDrops(true);
  if (onShowDone_)
    return;
  onShowDone_ = true;
  // std::exchange clears the static flag, so the context request is acted on by one page only.
  if (!std::exchange(contextRecycle_, false))
    return;
  // Started from the bin's context menu: wipe the bin, still asking for the method.
  QTimer::singleShot(150, this, [this] {
    AddRecycleBinClick();
    if (VirtualDrawTree_FW->Store().RootNodeCount() > 0)
      StartClick();
  });
}

void TForm_FW::onClose() { HookDrops(false); }

void TForm_FW::HookDrops(bool on) {
  // Any earlier target loses the filter first, so the filter is never installed twice; a destroyed
  // target reads as null through QPointer.
  if (dropTarget_) {
    dropTarget_->removeEventFilter(this);
    dropTarget_ = nullptr;
  }
  if (!on)
    return;
  QWidget* target = window();
  // Drops are taken on the main form's window when it exists, otherwise on this page's own window.
  if (MainForm_Ref && MainForm_Ref->Panel1())
    target = MainForm_Ref->Panel1()->window();
  dropTarget_ = target;
  target->setAcceptDrops(true);
  target->installEventFilter(this);
}

namespace {

// Local files only; anything else (web links, remote places) is no drop for the wiper.
QStringList LocalFilesOf(const QMimeData* mime) {
  QStringList out;
  if (!mime || !mime->hasUrls())
    return out;
  for (const QUrl& u : mime->urls()) {
    // A single non-local URL refuses the whole drop, not just that entry.
    if (!u.isLocalFile())
      return {};
    out << u.toLocalFile();
  }
  return out;
}

}  // namespace

bool TForm_FW::eventFilter(QObject* watched, QEvent* event) {
  if (watched == dropTarget_) {
    if (event->type() == QEvent::DragEnter || event->type() == QEvent::DragMove) {
      // Both event types are handled as QDragMoveEvent, from which QDragEnterEvent derives.
      auto* e = static_cast<QDragMoveEvent*>(event);
      if (!wiping_ && !LocalFilesOf(e->mimeData()).isEmpty())
        e->acceptProposedAction();
      else
        e->ignore();
      // The event is consumed either way, so the target's own drag handling never sees it.
      return true;
    }
    if (event->type() == QEvent::Drop) {
      auto* e = static_cast<QDropEvent*>(event);
      const QStringList paths = LocalFilesOf(e->mimeData());
      if (wiping_ || paths.isEmpty()) {
        e->ignore();
        return true;
      }
      e->acceptProposedAction();
      AddDropped(paths);
      return true;
    }
  }
  return TModulePage::eventFilter(watched, event);
}

void TForm_FW::keyPressEvent(QKeyEvent* event) {
  // Delete is consumed even while wiping, so the key never reaches the base page then.
  if (event->key() == Qt::Key_Delete) {
    if (!wiping_)
      RemoveClick();
    event->accept();
    return;
  }
  TModulePage::keyPressEvent(event);
}

void TForm_FW::resizeEvent(QResizeEvent* event) {
  TModulePage::resizeEvent(event);
  // One column over the whole width: long paths stay readable.
  VirtualDrawTree_FW->Store().SetColumnWidth(0, std::max(200, width() - 24));
}
