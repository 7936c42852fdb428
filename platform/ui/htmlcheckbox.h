#pragma once
// A check box with a rich-text caption (QCheckBox draws plain text only): the box without a
// text beside a rich-text label; a click on the caption toggles the box as a click on it does.
#include <QWidget>

class QCheckBox;
class QLabel;

class THTMLCheckBox : public QWidget {
  Q_OBJECT
 public:
  explicit THTMLCheckBox(QWidget* parent = nullptr);

  QCheckBox* Box() const { return box_; }
  QLabel* Caption() const { return caption_; }
  // Text from outside must be escaped before it joins the caption.
  void SetHTMLText(const QString& html);
  QString HTMLText() const;
  bool isChecked() const;
  void setChecked(bool checked);

 signals:
  void toggled(bool checked);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QCheckBox* box_;
  QLabel* caption_;
};
