#include "frame/PagePlaceholder.h"

#include "browsers/ui/FormIC.h"
#include "browsers/ui/FormWebSearch.h"
#include "browsers/ui/FormWebSites.h"
#include "browsers/ui/FormWebVisits.h"
#include "frame/lib/ui/global_GUI.h"

#include <QLabel>
#include <QVBoxLayout>

TForm_Placeholder::TForm_Placeholder(const QString& caption, QWidget* parent) : TModulePage(parent) {
  setObjectName(QStringLiteral("Form_Placeholder"));
  setAutoFillBackground(true);
  // The skin's page colours: the window's own text colour is black, unreadable on a dark page.
  QPalette p = palette();
  p.setColor(QPalette::Window, Skin_ReadColor(QStringLiteral("Startpage"), QStringLiteral("BackgroundColor")));
  p.setColor(QPalette::WindowText, Skin_ReadColor(QStringLiteral("Dashboards"), QStringLiteral("TextNormalColor")));
  setPalette(p);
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
  Register_Page_Websites();
  Register_Page_WebSearch();
  Register_Page_WebVisits();
}
