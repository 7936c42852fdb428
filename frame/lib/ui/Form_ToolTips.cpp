#include "frame/lib/ui/Form_ToolTips.h"

#include "frame/lib/global.h"
#include "frame/lib/stripeskins.h"
#include "frame/lib/tosk_apptools2.h"
#include "frame/lib/ui/ToskButton.h"
#include "frame/lib/ui/ToskButton2.h"
#include "platform/ui/htmlabel.h"
#include "platform/ui/timage.h"
#include "platform/win/fileapi.h"

#include <QApplication>
#include <QCheckBox>
#include <QLabel>

TToolTips* ToolTips_Instance = nullptr;

TToolTips* ToolTips_CreateInstance() {
  if (!ToolTips_Instance)
    ToolTips_Instance = new TToolTips;
  return ToolTips_Instance;
}

namespace {

// The options dialog's tool-tip switch: false only while that form exists with it unchecked.
bool ToolTipsOptionOn() {
  for (QWidget* w : QApplication::topLevelWidgets()) {
    if (w->objectName() != QLatin1String("Form_Options"))
      continue;
    if (const auto* box = w->findChild<QCheckBox*>(QStringLiteral("CheckBox_Other_Tooltips")))
      return box->isChecked();
  }
  return true;
}

QImage StripIcon24(int index) {
  QImage icon;
  if (StripeSkinner_Instance)
    StripeSkinner_Instance->CopyToPicture(24, icon, index, false, 1.0f);
  return icon;
}

QImage TipBackground() {
  const QString own = SkinFolder + QStringLiteral("\\ToolTips.bmp");
  const QString file = win::FileExists(own) ? own : AppDir + QStringLiteral("\\skins\\ToolTips.bmp");
  return QImage(win::HostPathOf(file));
}

}  // namespace

TFormToolTips::TFormToolTips(QWidget* owner)
    : QWidget(owner, Qt::ToolTip | Qt::FramelessWindowHint),
      Image_Background(new TImage(this)),
      Image_Header(new TImage(this)),
      Label_InfoHover_Fixed1(new QLabel(this)),
      HTMLabel1(new THTMLabel(this)),
      Image_Down(new TImage(this)) {
  setObjectName(QStringLiteral("FormToolTips"));
  setAttribute(Qt::WA_ShowWithoutActivating);
  setFixedSize(360, 130);
  Image_Background->setObjectName(QStringLiteral("Image_Background"));
  Image_Background->setGeometry(0, 0, 360, 130);
  Image_Background->SetStretch(true);
  Image_Header->setObjectName(QStringLiteral("Image_Header"));
  Image_Header->setGeometry(4, 52, 24, 24);
  Image_Header->SetStretch(true);
  Label_InfoHover_Fixed1->setObjectName(QStringLiteral("Label_InfoHover_Fixed1"));
  Label_InfoHover_Fixed1->setGeometry(36, 8, 316, 24);
  QFont caption(QStringLiteral("Segoe UI"));
  caption.setPixelSize(16);
  Label_InfoHover_Fixed1->setFont(caption);
  Label_InfoHover_Fixed1->setStyleSheet(QStringLiteral("color: #FFFFFF; background: transparent;"));
  Label_InfoHover_Fixed1->setTextFormat(Qt::PlainText);
  HTMLabel1->setObjectName(QStringLiteral("HTMLabel1"));
  HTMLabel1->setGeometry(36, 36, 316, 80);
  QFont text(QStringLiteral("Segoe UI"));
  text.setPixelSize(13);
  HTMLabel1->setFont(text);
  HTMLabel1->SetFontColor(Qt::white);
  HTMLabel1->SetLineSpacing(4);
  HTMLabel1->SetVAlignment(THTMLabel::TVAlignment::tvaCenter);
  Image_Down->setObjectName(QStringLiteral("Image_Down"));
  Image_Down->setGeometry(4, 100, 24, 24);
  Image_Down->hide();
}

