/*
 * Runs the undelete page. Search asks for a drive in a dialog, then the engine scans it on a
 * worker while the found rows are handed over into the virtual tree. The person filters those rows
 * by path text, checks some and picks a target folder. Before anything is written, the target is
 * tested: it must be on a drive, writable, ideally on another volume, with enough free space, and
 * encrypted rows need a yes. Then a second worker restores the rows and a box reports the outcome.
 * running_ refuses a second action while one is open. closed_ and working_ let a close during a
 * run hand the freeing of the rows and the engine to WithEngine's end.
 */
#include "tools/ui/FormUNDELETE.h"

#include "frame/lib/ProjectMessages.h"
#include "frame/lib/global.h"
#include "frame/lib/stripeskins.h"
#include "frame/lib/tosk_REG.h"
#include "frame/lib/tosk_apptools2.h"
#include "frame/lib/tosk_disk.h"
#include "frame/lib/ui/FileTypeIcon.h"
#include "frame/lib/ui/FormOptions.h"
#include "frame/lib/ui/PageRun.h"
#include "frame/lib/ui/ToskButton2.h"
#include "frame/lib/ui/VTree_Kram.h"
#include "frame/lib/ui/global_GUI.h"
#include "frame/lib/ui/tosk_BrowseForFolder.h"
#include "platform/ui/htmlabel.h"
#include "platform/ui/timage.h"
#include "platform/model/vtree_counts.h"
#include "platform/ui/vtree_view.h"
#include "platform/win/fileapi.h"
#include "platform/win/machine.h"
#include "platform/win/paths.h"
#include "platform/win/volume.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QEvent>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <array>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// Reads one box of the options form through a member pointer; when the options form or that box
// does not exist, the fallback decides.
bool OptionOn(QCheckBox* TForm_Options::*box, bool fallback) {
  return Form_Options && Form_Options->*box ? (Form_Options->*box)->isChecked() : fallback;
}

// The folder as the engine spells its paths: backslashes, one between names, the drive letter
// upper case, no trailing separator but after the root.
QString NormalisedFolder(const QString& picked) {
  QString f = picked;
  f.replace(QLatin1Char('/'), QLatin1Char('\\'));
  // Collapses runs of separators one pass at a time: "c:/data//x/" becomes "c:\data\x\" here, then
  // "C:\data\x" below, while "d:" becomes "D:\".
  while (f.contains(QLatin1String("\\\\")))
    f.replace(QLatin1String("\\\\"), QLatin1String("\\"));
  if (f.size() >= 2 && f.at(1) == QLatin1Char(':'))
    f[0] = f.at(0).toUpper();
  // The size test keeps the root's own separator, so "D:\\" stops at "D:\" and is not cut to "D:".
  while (f.size() > 3 && f.endsWith(QLatin1Char('\\')))
    f.chop(1);
  if (f.size() == 2 && f.at(1) == QLatin1Char(':'))
    f += QLatin1Char('\\');
  return f;
}

// States 1 to 4 are good, fair, poor and lost, as ConditionText names them; any other value is
// drawn grey.
QColor ConditionColour(int state) {
  switch (state) {
    case 1: return QColor(0x2e, 0xa0, 0x43);
    case 2: return QColor(0xe0, 0xb0, 0x00);
    case 3: return QColor(0xe0, 0x70, 0x10);
    case 4: return QColor(0xc0, 0x20, 0x20);
    default: return QColor(0x90, 0x90, 0x90);
  }
}

// The four condition pictures, as signal bars: good three, fair two, poor one, lost none and
// a cross; an unknown condition has none.
const QImage& ConditionPicture(int state) {
  // Built once, on the first call; slot 0 is never filled, so it stays a null image and the caller
  // draws nothing for it.
  static const std::array<QImage, 5> pictures = [] {
    std::array<QImage, 5> out;
    for (int s = 1; s <= 4; ++s) {
      QImage pm(16, 16, QImage::Format_ARGB32_Premultiplied);
      pm.fill(Qt::transparent);
      QPainter p(&pm);
      p.setRenderHint(QPainter::Antialiasing);
      // Good gets three coloured bars, fair two, poor one and lost none; the bars left over are
      // drawn light grey.
      const int filled = 4 - s;
      for (int bar = 0; bar < 3; ++bar) {
        // The bars stand at x 1, 6 and 11 with heights 4, 8 and 12, and all end at y 15, so they
        // rise like a signal meter.
        const QRectF r(1 + bar * 5, 11 - bar * 4, 4, 4 + bar * 4);
        p.setPen(Qt::NoPen);
        p.setBrush(bar < filled ? ConditionColour(s) : QColor(0xd0, 0xd0, 0xd0));
        p.drawRoundedRect(r, 1, 1);
      }
      if (s == 4) {
        p.setPen(QPen(ConditionColour(4), 2.2, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(3, 3), QPointF(10, 10));
        p.drawLine(QPointF(10, 3), QPointF(3, 10));
      }
      out[std::size_t(s)] = pm;
    }
    return out;
  }();
  // The clamp keeps the index inside the array: a negative state gets the empty slot, and anything
  // above 4 gets the last picture.
  return pictures[std::size_t(std::clamp(state, 0, 4))];
}

// Returns references to the message strings themselves, so the text follows whatever translation
// was loaded into them.
const QString& ConditionText(int state) {
  switch (state) {
    case 1: return MESSAGE_UNDELETER_CONDITION_GOOD;
    case 2: return MESSAGE_UNDELETER_CONDITION_FAIR;
    case 3: return MESSAGE_UNDELETER_CONDITION_POOR;
    case 4: return MESSAGE_UNDELETER_CONDITION_LOST;
    default: return MESSAGE_UNDELETER_CONDITION_UNKNOWN;
  }
}

}  // namespace

