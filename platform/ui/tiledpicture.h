#pragma once
// A picture repeated over the whole control (a header band from one tile).
#include <QPixmap>
#include <QWidget>

class TTiledPicture : public QWidget {
  Q_OBJECT
 public:
  explicit TTiledPicture(QWidget* parent = nullptr);
  // A null picture leaves the control empty (a missing skin file).
  void SetPicture(const QPixmap& picture);
  const QPixmap& Picture() const { return picture_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QPixmap picture_;
};