TToolTips::TToolTips() {
  pending_.setSingleShot(true);
  pending_.setInterval(kShowDelayMs);
  connect(&pending_, &QTimer::timeout, this, &TToolTips::ShowPending);
}

TToolTips::~TToolTips() {
  pending_.stop();
  delete window_;
}

QString ToolTipOwnerClassName(const QWidget* control) {
  for (const QWidget* w = control ? control->parentWidget() : nullptr; w; w = w->parentWidget()) {
    const QString name = QString::fromLatin1(w->metaObject()->className());
    if (name.startsWith(QLatin1String("TForm")) || w->isWindow())
      return name;
  }
  return {};
}

QPoint PlaceToolTip(const QRect& controlOnScreen, const QSize& tip, int mainWindowBottom) {
  const int left = controlOnScreen.x() + controlOnScreen.width() / 2 - tip.width() / 2;
  const int controlBottom = controlOnScreen.y() + controlOnScreen.height();
  int top = controlBottom + 4;
  if (top + tip.height() + 4 > mainWindowBottom)
    top = controlBottom - controlOnScreen.height() - tip.height() - 4;
  return {left, top};
}

void TToolTips::AddToList(QWidget* control, const QString& caption, const QString& text) {
  if (!control || !ToolTipsOptionOn())
    return;
  const QString owner = ToolTipOwnerClassName(control);
  const QString name = control->objectName();
  bool known = false;
  for (const TToolTip& t : list_)
    known = known || (t.ParentClassName == owner && t.ControlName == name);
  if (!known)
    list_.append({owner, name, caption, text});

  auto enter = [this](QObject* s) { OnCustomOnMouseEnter(s); };
  auto leave = [this](QObject* s) { OnCustomOnMouseLeave(s); };
  if (auto* b = dynamic_cast<TToskButton*>(control)) {
    b->OnMouseEnter = enter;
    b->OnMouseLeave = leave;
  } else if (auto* b2 = dynamic_cast<TToskButton2*>(control)) {
    b2->OnMouseEnter = enter;
    b2->OnMouseLeave = leave;
  } else if (auto* image = dynamic_cast<TImage*>(control)) {  // also the three-state image
    image->OnMouseEnter = enter;
    image->OnMouseLeave = leave;
  }
}

void TToolTips::OnCustomOnMouseEnter(QObject* sender) {
  auto* control = qobject_cast<QWidget*>(sender);
  if (list_.isEmpty() || !control)
    return;
  const QString owner = ToolTipOwnerClassName(control);
  const QString name = control->objectName();
  const TToolTip* tip = nullptr;
  for (const TToolTip& t : list_) {
    if (t.ParentClassName == owner && t.ControlName == name) {
      tip = &t;
      break;
    }
  }
  if (!tip)
    return;

  QWidget* main = MainWindow ? MainWindow : control->window();
  if (!window_) {
    window_ = new TFormToolTips(MainWindow);
    window_->Image_Header->SetPicture(StripIcon24(25));
    window_->Image_Down->SetPicture(StripIcon24(13));
    window_->Image_Background->SetPicture(TipBackground());
  }
  const QRect onScreen(control->mapToGlobal(QPoint(0, 0)), control->size());
  const int mainBottom = main->mapToGlobal(QPoint(main->width(), main->height())).y();
  window_->move(PlaceToolTip(onScreen, window_->size(), mainBottom));
  window_->Label_InfoHover_Fixed1->setText(tip->Caption);
  window_->HTMLabel1->SetHTMLText(tip->Text);
  // One pending show at a time: a new hover restarts the wait with its own texts.
  pending_.start();
}

void TToolTips::OnCustomOnMouseLeave(QObject*) {
  if (!window_)
    return;
  pending_.stop();
  if (window_->isVisible())
    window_->hide();
}

void TToolTips::ShowPending() {
  if (window_)
    window_->show();
}
