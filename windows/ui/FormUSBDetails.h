#pragma once
// What is known of one USB device: name, first and last seen (saying where a time came from),
// vendor, ids, port, codes, serial, instance path and, for storage, drive letter, volume name
// and the accounts that used it. Borderless, dragged by its background.
#include "windows/nogui_USB.h"

#include <QDialog>

class QLabel;
class TImage;
class TToskButton2;

// The system's date-time text of a UTC time; empty when unknown.
QString USBTimeText(const QDateTime& utc);
// The same with the source's note when only a key's write time stands in.
QString USBTimeWithSource(const QDateTime& utc, TUSBTimeSource source);

class TForm_USBDetails : public QDialog {
  Q_OBJECT
 public:
  explicit TForm_USBDetails(const TUSBDevice& device, QWidget* parent = nullptr);
  Q_DISABLE_COPY_MOVE(TForm_USBDetails)

  TImage* Image_Background = nullptr;
  TImage* Image1 = nullptr;
  QLabel* Label_Top = nullptr;
  QLabel* Label_Name = nullptr;
  QLabel* Label_First = nullptr;
  QLabel* Label_Last = nullptr;
  QLabel* Label_Vendor = nullptr;
  QLabel* Label_VID = nullptr;
  QLabel* Label_PID = nullptr;
  QLabel* Label_Port = nullptr;
  QLabel* Label_BASECLASS = nullptr;
  QLabel* Label_SUBCLASS = nullptr;
  QLabel* Label_PROTOCOL = nullptr;
  QLabel* Label_SN = nullptr;
  QLabel* Label_ID = nullptr;
  QLabel* Label_Drive = nullptr;
  QLabel* Label_Volume = nullptr;
  QLabel* Label_Users = nullptr;
  TToskButton2* Button_Ok = nullptr;

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
};
