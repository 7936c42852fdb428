#include "frame/PagePlaceholder.h"

#include "browsers/ui/FormIC.h"

#include <QLabel>
#include <QVBoxLayout>

TForm_Placeholder::TForm_Placeholder(const QString& caption, QWidget* parent) : TModulePage(parent) {
  setObjectName(QStringLiteral("Form_Placeholder"));
  setAutoFillBackground(true);
  auto* layout = new QVBoxLayout(this);
  label_ = new QLabel(caption, this);
  label_->setObjectName(QStringLiteral("Label_Placeholder"));
  label_->setAlignment(Qt::AlignCenter);
  QFont font = label_->font();
  font.setPixelSize(22);
  label_->setFont(font);
  layout->addWidget(label_);
}

QString TForm_Placeholder::Caption() const { return label_->text(); }

void RegisterAllPages() {
  // Pages register here as they are built: RegisterPageClass(number, "TForm_...", creator).
  Register_Page_IC();
}
