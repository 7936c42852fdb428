#pragma once
// The main window. Still a plain window; the frame's own issue gives it its content.
#include "platform/win/wintypes.h"

#include "frame/lib/RunFlags.h"

#include <QMainWindow>

class TForm_ZV7 : public QMainWindow {
  Q_OBJECT
 public:
  explicit TForm_ZV7(QWidget* parent = nullptr);
  ~TForm_ZV7() override;
  HWND Handle() const { return handle_; }

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  HWND handle_ = nullptr;
};

extern TForm_ZV7* Form_ZV7;
