#pragma once
// The program's hover tips: a skinned borderless window with a caption and an HTML text,
// shown under a registered control after the mouse has rested on it for 600 ms.
#include <QList>
#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QRect>
#include <QSize>
#include <QString>
#include <QTimer>
#include <QWidget>

class QLabel;
class THTMLabel;
class TImage;

struct TToolTip {
  // Key: the class of the form that owns the control, and the control's name.
  QString ParentClassName;
  QString ControlName;
  QString Caption;
  QString Text;  // HTML
};

// The tip window: 360 x 130, background picture, header icon, caption and HTML text.
class TFormToolTips final : public QWidget {
  Q_OBJECT
 public:
  explicit TFormToolTips(QWidget* owner);

  TImage* Image_Background;
  TImage* Image_Header;
  QLabel* Label_InfoHover_Fixed1;
  THTMLabel* HTMLabel1;
  TImage* Image_Down;
};

class TToolTips final : public QObject {
  Q_OBJECT
 public:
  static constexpr int kShowDelayMs = 600;

  TToolTips();
  ~TToolTips() override;

  // Registers a tip and takes over the mouse-enter and mouse-leave handlers of the program's
  // buttons and images (the handlers they had are dropped). Nothing happens while the options
  // form exists with its tool-tip check box unchecked.
  void AddToList(QWidget* control, const QString& caption, const QString& text);
  // The handlers put on registered controls; the main window also calls the leave handler
  // (with no sender) to hide a tip before it changes the page.
  void OnCustomOnMouseEnter(QObject* sender);
  void OnCustomOnMouseLeave(QObject* sender);

  const QList<TToolTip>& Items() const { return list_; }
  // The tip window, created on the first hover of a registered control.
  TFormToolTips* Window() const { return window_.data(); }
  bool Pending() const { return pending_.isActive(); }

  // The window that owns the tip window and whose bottom edge the tips keep above; without
  // one, the hovered control's own window.
  QWidget* MainWindow = nullptr;

 private:
  void ShowPending();

  QList<TToolTip> list_;
  QPointer<TFormToolTips> window_;
  QTimer pending_;
};

extern TToolTips* ToolTips_Instance;
// Creates ToolTips_Instance once; it lives until the process ends.
TToolTips* ToolTips_CreateInstance();

// The key's class name for a control: its nearest enclosing product form (class TForm...),
// else its window. Same-named controls on different forms keep their own texts.
QString ToolTipOwnerClassName(const QWidget* control);

// Where the tip window goes: centred below the control, 4 px down; above it (4 px up) when
// its bottom + 4 would pass the main window's bottom.
QPoint PlaceToolTip(const QRect& controlOnScreen, const QSize& tip, int mainWindowBottom);