TForm_UNDELETE::TForm_UNDELETE(QWidget* parent)
    : TToolPage(parent, QStringLiteral("TForm_UNDELETE"), QStringLiteral("Form_UNDELETE")) {
  AskYesNo = [this](const QString& text) {
    return QMessageBox::warning(this, ProductTitle, text, QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
  };
  // Starts at the preselected folder or at the root of the drive in the hidden combo. It returns
  // the Windows spelling of the chosen folder, or empty when cancelled or outside the Windows
  // tree.
  PickFolder = [this](const QString& title, const QString& preselected) {
    const QString start =
        PickerStartFolder(preselected.isEmpty() ? DriveComboBoxEx1->currentData().toString() + QStringLiteral(":\\") : preselected);
    const QString host = QFileDialog::getExistingDirectory(this, title, start);
    if (host.isEmpty())
      return QString();
    const QString windows = win::WindowsPathFromHost(host);
    if (windows.isEmpty())   // a folder of this machine outside the Windows tree: said, not dropped
      ShowBox(FormatMessageText(MESSAGE_UNDELETER_TARGET_OUTSIDE, {host}), TUndeleterBox::Error);
    return windows;
  };
  // The engine asks through these hooks, so tests or callers can replace the dialogs without
  // touching the page.
  FirstArgument = [] { return startArgument_; };
  CreateControls();

  // Created after CreateControls because it needs the tree's store. Every engine box is recorded,
  // so search and restore can leave out their own box, and the not-enough-space text is remembered
  // apart.
  Undeleter = std::make_unique<TUndeleter>(&VirtualDrawTree_Undeleter->Store(), [this](const QString& t, TUndeleterBox i) {
    engineBoxShown_ = true;
    noSpaceShown_ = noSpaceShown_ || t == MESSAGE_UNDELETER_NOTENOUGHSPACE;
    ShowBox(t, i);
  });
  Undeleter->AskYesNo = [this](const QString& t) { return AskYesNo(t); };
  Undeleter->FolderPicker = [this](const QString& t, const QString& p) { return PickFolder(t, p); };
  Undeleter->ProgressBar = &progress_;
  // Progress that arrives after the page closed, or while the app is closing, is dropped, since
  // the bar may be gone.
  progress_.OnChange = [this](const TUndeleterProgress& p) {
    if (!closed_ && !TPageRun::Closing())
      ShowProgressOn(ProgressBar1, p);
  };

  // Counts each row's Size as its bytes, which gives the checked total the free-space test and the
  // size label use.
  VTreeStore& s = VirtualDrawTree_Undeleter->Store();
  counts_ = std::make_unique<VTreeCounts>(
      s, VTreeCounts::TRules{{}, [](const VTreeStore& t, VNode n) {
                               return std::int64_t(t.GetNodeData<TUndeleterNodeData>(n)->Size);
                             }});
  // Check changes are tied to running_, and each change refreshes the counters and the Undelete
  // button.
  RefuseChecksWhile(s, running_, [this] { Update_Labels(); });
  VirtualDrawTree_Undeleter->OnDrawNode = [this](TVirtualDrawTree*, const TVTPaintInfo& info) { DrawCell(info); };

  LOAD_TRANSLATION_TO_FORM(AppDir + QStringLiteral("/translation"), UI_LanguageName, this);
  Label_Filter->setText(MESSAGE_UNDELETER_FILTERBOX_LABEL_ZV15);
  AdvDirectoryEdit_Filter->setPlaceholderText(MESSAGE_UNDELETER_FILTERBOX_EMPTY_NOTSTARTED_ZV15);
  // The filter stays off until a search has found rows.
  AdvDirectoryEdit_Filter->setEnabled(false);
  Button_FilterFolder->setEnabled(false);
  SetStatus(MESSAGEHTML_UNDELETER_STARTED_ZV15, 2);
  Skin_ButtonsOnPanel(ToskButton_Search->parentWidget());
  if (MainForm_Ref && MainForm_Ref->Image_SizeGrip())
    Clone_SizeGrip(ToskButton_Search->parentWidget(), MainForm_Ref->Image_SizeGrip());
  if (MainForm_Ref)
    AdvPopupMenu_Undelete->setStyleSheet(MainForm_Ref->MenuStyler_Shared());
}

// Frees the rows and the engine at once, unless a worker still runs; then the run's end frees
// them.
TForm_UNDELETE::~TForm_UNDELETE() { Detach(); }

// Builds the page from top to bottom: filter bar, tree with its progress bar, info bar, button
// bar, then a hidden drive combo, a hidden test button and the tree's popup menu.
void TForm_UNDELETE::CreateControls() {
  auto* root = new QVBoxLayout(this);
  root->setContentsMargins(0, 0, 0, 0);
  root->setSpacing(0);

  auto* filterBar = new QWidget(this);
  filterBar->setObjectName(QStringLiteral("Panel_Filter"));
  auto* fl = new QHBoxLayout(filterBar);
  fl->setContentsMargins(12, 6, 12, 6);
  Label_Filter = new QLabel(filterBar);
  Label_Filter->setObjectName(QStringLiteral("Label_Filter"));
  AdvDirectoryEdit_Filter = new QLineEdit(filterBar);
  AdvDirectoryEdit_Filter->setObjectName(QStringLiteral("AdvDirectoryEdit_Filter"));
  // clear() also fires textChanged; the search disables the edit around its clear, so that reset
  // does not run a filter pass.
  connect(AdvDirectoryEdit_Filter, &QLineEdit::textChanged, this, [this] {
    if (AdvDirectoryEdit_Filter->isEnabled())
      Apply_Filter();
  });
  Button_FilterFolder = new TToskButton2(filterBar);
  Button_FilterFolder->setObjectName(QStringLiteral("Button_FilterFolder"));
  Button_FilterFolder->SetCaption(QStringLiteral("..."));
  Button_FilterFolder->setFixedSize(32, 24);
  // An empty result, from cancelling or from a folder outside the Windows tree, leaves the filter
  // text as it was.
  Button_FilterFolder->OnClick = [this](QObject*) {
    const QString f = PickFolder(MESSAGE_UNDELETER_FILTERBOX_LABEL_ZV15, FilterDialogStart());
    if (!f.isEmpty())
      AdvDirectoryEdit_Filter->setText(f);
  };
  fl->addWidget(Label_Filter);
  fl->addWidget(AdvDirectoryEdit_Filter, 1);
  fl->addWidget(Button_FilterFolder);
  root->addWidget(filterBar);

  QVBoxLayout* ml = nullptr;
  VirtualDrawTree_Undeleter = AddListPanel(this, root, QStringLiteral("VirtualDrawTree_Undeleter"), &ml);
  QWidget* middle = ml->parentWidget();
  VirtualDrawTree_Undeleter->setProperty("Tag", 1);
  VirtualDrawTree_Undeleter->ShowCheckBoxes = true;
  VirtualDrawTree_Undeleter->ShowTreeButtons = false;
  VirtualDrawTree_Undeleter->MultiSelect = true;
  VirtualDrawTree_Undeleter->Store().DefaultNodeHeight = 22;
  VirtualDrawTree_Undeleter->Store().SetColumns({{QStringLiteral("File/Folder"), 420},
                                                 {QStringLiteral("Extension"), 90},
                                                 {QStringLiteral("Size"), 100},
                                                 {QStringLiteral("Condition"), 120}});
  VirtualDrawTree_Undeleter->Store().SetSortColumn(0);
  // The page watches the tree's resize to fit the columns and to keep the empty-state panel
  // centred.
  VirtualDrawTree_Undeleter->installEventFilter(this);
  ProgressBar1 = new QProgressBar(middle);
  ProgressBar1->setObjectName(QStringLiteral("ProgressBar1"));
  ProgressBar1->setTextVisible(false);
  ProgressBar1->setFixedHeight(14);
  ProgressBar1->hide();
  ml->addWidget(ProgressBar1);

  // A child of the tree, laid over it until the first search starts and hides it.
  Panel_NothingDoneYet = new QWidget(VirtualDrawTree_Undeleter);
  Panel_NothingDoneYet->setObjectName(QStringLiteral("Panel_NothingDoneYet"));
  auto* nl = new QVBoxLayout(Panel_NothingDoneYet);
  auto* nothingIcon = new TImage(Panel_NothingDoneYet);
  nothingIcon->setObjectName(QStringLiteral("Image_NothingDoneYet"));
  nothingIcon->setFixedSize(64, 64);
  nothingIcon->SetPicture(StripPicture(64, 73));
  HTMLabel_NothingDoneYet_ZV15 = new THTMLabel(Panel_NothingDoneYet);
  HTMLabel_NothingDoneYet_ZV15->setObjectName(QStringLiteral("HTMLabel_NothingDoneYet_ZV15"));
  HTMLabel_NothingDoneYet_ZV15->setProperty("Tag", 1);
  HTMLabel_NothingDoneYet_ZV15->setFixedHeight(60);
  nl->addWidget(nothingIcon, 0, Qt::AlignHCenter);
  nl->addWidget(HTMLabel_NothingDoneYet_ZV15);
  Panel_NothingDoneYet->resize(440, 150);

  info_.Create(this);
  info_.Panel_InfoBar->setObjectName(QStringLiteral("Panel_Status"));
  Image_InfoBar = info_.Image_InfoBar;
  HTMLabel_Status = info_.HTMLabel_Status;
  HTMLabel_Status->setFixedHeight(44);
  Label_Status_Total = info_.AddCounter("Label_Status_Total", 59);
  Label_Status_Visible = info_.AddCounter("Label_Status_Visible", 60);
  Label_Status_Selected = info_.AddCounter("Label_Status_Selected", 20);
  Label_Status_SelectedMB = info_.AddCounter("Label_Status_SelectedMB", 61);
  root->addWidget(info_.Panel_InfoBar);

  auto* bottom = new QWidget(this);
  bottom->setObjectName(QStringLiteral("Panel_Unten"));
  bottom->setFixedHeight(58);
  auto* bl = new QHBoxLayout(bottom);
  bl->setContentsMargins(12, 10, 24, 10);
  ToskButton_MainMenu = AddMainMenuButton(bottom);
  ToskButton_Options = AddOptionsButton(bottom);
  ToskButton_Search = AddToolButton(bottom, "ToskButton_Search", QStringLiteral("Search"), [this] { AdvToolBarButton_RefreshClick(); });
  ToskButton_Stop = AddToolButton(bottom, "ToskButton_Stop", QStringLiteral("Stop"), [this] { AdvToolBarButton_StopClick(); });
  ToskButton_Undelete =
      AddToolButton(bottom, "ToskButton_Undelete", QStringLiteral("Undelete"), [this] { AdvToolBarButton_UndeleteClick(); });
  ToskButton_Undelete->SetActionButton(true);
  ToskButton_Stop->setEnabled(false);
  ToskButton_Undelete->setEnabled(false);
  for (TToskButton2* b : {ToskButton_MainMenu, ToskButton_Options, ToskButton_Search, ToskButton_Stop, ToskButton_Undelete})
    b->setFixedSize(130, 36);
  bl->addWidget(ToskButton_MainMenu);
  bl->addWidget(ToskButton_Options);
  bl->addStretch(1);
  bl->addWidget(ToskButton_Search);
  bl->addWidget(ToskButton_Stop);
  bl->addWidget(ToskButton_Undelete);
  root->addWidget(bottom);

  // Holds the drive the dialog preselects, and gives the start folder for the pickers.
  DriveComboBoxEx1 = AddHiddenDriveCombo(this);
  // Never shown; the start-up check clicks it to begin a search in recycler mode.
  ButtonTest = new QPushButton(this);
  ButtonTest->setObjectName(QStringLiteral("ButtonTest"));
  ButtonTest->hide();
  connect(ButtonTest, &QPushButton::clicked, this, [this] { ButtonTestClick(); });

  AdvPopupMenu_Undelete = new QMenu(this);
  AdvPopupMenu_Undelete->setObjectName(QStringLiteral("AdvPopupMenu_Undelete"));
  PopupOnRightClick(VirtualDrawTree_Undeleter, AdvPopupMenu_Undelete, [this] { AdvPopupMenu_UndeletePopup(); });
  Create_MarkItems(AdvPopupMenu_Undelete, VirtualDrawTree_Undeleter, {20, 21, -1, -1}, [this] { Update_Labels(); });
  AdvPopupMenu_Undelete->addSeparator();
  // Refused while a run is open, even when the menu was opened before.
  PopUp_SetAsFilter = AddMenuItem(AdvPopupMenu_Undelete, "PopUp_SetAsFilter", QStringLiteral("Set as filter"), 48, [this] {
    if (!running_)
      PopUp_SetAsFilterClick();
  });
}

// Runs once: fills the drive list, centres the empty-state panel and starts the first search after
// a short delay.
void TForm_UNDELETE::onShow() {
  if (ONSHOW_DONE)
    return;
  drives_ = TForm_DriveSelect::DrivesOfTypes({2, 3});
  FillDriveCombo(DriveComboBoxEx1, drives_);
  ONSHOW_DONE = true;
  PlaceNothingDoneYet();
  QTimer::singleShot(150, this, [this] { ToskThreadTimer1Timer(); });
  QTimer::singleShot(150, this, [this] { ToskThreadTimer_ContextCheckTimer(); });
}

void TForm_UNDELETE::ToskThreadTimer1Timer() { AdvToolBarButton_RefreshClick(); }

void TForm_UNDELETE::ToskThreadTimer_ContextCheckTimer() {
  // Upper-cases the argument, so the switch is matched whatever its case.
  if (FirstArgument().toUpper() == QLatin1String("-CONTEXTUNDELETERECYCLE"))
    ButtonTest->click();
}

void TForm_UNDELETE::ButtonTestClick() {
  ButtonTest->setEnabled(false);
  // The search reads this flag only after its drive dialog returns, and clears it there. It
  // therefore reaches exactly one search, even when the call below is refused because a run is
  // already open.
  SPECIAL_RECYCLER_MODE = true;
  AdvToolBarButton_RefreshClick();
}

void TForm_UNDELETE::Copy_DisplayFlags() {
  // Copied before every search and restore, so a change in the options form counts from the next
  // run on; zero-byte files are hidden when that form is missing.
  Undeleter->FLAG_DontShowZeroBytes = OptionOn(&TForm_Options::CheckBox_Undeleter_DontShowZeroBytes, true);
  Undeleter->FLAG_DontShowLost = OptionOn(&TForm_Options::CheckBox_Undeleter_DontShowLost, false);
  Undeleter->FLAG_DontShowIcon = OptionOn(&TForm_Options::CheckBox_Undeleter_DontShowIcon, false);
  Undeleter->FLAG_IgnoreFolderStructures = OptionOn(&TForm_Options::CheckBox_Undeleter_IgnoreFolderStructures, false);
}

// Leaves the Undelete button to Update_Labels, which enables it only for checked rows and no open
// run.
void TForm_UNDELETE::SetIdleButtons() {
  ToskButton_Stop->setEnabled(false);
  ToskButton_Search->setEnabled(true);
  DriveComboBoxEx1->setEnabled(true);
  ProgressBar1->hide();
  Update_Labels();
}

void TForm_UNDELETE::AdvToolBarButton_RefreshClick() {
  // A second click while the dialog or a run is open does nothing.
  if (running_ || closed_)
    return;
  TPageRun run(this);
  const TRunningFlag flag(running_);
  ToskButton_Search->setEnabled(false);
  ToskButton_Undelete->setEnabled(false);
  TForm_DriveSelect dialog(this, drives_, DriveComboBoxEx1->currentIndex());
  // Succeeds only when the dialog was accepted and a drive was chosen; a null drive counts as
  // cancel.
  const bool ok = RunDriveDialog(dialog) && !dialog.Drive().isNull();
  // The dialog runs its own loop, so the page may have closed meanwhile; then no widget is
  // touched.
  if (TPageRun::Closing() || closed_)
    return;
  if (!ok) {
    ToskButton_Search->setEnabled(true);
    Update_Labels();
    return;
  }
  const QChar drive = dialog.Drive();
  DriveComboBoxEx1->setCurrentIndex(dialog.ItemIndex());

  // Cleared so that a Stop from an earlier run does not end this one at once.
  STOP_NOW = false;
  for (QLabel* l : {Label_Status_Total, Label_Status_Visible, Label_Status_Selected, Label_Status_SelectedMB})
    l->clear();
  ToskButton_Stop->setEnabled(true);
  DriveComboBoxEx1->setEnabled(false);
  SetStatus(MESSAGEHTML_UNDELETER_SEARCHING_ZV15, 15);
  Panel_NothingDoneYet->hide();
  Copy_DisplayFlags();
  engineBoxShown_ = false;
  bool stopped = false;
  {
    const TNavigationLock lock;
    // Recycler mode scans every listed drive: with drives C and D the engine gets "CD", and the
    // flag is used up here.
    QString letters = QString(drive);
    const bool recycler = SPECIAL_RECYCLER_MODE;
    if (recycler) {
      SPECIAL_RECYCLER_MODE = false;
      letters.clear();
      for (const TDriveItem& d : drives_)
        letters += d.Letter.toUpper();
    }
    // False means the page closed during the scan: WithEngine has already freed the rows and the
    // engine.
    if (!letters.isEmpty() && !WithEngine([&] {
          Undeleter->FLAG_RECYCLERFILES_ONLY = recycler;
          Undeleter->BeginSearch();
          // A Stop pressed from here on counts.
          ProcessEventsOnMainThread();
          if (!closed_)
            stopped = Work(run, [letters](TUndeleter& e) { (void)e.ScanDrives(letters); }, true).Stopped;
          Undeleter->EndSearch();
          Undeleter->FLAG_RECYCLERFILES_ONLY = false;
        }))
      return;  // closed meanwhile: the rows and the engine are gone
    // Reset after the run, so the next search or restore starts unstopped.
    STOP_NOW = false;
    if (TPageRun::Closing() || closed_)
      return;
  }
  visible_ = CountVisible();
  SetIdleButtons();
  // With rows, the filter is armed with an empty text; the disable, clear and enable order keeps
  // the clear from running a filter pass.
  if (VirtualDrawTree_Undeleter->Store().TotalCount() > 0) {
    SetStatus(MESSAGEHTML_UNDELETER_SELECTFILES_ZV15, 2);
    AdvDirectoryEdit_Filter->setPlaceholderText(MESSAGE_UNDELETER_FILTERBOX_EMPTY_STARTED_ZV15);
    AdvDirectoryEdit_Filter->setEnabled(false);
    AdvDirectoryEdit_Filter->clear();
    AdvDirectoryEdit_Filter->setEnabled(true);
    Button_FilterFolder->setEnabled(true);
  } else {
    SetStatus(MESSAGEHTML_UNDELETER_STARTED_ZV15, 2);
    // The engine said already why the drive gave nothing; a stopped search found nothing yet.
    if (!engineBoxShown_ && !stopped)
      ShowBox(MESSAGE_UNDELETER_NOTHINGFOUND, TUndeleterBox::Question);
  }
}

void TForm_UNDELETE::AdvToolBarButton_StopClick() { StopToolRun(ToskButton_Stop); }

// A stop from outside the page acts only while a run is open.
void TForm_UNDELETE::pressStop() {
  if (running_)
    AdvToolBarButton_StopClick();
}

// Returns the folder itself when it is not in "X:..." form or X is no drive of the machine, for
// example a share path; an empty result means it lies on a drive.
QString TForm_UNDELETE::TargetOutsideDrives(const QString& folder) const {
  if (folder.size() < 3 || folder.at(1) != QLatin1Char(':') || !win::Machine().drive(folder.at(0).toUpper()))
    return folder;
  return {};
}

// The climb is capped at 256 levels. A symbolic link found at the nearest existing level counts as
// not writable, since lstat does not follow it.
bool TForm_UNDELETE::TargetWritable(const QString& folder) {
  // The nearest folder that exists decides: the restore makes the missing ones below it.
  QString host = win::HostPathOf(folder);
  for (int depth = 0; depth < 256 && !host.isEmpty(); ++depth) {
    struct stat st{};
    if (::lstat(QFile::encodeName(host).constData(), &st) == 0)
      return S_ISDIR(st.st_mode) && ::access(QFile::encodeName(host).constData(), W_OK) == 0;
    const qsizetype cut = host.lastIndexOf(QLatin1Char('/'));
    // Stops at the root or when no separator is left, and then the target counts as not writable.
    if (cut <= 0)
      break;
    host.truncate(cut);
  }
  return false;
}

bool TForm_UNDELETE::SameVolume(const QString& folder) const {
  // A target on a mount of a searched volume is the same drive whatever its letter: the
  // volume's block device, or the drive's root when it is a mount point of its own.
  struct stat target{};
  // A target that cannot be stat'ed counts as another volume.
  if (::stat(QFile::encodeName(win::HostPathOf(folder)).constData(), &target) != 0)
    return false;
  for (const QChar letter : Undeleter->GetDrivesUndeleterWillUndeleteFrom()) {
    const win::DriveMapping* d = win::Machine().drive(letter);
    if (!d)
      continue;
    struct stat raw{}, root{}, above{};
    // The drive's raw image is a block device whose device number equals the device the target
    // lives on.
    if (!d->rawImage.isEmpty() && ::stat(QFile::encodeName(d->rawImage).constData(), &raw) == 0 && S_ISBLK(raw.st_mode) &&
        raw.st_rdev == target.st_dev)
      return true;
    // The drive root is a mount point when its device differs from its parent's; only then does
    // its device name the volume.
    if (::stat(QFile::encodeName(d->hostRoot).constData(), &root) == 0 &&
        ::stat(QFile::encodeName(d->hostRoot + QStringLiteral("/..")).constData(), &above) == 0 &&
        root.st_dev != above.st_dev && root.st_dev == target.st_dev)
      return true;
  }
  return false;
}

// Checks in order: something checked, a folder picked, on a drive, writable, same-drive
// confirmation, free space, encrypted rows. The first check that fails ends the click before
// anything is written.
void TForm_UNDELETE::AdvToolBarButton_UndeleteClick() {
  if (running_ || closed_)
    return;
  VTreeStore& s = VirtualDrawTree_Undeleter->Store();
  const VCounts all = counts_->All();
  if (all.Checked == 0)
    return;
  // Goes through the engine's FolderPicker hook, which is PickFolder; empty means cancelled or
  // refused.
  const QString picked = Undeleter->Ask_Folder(MESSAGE_UNDELETER_ASKFOLDER_TITLE);
  if (picked.isEmpty())
    return;
  const QString folder = NormalisedFolder(picked.trimmed());
  if (!TargetOutsideDrives(folder).isEmpty()) {
    ShowBox(FormatMessageText(MESSAGE_UNDELETER_TARGET_OUTSIDE, {folder}), TUndeleterBox::Error);
    return;
  }
  if (!TargetWritable(folder)) {
    ShowBox(FormatMessageText(MESSAGE_UNDELETER_TARGET_READONLY, {folder}), TUndeleterBox::Error);
    return;
  }
  // Restoring onto a searched drive, by letter or by volume, needs a yes.
  if (Undeleter->GetDrivesUndeleterWillUndeleteFrom().contains(folder.at(0).toUpper()) || SameVolume(folder)) {
    if (!AskYesNo(MESSAGE_UNDELETER_SURE_SAMEDRIVE))
      return;
  }
  // encryption is true only when the volume query succeeds and the flag bit 0x20000 is set; the
  // restore gets it, and encrypted rows are asked about only when it is false.
  DWORD fsFlags = 0;
  const QString root = folder.left(3);
  const bool encryption = GetVolumeInformationW(reinterpret_cast<LPCWSTR>(root.utf16()), nullptr, 0, nullptr, nullptr,
                                                &fsFlags, nullptr, 0) &&
                          (fsFlags & 0x20000u);
  std::int64_t freeBytes = 0, totalBytes = 0;
  const QChar letter = folder.at(0);
  // The engine's DriveFreeSpace hook wins over the system query when set.
  const bool known = Undeleter->DriveFreeSpace ? Undeleter->DriveFreeSpace(letter, freeBytes, totalBytes)
                                               : GetDriveFreeSpace(letter, freeBytes, totalBytes);
  // For example, 2 GB checked against 1.5 GB free gives the warning; an unknown or negative free
  // size skips the test.
  if (known && freeBytes >= 0 && freeBytes < all.CheckedBytes) {
    ShowBox(MESSAGE_UNDELETER_NOTENOUGHSPACE, TUndeleterBox::Warning);
    return;
  }
  if (!encryption) {
    // Asked once for all, with their names; the restore leaves them out and names them again.
    QStringList encrypted;
    // Walks the top-level rows only, and counts checked, non-empty rows whose record carries the
    // encrypted attribute.
    for (VNode n = s.GetFirst(); n; n = s.GetNextSibling(n)) {
      const auto* d = s.GetNodeData<TUndeleterNodeData>(n);
      if (VTreeStore::IsChecked(s.CheckState(n)) && d->Size > 0 && d->Record &&
          (d->Record->Attr & FILE_ATTRIBUTE_ENCRYPTED_RECORD))
        encrypted << d->Path;
    }
    if (!encrypted.isEmpty() && !AskYesNo(MESSAGE_UNDELETER_CANT_RESTORE_ENCRYPTEDHERE + Named(encrypted)))
      return;
  }

  TPageRun run(this);
  const TRunningFlag flag(running_);
  Copy_DisplayFlags();
  ToskButton_Search->setEnabled(false);
  ToskButton_Undelete->setEnabled(false);
  DriveComboBoxEx1->setEnabled(false);
  ToskButton_Stop->setEnabled(true);
  SetStatus(MESSAGEHTML_UNDELETER_UNDELETING_ZV15, 105);
  ProgressBar1->setValue(0);
  ProgressBar1->show();
  // Both are cleared so that the closing boxes reflect this restore alone.
  engineBoxShown_ = noSpaceShown_ = false;
  std::uint32_t restored = 0, failed = 0;
  QString skipped;
  QStringList streamsNotKept;
  {
    const TNavigationLock lock;
    const bool open = WithEngine([&] {
      ProcessEventsOnMainThread();
      // closed_ is tested again after PrepareRestore, so a close during it skips the worker.
      if (!closed_ && Undeleter->PrepareRestore(folder) && !closed_)
        (void)Work(run, [folder, encryption](TUndeleter& e) { e.RestoreRows(folder, encryption); }, false);
      // Runs even when preparation failed or the page closed, and the results are read after it in
      // every case.
      Undeleter->FinishRestore();
      restored = Undeleter->Result_Files_Restored;
      failed = Undeleter->Result_Files_Failed;
      skipped = Named(Undeleter->Result_Encrypted_Skipped);
      streamsNotKept = Undeleter->Result_Streams_NotKept;
    });
    // Counted before the close test, so files restored before a close still reach the statistics.
    Stats_Add(QStringLiteral("Files_undeleted"), restored);
    if (!open || TPageRun::Closing())
      return;
  }
  STOP_NOW = false;
  visible_ = CountVisible();
  // Cleared here rather than at the end of the scope, so Update_Labels inside SetIdleButtons can
  // enable Undelete for rows still checked.
  running_ = false;
  SetIdleButtons();
  SetStatus(s.TotalCount() > 0 ? MESSAGEHTML_UNDELETER_SELECTFILES_ZV15 : MESSAGEHTML_UNDELETER_STARTED_ZV15, 2);
  // The engine's own warning ended a restore that did not fit: it wrote nothing.
  if (noSpaceShown_)
    return;
  // Fills the placeholders in order: restored count, target folder, failed count.
  auto fill = [&](const QString& t) {
    return FormatMessageText(t, {QString::number(restored), folder.trimmed(), QString::number(failed)});
  };
  if (!streamsNotKept.isEmpty())
    skipped += QStringLiteral("\r\n\r\n") + MESSAGE_UNDELETER_STREAMS_NOTKEPT + Named(streamsNotKept);
  // For example, 5 restored and 0 failed gives the plain box; 3 and 2 the some-errors warning; 0
  // and 4 the all-errors box.
  if (failed == 0 && streamsNotKept.isEmpty())
    ShowBox(fill(MESSAGE_UNDELETER_DONE_NOERRORS), TUndeleterBox::Question);
  else if (failed == 0)
    ShowBox(fill(MESSAGE_UNDELETER_DONE_NOERRORS) + skipped, TUndeleterBox::Warning);
  else if (restored == 0)
    ShowBox(MESSAGE_UNDELETER_DONE_ALLERRORS + skipped, TUndeleterBox::Error);
  else
    ShowBox(fill(MESSAGE_UNDELETER_DONE_SOMEERRORS) + skipped, TUndeleterBox::Warning);
}

// A search hands found rows to the tree through ApplyFound; a restore hands restored nodes through
// ApplyRestored.
TWorkerOutcome TForm_UNDELETE::Work(TPageRun& run, const std::function<void(TUndeleter&)>& body, bool search) {
  TUndeleter& engine = *Undeleter;
  TPumpedWorkerHooks hooks =
      search ? HandOverHooks(engine.Found, [&engine](TUndeleterNodeData& row) { engine.ApplyFound(row); })
             : HandOverHooks(engine.Restored, [&engine](VNode n) { engine.ApplyRestored(n); });
  // Each drain first pumps the engine's progress, then hands over pending items until the
  // deadline.
  hooks.Drain = [&engine, drain = hooks.Drain](std::chrono::steady_clock::time_point deadline) {
    engine.PumpProgress();
    return drain(deadline);
  };
  return run.Work([&] { body(engine); }, hooks);
}

// working_ tells Detach that the engine is in use, so a close during steps only marks the page
// closed; the freeing happens here afterwards, and the return says so.
bool TForm_UNDELETE::WithEngine(const std::function<void()>& steps) {
  working_ = true;
  steps();
  working_ = false;
  if (!closed_)
    return true;
  FreeRowsAndEngine();  // the close came meanwhile and left this to the end
  return false;
}

// Returns empty for no paths. For 12 paths it gives "12:", the first 10 on their own lines and an
// ellipsis line.
QString TForm_UNDELETE::Named(const QStringList& paths) {
  if (paths.isEmpty())
    return {};
  constexpr int kShown = 10;
  QString out = QStringLiteral("\r\n\r\n%1:").arg(paths.size());
  for (int i = 0; i < paths.size() && i < kShown; ++i)
    out += QStringLiteral("\r\n") + paths[i];
  if (paths.size() > kShown)
    out += QStringLiteral("\r\n\u2026");
  return out;
}

// GB starts at 1000 MiB: 1,048,576,000 bytes show as "0.98 GB", 5,242,880 as "5.00 MB" and 512 as
// "0.5 KB", in the person's locale.
QString TForm_UNDELETE::CheckedSizeText(std::int64_t bytes, const QLocale& locale) {
  if (bytes >= 1048576000)
    return locale.toString(double(bytes) / 1073741824.0, 'f', 2) + QStringLiteral(" GB");
  if (bytes >= 1048576)
    return locale.toString(double(bytes) / 1048576.0, 'f', 2) + QStringLiteral(" MB");
  return locale.toString(double(bytes) / 1024.0, 'f', 1) + QStringLiteral(" KB");
}

void TForm_UNDELETE::Update_Labels() {
  // Skipped after a close or once the counts were freed, since the tree's rows may be gone.
  if (closed_ || !counts_)
    return;
  const VCounts all = counts_->All();
  const QLocale locale;
  Label_Status_Total->setText(locale.toString(qulonglong(all.Total)));
  Label_Status_Visible->setText(locale.toString(visible_));
  Label_Status_Selected->setText(locale.toString(qulonglong(all.Checked)));
  Label_Status_SelectedMB->setText(CheckedSizeText(all.CheckedBytes, locale));
  ToskButton_Undelete->setEnabled(all.Checked > 0 && !running_);
}

// Counts the top-level rows only, which is all a search adds to the tree.
int TForm_UNDELETE::CountVisible() const {
  const VTreeStore& s = VirtualDrawTree_Undeleter->Store();
  int n = 0;
  for (VNode v = s.GetFirst(); v; v = s.GetNextSibling(v))
    n += s.IsVisible(v) ? 1 : 0;
  return n;
}

// Shows the rows whose path holds the text, whatever its case; an empty text shows all rows. With
// no rows only the labels refresh.
void TForm_UNDELETE::Apply_Filter() {
  VTreeStore& s = VirtualDrawTree_Undeleter->Store();
  if (s.TotalCount() > 0) {
    const QString filter = AdvDirectoryEdit_Filter->text().toUpper();
    int visible = 0;
    {
      // Keeps the visibility changes in one tree update.
      const VTreeUpdate update(s);
      for (VNode n = s.GetFirst(); n; n = s.GetNextSibling(n)) {
        const bool show = filter.isEmpty() || s.GetNodeData<TUndeleterNodeData>(n)->Path.toUpper().contains(filter);
        s.SetVisible(n, show);
        visible += show ? 1 : 0;
      }
    }
    visible_ = visible;
  }
  Update_Labels();
}

// Text that does not begin with "X:\", such as "temp" or "C:", starts the picker at the combo
// drive's root; "C:\Temp" is kept.
QString TForm_UNDELETE::FilterDialogStart() const {
  const QString t = AdvDirectoryEdit_Filter->text();
  if (t.size() <= 2 || t.mid(1, 2) != QLatin1String(":\\"))
    return DriveComboBoxEx1->currentData().toString() + QStringLiteral(":\\");
  return t;
}

void TForm_UNDELETE::AdvPopupMenu_UndeletePopup() {
  const VTreeStore& s = VirtualDrawTree_Undeleter->Store();
  const int selected = s.SelectedCount();
  // The mark items depend on the selection, the visible rows and whether a run is open.
  marks_.Enable(selected, visible_, running_);
  PopUp_SetAsFilter->setEnabled(selected == 1 && !running_);
}

void TForm_UNDELETE::PopUp_SetAsFilterClick() {
  const VTreeStore& s = VirtualDrawTree_Undeleter->Store();
  const VNode n = s.GetFirstSelected();
  if (!n)
    return;
  const QString path = s.GetNodeData<TUndeleterNodeData>(n)->Path;
  // Keeps the path up to and with its last backslash: "C:\Users\a\f.txt" gives "C:\Users\a\". A
  // path without one gives an empty filter, which shows all rows.
  AdvDirectoryEdit_Filter->setText(path.left(path.lastIndexOf(QLatin1Char('\\')) + 1));
}

void TForm_UNDELETE::DrawCell(const TVTPaintInfo& info) {
  const auto* d = VirtualDrawTree_Undeleter->Store().GetNodeData<TUndeleterNodeData>(info.Node);
  if (!d)
    return;
  // Icons stay on until an engine exists with the no-icon flag set.
  const bool icons = !Undeleter || !Undeleter->FLAG_DontShowIcon;
  // Encrypted files cannot be restored here: their colour warns before the question does.
  const bool encrypted = d->Record && (d->Record->Attr & FILE_ATTRIBUTE_ENCRYPTED_RECORD);
  // A selected row in the focused tree keeps its own text colour, so the green is used only
  // elsewhere.
  const bool white = info.Selected && VirtualDrawTree_Undeleter->hasFocus();
  DrawToolCell(info, VirtualDrawTree_Undeleter, [](QFont& f) { f.setPixelSize(13); },
               [d, &info, icons, encrypted, white](QPainter& p, QRect& cell, TCellText& t) {
                 if (encrypted && !white)
                   p.setPen(QColor(0, 128, 0));
                 switch (info.Column) {
                   case 0:
                     if (icons) {
                       if (!d->Extension.isEmpty())
                         FileTypeIcon(QStringLiteral("x.") + d->Extension)
                             .paint(&p, QRect(cell.left(), cell.top() + (cell.height() - 16) / 2, 16, 16));
                       cell.setLeft(cell.left() + 20);
                     }
                     t.Text = d->Path;
                     break;
                   case 1: t.Text = d->Extension; break;
                   case 2:
                     t.Text = TUndeleter::SizeText(d->Size);
                     t.Flags = Qt::AlignVCenter | Qt::AlignRight;
                     break;
                   case 3: {
                     const QImage& picture = ConditionPicture(d->State);
                     if (!picture.isNull())
                       p.drawImage(cell.left(), cell.top() + (cell.height() - 16) / 2, picture);
                     // The text moves right even without a picture, so the condition texts line
                     // up.
                     cell.setLeft(cell.left() + 20);
                     t.Text = ConditionText(d->State);
                     break;
                   }
                   default: break;
                 }
               });
}

// Centres the empty-state panel over the tree and keeps it above the rows.
void TForm_UNDELETE::PlaceNothingDoneYet() {
  const QRect r = VirtualDrawTree_Undeleter->rect();
  Panel_NothingDoneYet->move((r.width() - Panel_NothingDoneYet->width()) / 2, (r.height() - Panel_NothingDoneYet->height()) / 2);
  Panel_NothingDoneYet->raise();
}

bool TForm_UNDELETE::eventFilter(QObject* watched, QEvent* event) {
  // The tree's own size, once the layout gave it.
  if (watched == VirtualDrawTree_Undeleter && event->type() == QEvent::Resize && !closed_) {
    FitColumnWidths(VirtualDrawTree_Undeleter, {0});
    PlaceNothingDoneYet();
  }
  return TModulePage::eventFilter(watched, event);
}

// Runs once, on close and in the destructor.
void TForm_UNDELETE::Detach() {
  if (closed_)
    return;
  closed_ = true;
  // The rows point into the engine's snapshots: they and the tree's events go first.
  ReleaseTreeEvents(VirtualDrawTree_Undeleter);
  // Dropped first, so no progress reaches the widgets after the close.
  progress_.OnChange = nullptr;
  if (working_) {
    STOP_NOW = true;  // the worker still reads the engine: the run frees both once it ended
    return;
  }
  FreeRowsAndEngine();
}

// Clears the rows inside one update before the counts and the engine are freed, since the rows
// point into the engine's data and the counts read the rows.
void TForm_UNDELETE::FreeRowsAndEngine() {
  VTreeStore& s = VirtualDrawTree_Undeleter->Store();
  {
    const VTreeUpdate update(s);
    s.Clear();
  }
  counts_.reset();
  Undeleter.reset();
}

void TForm_UNDELETE::onClose() { Detach(); }

void Register_Page_Undelete() {
  RegisterPageClass(12, QStringLiteral("TForm_UNDELETE"), [] { return new TForm_UNDELETE; });
}
