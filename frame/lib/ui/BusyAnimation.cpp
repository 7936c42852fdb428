#include "frame/lib/ui/BusyAnimation.h"

#include "frame/lib/global.h"
#include "frame/lib/tosk_apptools2.h"
#include "frame/lib/ui/global_GUI.h"

#include <QLabel>
#include <QMovie>
#include <QWidget>

void TBusyAnimation::Create(QWidget* panel, QWidget* list) {
  list_ = list;
  Image_Animation = new QLabel(panel);
  Image_Animation->setObjectName(QStringLiteral("Image_Animation"));
  Image_Animation->setAlignment(Qt::AlignCenter);
  Image_Animation->hide();
  Label_Animation = new QLabel(panel);
  Label_Animation->setObjectName(QStringLiteral("Label_Animation"));
  Label_Animation->setAlignment(Qt::AlignCenter);
  QFont font = Label_Animation->font();
  font.setPixelSize(15);
  Label_Animation->setFont(font);
  Label_Animation->hide();
}

void TBusyAnimation::Show(const QString& gif, const QString& text) {
  if (!Load_Animation(Image_Animation, movie_, AppDir + QStringLiteral("\\skins\\") + gif, Image_Animation))
    Image_Animation->clear();
  Image_Animation->adjustSize();
  Label_Animation->setText(text);
  if (list_)
    list_->hide();
  Place();
  Image_Animation->show();
  Label_Animation->show();
  Image_Animation->raise();
  Label_Animation->raise();
}

void TBusyAnimation::Hide() {
  Image_Animation->hide();
  Label_Animation->hide();
  if (movie_)
    movie_->stop();
  if (list_)
    list_->show();
}

bool TBusyAnimation::Shown() const { return Image_Animation && Image_Animation->isVisibleTo(Image_Animation->parentWidget()); }

void TBusyAnimation::Place() {
  const QWidget* panel = Image_Animation->parentWidget();
  const QSize picture = Image_Animation->sizeHint().isValid() ? Image_Animation->sizeHint() : QSize(0, 0);
  Image_Animation->resize(picture);
  const int top = qMax(0, (panel->height() - picture.height() - 30) / 2);
  Image_Animation->move((panel->width() - picture.width()) / 2, top);
  Label_Animation->setGeometry(0, top + picture.height() + 8, panel->width(), Label_Animation->sizeHint().height());
}
