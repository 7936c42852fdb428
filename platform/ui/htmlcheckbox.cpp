#include "platform/ui/htmlcheckbox.h"

#include <QCheckBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>

THTMLCheckBox::THTMLCheckBox(QWidget* parent) : QWidget(parent), box_(new QCheckBox(this)), caption_(new QLabel(this)) {
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(4);
  caption_->setTextFormat(Qt::RichText);
  caption_->setTextInteractionFlags(Qt::NoTextInteraction);
  caption_->installEventFilter(this);
  row->addWidget(box_, 0, Qt::AlignTop);
  row->addWidget(caption_, 1);
  connect(box_, &QCheckBox::toggled, this, &THTMLCheckBox::toggled);
}

void THTMLCheckBox::SetHTMLText(const QString& html) { caption_->setText(html); }
QString THTMLCheckBox::HTMLText() const { return caption_->text(); }
bool THTMLCheckBox::isChecked() const { return box_->isChecked(); }
void THTMLCheckBox::setChecked(bool checked) { box_->setChecked(checked); }

bool THTMLCheckBox::eventFilter(QObject* watched, QEvent* event) {
  if (watched == caption_ && event->type() == QEvent::MouseButtonRelease && isEnabled() &&
      static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
    box_->click();
    return true;
  }
  return QWidget::eventFilter(watched, event);
}
