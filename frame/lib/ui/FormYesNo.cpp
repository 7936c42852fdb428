// Stand-in bodies until the box form lands: the box closes on its buttons only.
#include "frame/lib/ui/FormYesNo.h"

#include <QCloseEvent>
#include <QKeyEvent>

TForm_YesNo::TForm_YesNo(QWidget* parent) : QDialog(parent) {}
TForm_YesNo::~TForm_YesNo() = default;
void TForm_YesNo::reject() {}
void TForm_YesNo::closeEvent(QCloseEvent* event) {
  event->ignore();
}
void TForm_YesNo::keyPressEvent(QKeyEvent* event) {
  event->ignore();
}
void TForm_YesNo::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
}
void TForm_YesNo::Press(uint32_t result) {
  RESULT = result;
  accept();
}
