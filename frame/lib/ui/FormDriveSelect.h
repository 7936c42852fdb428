#pragma once
// The drive dialog of the pages that search a drive (deleted files, data streams): a list of
// the Windows system's drives of the wanted types, OK and Cancel; stays on top, centred on the
// main window. The page may put its own question into HTMLabel_SelectDrive. With no drive to
// offer it says so and OK stays off.
#include <QDialog>
#include <QList>
#include <QSet>
#include <QString>

class QComboBox;
class QLabel;
class THTMLabel;
class TImage;
class TToskButton2;

struct TDriveItem {
  QChar Letter;     // upper case
  QString Label;
  QString Type;     // fixed, removable, cdrom, ram, remote
  bool RawVolume = false;  // an image or device is named for it (deleted files can be listed)
  QString Text() const;
};

class TForm_DriveSelect final : public QDialog {
  Q_OBJECT
 public:
  TForm_DriveSelect(QWidget* parent, const QList<TDriveItem>& items, int current);
  ~TForm_DriveSelect() override;
  Q_DISABLE_COPY_MOVE(TForm_DriveSelect)

  // The drives of the machine whose system type (GetDriveType of "X:\") is among `types`
  // (2 removable, 3 fixed, 4 remote, 5 CD-ROM, 6 RAM disk).
  static QList<TDriveItem> DrivesOfTypes(const QSet<unsigned>& types);

  bool OK = false;
  // The chosen drive; null when none.
  QChar Drive() const;
  int ItemIndex() const;

  THTMLabel* HTMLabel_SelectDrive = nullptr;
  QComboBox* DriveComboBoxEx1 = nullptr;
  QLabel* Label_NoDrive = nullptr;  // the text shown when no drive is offered
  TImage* Image1 = nullptr;
  TToskButton2* ToskButton_Abort = nullptr;
  TToskButton2* ToskButton_Ok = nullptr;

  void ToskButton_OkClick();
  void ToskButton_AbortClick();

 protected:
  void showEvent(QShowEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  QList<TDriveItem> items_;
  QImage background_;
};
