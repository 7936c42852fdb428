#pragma once
// What the product's three self-drawn buttons share: caption, glyph, image-list image, the
// replaceable handlers and the mouse-inside flag. They are graphic controls: no keyboard focus,
// no background of their own.
#include "frame/lib/tosk_INI.h"
#include "platform/model/vcl_events.h"

#include <QImage>
#include <QWidget>

class TPngImageList;

class TToskButtonBase : public QWidget {
  Q_OBJECT
  Q_PROPERTY(QString Caption READ Caption WRITE SetCaption)
 public:
  explicit TToskButtonBase(QWidget* parent = nullptr);

  const QString& Caption() const { return caption_; }
  virtual void SetCaption(const QString& text);
  // The glyph always exists; an empty one is a null image of width 0.
  const QImage& Glyph() const { return glyph_; }
  void SetGlyph(const QImage& glyph);
  TPngImageList* ImageList() const { return imageList_; }
  void SetImageList(TPngImageList* list) { imageList_ = list; }
  int ImageIndex() const { return imageIndex_; }
  void SetImageIndex(int index) { imageIndex_ = index; }

  bool MouseInside() const { return inside_; }

  // Programmatic press: runs OnClick with the button as sender.
  void Click();

  TNotifyEvent OnClick;
  TNotifyEvent OnMouseEnter;
  TNotifyEvent OnMouseLeave;
  TMouseEvent OnMouseUp;

 protected:
  // The image-list picture that ImageIndex names; a null image when there is none.
  QImage ListImage() const;
  // Recomputes the width of an auto-width button; called whenever what it depends on changes,
  // never while painting.
  virtual void UpdateAutoWidth() {}

  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void changeEvent(QEvent* event) override;

  QString caption_;
  QImage glyph_;

 private:
  TPngImageList* imageList_ = nullptr;
  int imageIndex_ = -1;
  bool inside_ = false;
  bool pressed_ = false;
};

// Runs a copy of a handler (a handler may replace itself or free its button).
inline void RunHandler(const TNotifyEvent& handler, QObject* sender) {
  if (handler) {
    const TNotifyEvent run = handler;
    run(sender);
  }
}
