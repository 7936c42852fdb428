#include "frame/lib/ui/FormAbout.h"

#include "frame/lib/InetLibrary.h"
#include "frame/lib/PageReport.h"
#include "frame/lib/global.h"
#include "frame/lib/nLang3.h"
#include "frame/lib/ui/ToskUnicodeSTButton.h"
#include "platform/ui/htmlabel.h"
#include "platform/ui/timage.h"
#include "platform/model/vcl_events.h"
#include "platform/win/debugout.h"

#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QPushButton>

namespace {

std::function<void(const QString&, const QString&, const QString&)>& LinkOpener() {
  static std::function<void(const QString&, const QString&, const QString&)> opener;
  return opener;
}

// The background: a dark band with the product's name above a white area for the credits.
QImage AboutBackground() {
  QImage img(417, 372, QImage::Format_ARGB32);
  img.fill(Qt::white);
  QPainter p(&img);
  QLinearGradient band(0, 0, 417, 92);
  band.setColorAt(0, QColor(16, 42, 84));
  band.setColorAt(1, QColor(28, 96, 160));
  p.fillRect(0, 0, 417, 92, band);
  p.setPen(Qt::white);
  QFont title(QStringLiteral("Tahoma"));
  title.setPixelSize(26);
  title.setBold(true);
  p.setFont(title);
  p.drawText(QRect(20, 14, 380, 40), Qt::AlignLeft | Qt::AlignVCenter, ProductTitle);
  p.setPen(QColor(224, 224, 224));
  p.drawLine(20, 296, 397, 296);
  return img;
}

}  // namespace

TForm_About::TForm_About(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowStaysOnTopHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowCloseButtonHint) {
  setObjectName(QStringLiteral("Form_About"));
  setFixedSize(417, 372);
  QPalette pal = palette();
  pal.setColor(QPalette::Window, Qt::white);
  setPalette(pal);
  setAutoFillBackground(true);
  QFont f(QStringLiteral("Tahoma"));
  f.setPixelSize(11);
  setFont(f);
  OpenLinkTarget = LinkOpener();
  if (!OpenLinkTarget)
    OpenLinkTarget = [](const QString& target, const QString&, const QString&) { Inet_OpenLinkTarget(target); };

  Image2 = new TImage(this);
  Image2->setObjectName(QStringLiteral("Image2"));
  Image2->setGeometry(0, 0, 417, 372);
  Image2->SetPicture(AboutBackground());

  Label_Version = new QLabel(QStringLiteral("Version:"), this);
  Label_Version->setObjectName(QStringLiteral("Label_Version"));
  Label_Version->setGeometry(301, 60, 108, 16);
  Label_Version->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  QFont vf(QStringLiteral("Tahoma"));
  vf.setPixelSize(12);
  Label_Version->setFont(vf);
  Label_Version->setStyleSheet(QStringLiteral("color: white; background: transparent;"));

  HTMLabel1 = new THTMLabel(this);
  HTMLabel1->setObjectName(QStringLiteral("HTMLabel1"));
  HTMLabel1->setGeometry(20, 100, 373, 157);
  HTMLabel1->SetLineSpacing(2);
  HTMLabel1->SetHTMLText(QStringLiteral(
                             "<b>%1</b><br>Finds and removes the traces that web browsers and Windows keep.<br><br>"
                             "Built with Qt, SQLite, hivex, libgsf, nlohmann/json and the libyal "
                             "format libraries (libevtx, liblnk, libfwsi, libfwnt, libfsntfs, libbfio).<br>"
                             "Texts are set in Open Sans.")
                             .arg(HtmlEscape(ProductTitle)));

  auto link = [this](const QString& name, const QString& caption, int y) {
    auto* b = new TToskUnicodeSTButton(this);
    b->setObjectName(name);
    QFont lf(QStringLiteral("Tahoma"));
    lf.setPixelSize(12);
    b->setFont(lf);
    b->FontColor = 0x800000;   // navy (0x00BBGGRR)
    b->FontHOT = lf;
    b->FontHOT.setUnderline(true);
    b->FontHOTColor = 0x800000;
    b->SetAutoWidth(true);
    b->SetCaption(caption);
    b->move(20, y);
    b->resize(b->width(), 18);
    return b;
  };
  ToskUnicodeSTButton_EULA = link(QStringLiteral("ToskUnicodeSTButton_EULA"), QStringLiteral("EULA"), 312);
  ToskUnicodeSTButton_Privacy =
      link(QStringLiteral("ToskUnicodeSTButton_Privacy"), QStringLiteral("Privacy Policy"), 334);
  ToskUnicodeSTButton_EULA->OnClick = [this](QObject*) { ToskUnicodeSTButton_EULAClick(); };
  ToskUnicodeSTButton_Privacy->OnClick = [this](QObject*) { ToskUnicodeSTButton_PrivacyClick(); };

  Button_Ok = new QPushButton(QStringLiteral("Ok"), this);
  Button_Ok->setObjectName(QStringLiteral("Button_Ok"));
  Button_Ok->setGeometry(309, 324, 88, 28);
  Button_Ok->setDefault(true);
  connect(Button_Ok, &QPushButton::clicked, this, [this] { Button_OkClick(); });

  // Creation handler: the design caption plus the version.
  Label_Version->setText(Label_Version->text() + QLatin1Char(' ') + kProgramVersion);
}

TForm_About::~TForm_About() = default;

void TForm_About::Button_OkClick() {
  accept();
}

void TForm_About::ToskUnicodeSTButton_EULAClick() {
  OpenTarget(QStringLiteral("eula"));
}

void TForm_About::ToskUnicodeSTButton_PrivacyClick() {
  OpenTarget(QStringLiteral("privacypolicy"));
}

void TForm_About::OpenTarget(const QString& target) {
  if (!OpenLinkTarget) {
    win::DebugLine(QStringLiteral("**About: no link service for ") + target);
    return;
  }
  OpenLinkTarget(target, kProgramVersion, LCIDToLanguageTag(UI_LCID));
}

QString About_Caption(const QString& menuCaption) {
  QString c = menuCaption;
  return c.remove(QLatin1Char('&'));
}

void Set_About_LinkOpener(std::function<void(const QString&, const QString&, const QString&)> opener) {
  LinkOpener() = std::move(opener);
}

void Show_About(QWidget* parent, const QString& menuCaption) {
  TForm_About box(parent);
  box.setWindowTitle(About_Caption(menuCaption));
  box.exec();
}
