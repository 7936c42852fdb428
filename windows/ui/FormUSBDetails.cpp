#include "windows/ui/FormUSBDetails.h"

#include "frame/lib/DateTime.h"
#include "frame/lib/ProjectMessages.h"
#include "frame/lib/global.h"
#include "frame/lib/stripeskins.h"
#include "frame/lib/tosk_apptools2.h"
#include "frame/lib/ui/PageHost.h"
#include "frame/lib/ui/ToskButton2.h"
#include "frame/lib/ui/global_GUI.h"
#include "platform/ui/timage.h"

#include <QFile>
#include <QGridLayout>
#include <QLabel>
#include <QLocale>
#include <QMouseEvent>
#include <QWindow>

QString USBTimeText(const QDateTime& utc) {
  return utc.isValid() ? DateTimeText(utc.toLocalTime()) : QString();
}

QString USBTimeWithSource(const QDateTime& utc, TUSBTimeSource source) {
  if (!utc.isValid())
    return QStringLiteral("-");
  const QString text = USBTimeText(utc);
  return source == TUSBTimeSource::KeyTime ? text + QStringLiteral(" (") + MESSAGE_USB_TIME_FROM_KEY + QLatin1Char(')') : text;
}

TForm_USBDetails::TForm_USBDetails(const TUSBDevice& d, QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("Form_USBDetails"));
  setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
  setFixedSize(640, 440);
  Image_Background = new TImage(this);
  Image_Background->setObjectName(QStringLiteral("Image_Background"));
  Image_Background->setGeometry(0, 0, 640, 440);
  QImage bg(SkinFolder + QStringLiteral("/dialog_bg.bmp"));
  if (bg.isNull())
    bg = QImage(SkinFolder + QStringLiteral("/dialog_bg.png"));
  if (!bg.isNull())
    Image_Background->SetPicture(bg);
  else
    Image_Background->setStyleSheet(QStringLiteral("background: white; border: 1px solid #9a9a9a;"));
  Image_Background->installEventFilter(this);
  Image1 = new TImage(this);
  Image1->setObjectName(QStringLiteral("Image1"));
  Image1->setGeometry(24, 76, 64, 64);
  QImage icon;
  if (StripeSkinner_Instance)
    StripeSkinner_Instance->CopyToPicture(64, icon, 129, false, 1.0f);
  Image1->SetPicture(icon);
  Label_Top = new QLabel(this);
  Label_Top->setObjectName(QStringLiteral("Label_Top"));
  Label_Top->setGeometry(104, 10, 512, 36);
  Label_Top->setText(QStringLiteral("USB device"));
  Label_Top->setProperty("Tag", 1);
  QFont top = Label_Top->font();
  top.setPixelSize(21);
  Label_Top->setFont(top);
  if (const QColor title = Skin_DialogTitleColor(); title.isValid())
    Label_Top->setStyleSheet(QStringLiteral("color: %1;").arg(title.name()));
  Label_Top->installEventFilter(this);

  auto* grid = new QWidget(this);
  grid->setGeometry(104, 72, 512, 300);
  auto* layout = new QGridLayout(grid);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setVerticalSpacing(3);
  layout->setColumnStretch(1, 1);
  int row = 0;
  auto line = [&](const char* captionName, const QString& caption, const char* valueName, const QString& value) {
    auto* c = new QLabel(caption, grid);
    c->setObjectName(QLatin1String(captionName));
    c->setProperty("Tag", 1);
    auto* v = new QLabel(value, grid);
    v->setObjectName(QLatin1String(valueName));
    v->setTextInteractionFlags(Qt::TextSelectableByMouse);
    v->setTextFormat(Qt::PlainText);
    v->setWordWrap(true);
    layout->addWidget(c, row, 0, Qt::AlignTop);
    layout->addWidget(v, row, 1, Qt::AlignTop);
    ++row;
    return v;
  };
  auto orDash = [](const QString& s) { return s.isEmpty() ? QStringLiteral("-") : s; };
  Label_Name = line("Label_Caption_Name", QStringLiteral("Name:"), "Label_Name", d.Name);
  Label_First = line("Label_Caption_First", QStringLiteral("First seen:"), "Label_First", USBTimeWithSource(d.FirstSeen, d.FirstSource));
  Label_Last = line("Label_Caption_Last", QStringLiteral("Last seen:"), "Label_Last", USBTimeWithSource(d.LastSeen, d.LastSource));
  Label_Vendor = line("Label_Caption_Vendor", QStringLiteral("Vendor:"), "Label_Vendor", orDash(d.Vendor));
  Label_VID = line("Label_Caption_VID", QStringLiteral("VID:"), "Label_VID", orDash(d.VID));
  Label_PID = line("Label_Caption_PID", QStringLiteral("PID:"), "Label_PID", orDash(d.PID));
  Label_Port = line("Label_Caption_Port", QStringLiteral("Port:"), "Label_Port", orDash(d.Port));
  Label_BASECLASS = line("Label_Caption_BASECLASS", QStringLiteral("Base class:"), "Label_BASECLASS", QString::number(d.Codes.Class));
  Label_SUBCLASS = line("Label_Caption_SUBCLASS", QStringLiteral("Subclass:"), "Label_SUBCLASS", QString::number(d.Codes.SubClass));
  Label_PROTOCOL = line("Label_Caption_PROTOCOL", QStringLiteral("Protocol:"), "Label_PROTOCOL", QString::number(d.Codes.Protocol));
  Label_SN = line("Label_Caption_SN", QStringLiteral("SN:"), "Label_SN", orDash(d.Serial));
  Label_ID = line("Label_Caption_ID", QStringLiteral("ID:"), "Label_ID", d.DeviceID);
  Label_Drive = line("Label_Caption_Drive", QStringLiteral("Drive letter:"), "Label_Drive", orDash(d.DriveLetter));
  Label_Volume = line("Label_Caption_Volume", QStringLiteral("Volume name:"), "Label_Volume", orDash(d.VolumeName));
  Label_Users = line("Label_Caption_Users", QStringLiteral("Used by:"), "Label_Users", orDash(d.Users.join(QStringLiteral(", "))));

  Button_Ok = new TToskButton2(this);
  Button_Ok->setObjectName(QStringLiteral("Button_Ok"));
  Button_Ok->SetCaption(MESSAGE_OK);
  Button_Ok->setGeometry(640 - 24 - 120, 440 - 24 - 36, 120, 36);
  Skin_StartpageButton(Button_Ok);
  Button_Ok->OnClick = [this](QObject*) { accept(); };
  LOAD_TRANSLATION_TO_FORM(AppDir + QStringLiteral("\\translation"), UI_LanguageName, this);
  Button_Ok->SetCaption(MESSAGE_OK);
  if (QWidget* panel = MainForm_Ref ? MainForm_Ref->Panel1() : nullptr) {
    const QPoint c = panel->mapToGlobal(panel->rect().center());
    move(c.x() - width() / 2, c.y() - height() / 2);
  }
}

void TForm_USBDetails::mousePressEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton && windowHandle())
    windowHandle()->startSystemMove();
  QDialog::mousePressEvent(event);
}

bool TForm_USBDetails::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::MouseButtonPress && static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton && windowHandle()) {
    windowHandle()->startSystemMove();
    return true;
  }
  return QDialog::eventFilter(watched, event);
}
