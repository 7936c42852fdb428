/*
 * Builds and runs the modal drive picker. DrivesOfTypes collects the machine's drives whose
 * Windows drive type is in the requested set and sorts them by letter. The constructor fills the
 * combo box from that list and preselects entry `current`, clamped into range. Drive then reads
 * the chosen letter back from the same stored list through the combo index. OK sets the public OK
 * flag and accepts only when a letter is chosen; Abort clears the flag and rejects. showEvent
 * recentres the dialog each time it is shown, and paintEvent draws the skin background, or plain
 * white, beneath the controls.
 */
#include "frame/lib/ui/FormDriveSelect.h"

#include "frame/lib/ProjectMessages.h"
#include "frame/lib/global.h"
#include "frame/lib/stripeskins.h"
#include "frame/lib/tosk_apptools2.h"
#include "frame/lib/ui/PageHost.h"
#include "frame/lib/ui/ToskButton2.h"
#include "frame/lib/ui/global_GUI.h"
#include "platform/ui/htmlabel.h"
#include "platform/ui/timage.h"
#include "platform/win/machine.h"
#include "platform/win/volume.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

#include <algorithm>

QString TDriveItem::Text() const {
  QString t = QString(Letter) + QStringLiteral(":\\");
  if (!Label.isEmpty())
    t += QStringLiteral("  [") + Label + QStringLiteral("]");
  return t;
}

QList<TDriveItem> TForm_DriveSelect::DrivesOfTypes(const QSet<unsigned>& types) {
  QList<TDriveItem> out;
  for (const win::DriveMapping& d : win::Machine().drives) {
    const QString root = QString(d.letter) + QStringLiteral(":\\");
    // The filter uses the type the system reports for the root path, not the mapping's own type
    // text, so `types` must hold GetDriveType numbers.
    const unsigned type = GetDriveTypeW(reinterpret_cast<LPCWSTR>(root.utf16()));
    // The letter is stored upper case, Type falls back to "fixed" when the mapping names none, and
    // RawVolume is true whenever a raw image is recorded for the drive.
    if (types.contains(type))
      out.append({d.letter.toUpper(), d.label, d.type.isEmpty() ? QStringLiteral("fixed") : d.type, !d.rawImage.isEmpty()});
  }
  // The machine lists the system drive first; a person looks for a letter in letter order.
  std::stable_sort(out.begin(), out.end(), [](const TDriveItem& a, const TDriveItem& b) { return a.Letter < b.Letter; });
  return out;
}

TForm_DriveSelect::TForm_DriveSelect(QWidget* parent, const QList<TDriveItem>& items, int current)
    : QDialog(parent), items_(items) {
  setObjectName(QStringLiteral("Form_DriveSelect"));
  // The dialog stays on top and is modal; an empty title message falls back to ProductTitle so the
  // title bar is never blank.
  setWindowFlags(windowFlags() | Qt::WindowStaysOnTopHint);
  setWindowTitle(MESSAGE_DRIVESELECT_TITLE.isEmpty() ? ProductTitle : MESSAGE_DRIVESELECT_TITLE);
  setModal(true);
  setFixedSize(440, 200);

  auto* root = new QVBoxLayout(this);
  root->setContentsMargins(16, 16, 16, 12);
  auto* top = new QHBoxLayout;
  Image1 = new TImage(this);
  Image1->setObjectName(QStringLiteral("Image1"));
  Image1->setFixedSize(64, 64);
  if (StripeSkinner_Instance) {
    QImage icon;
    StripeSkinner_Instance->CopyToPicture(64, icon, 47, false, 1.0f);
    Image1->SetPicture(icon);
  }
  auto* right = new QVBoxLayout;
  HTMLabel_SelectDrive = new THTMLabel(this);
  HTMLabel_SelectDrive->setObjectName(QStringLiteral("HTMLabel_SelectDrive"));
  HTMLabel_SelectDrive->setProperty("Tag", 1);
  HTMLabel_SelectDrive->SetHTMLText(QStringLiteral("Please choose the drive to search:"));
  HTMLabel_SelectDrive->setFixedHeight(44);
  Label_NoDrive = new QLabel(QStringLiteral("No drive can be searched."), this);
  Label_NoDrive->setObjectName(QStringLiteral("Label_NoDrive"));
  Label_NoDrive->setProperty("Tag", 1);
  Label_NoDrive->hide();
  DriveComboBoxEx1 = new QComboBox(this);
  DriveComboBoxEx1->setObjectName(QStringLiteral("DriveComboBoxEx1"));
  // Each entry keeps its letter as item data, but Drive reads the letter from items_ by index, so
  // the combo order must stay the order of items_.
  for (const TDriveItem& d : items_)
    DriveComboBoxEx1->addItem(d.Text(), QVariant(QString(d.Letter)));
  // Clamps the preselection: with three drives, current 5 selects index 2 and -1 selects index 0;
  // an empty list leaves index -1, which Drive turns into a null letter.
  DriveComboBoxEx1->setCurrentIndex(items_.isEmpty() ? -1 : qBound(0, current, int(items_.size()) - 1));
  right->addWidget(HTMLabel_SelectDrive);
  right->addWidget(DriveComboBoxEx1);
  top->addWidget(Image1, 0, Qt::AlignTop);
  top->addLayout(right, 1);
  root->addLayout(top);
  root->addStretch(1);

  auto* buttons = new QHBoxLayout;
  ToskButton_Abort = new TToskButton2(this);
  ToskButton_Abort->setObjectName(QStringLiteral("ToskButton_Abort"));
  ToskButton_Abort->SetCaption(MESSAGE_ABORT);
  // The captions are the message texts; the translation pass leaves them (Tag 0).
  ToskButton_Abort->setFixedSize(110, 32);
  ToskButton_Abort->OnClick = [this](QObject*) { ToskButton_AbortClick(); };
  ToskButton_Ok = new TToskButton2(this);
  ToskButton_Ok->setObjectName(QStringLiteral("ToskButton_Ok"));
  ToskButton_Ok->SetCaption(MESSAGE_OK);
  ToskButton_Ok->setFixedSize(110, 32);
  ToskButton_Ok->OnClick = [this](QObject*) { ToskButton_OkClick(); };
  buttons->addStretch(1);
  buttons->addWidget(ToskButton_Abort);
  buttons->addWidget(ToskButton_Ok);
  root->addLayout(buttons);

  // The translation is loaded before the empty-list check so that Label_NoDrive already holds its
  // translated text when it is copied into the heading.
  LOAD_TRANSLATION_TO_FORM(AppDir + QStringLiteral("/translation"), UI_LanguageName, this);
  // No usable drive: a drive-less OK would search a meaningless path.
  if (items_.isEmpty()) {
    HTMLabel_SelectDrive->SetHTMLText(Label_NoDrive->text());
    DriveComboBoxEx1->setEnabled(false);
    ToskButton_Ok->setEnabled(false);
  }
  Skin_ButtonsOnForm(this);
  // When the bitmap fails to load, background_ stays null and paintEvent fills white instead.
  background_.load(SkinFolder + QStringLiteral("/Background_Asker.bmp"));
}

TForm_DriveSelect::~TForm_DriveSelect() = default;

QChar TForm_DriveSelect::Drive() const {
  const int i = DriveComboBoxEx1->currentIndex();
  // The range check turns index -1, or any index past items_, into a null QChar, which is what the
  // OK handler tests.
  return i >= 0 && i < items_.size() ? items_.at(i).Letter : QChar();
}

int TForm_DriveSelect::ItemIndex() const { return DriveComboBoxEx1->currentIndex(); }

void TForm_DriveSelect::ToskButton_OkClick() {
  // Guards an OK with nothing selected, on top of the constructor disabling OK for an empty list.
  if (Drive().isNull())
    return;
  OK = true;
  accept();
}

void TForm_DriveSelect::ToskButton_AbortClick() {
  OK = false;
  reject();
}

void TForm_DriveSelect::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // Centres on the window that holds the main form's page panel when there is one, else on the
  // parent; with neither, the dialog stays where Qt placed it.
  QWidget* anchor = MainForm_Ref && MainForm_Ref->Panel1() ? MainForm_Ref->Panel1()->window() : parentWidget();
  if (anchor) {
    const QRect r = anchor->frameGeometry();
    move(r.center() - QPoint(width() / 2, height() / 2));
  }
}

void TForm_DriveSelect::paintEvent(QPaintEvent* event) {
  QPainter p(this);
  if (!background_.isNull())
    p.drawImage(rect(), background_);
  else
    p.fillRect(rect(), Qt::white);
  // The base class paints after the background, so nothing it draws is covered by the image.
  QDialog::paintEvent(event);
}
