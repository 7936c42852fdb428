#pragma once
// The wiper's method question: four methods, the last one used preselected, Yes wipes.
#include <QDialog>
#include <QString>
#include <QStringList>

#include <array>
#include <functional>

class QLabel;
class QRadioButton;
class TToskButton2;

// One method as the question offers it.
struct TFWMethod {
  int Engine;   // TFileWiper::USE_WIPE_METHOD
  int Passes;
  int Stored;   // FW_Method under HKCU
};
// The method of radio 0..3; no radio (-1) stores 3, the default's value.
TFWMethod FW_MethodOfRadio(int radio);
// The radio a stored FW_Method checks: 1..4 give 0..3, anything else the default radio 2.
int FW_RadioOfStored(int stored);
// The caption of radio 0..3 (the translated message).
QString FW_MethodCaption(int radio);

class TForm_FW_Ask final : public QDialog {
  Q_OBJECT
 public:
  // `copyOnWrite`: a listed item lies on a file system that keeps old copies of blocks.
  // `binAccounts`: the accounts whose Recycle Bins the wipe empties, named in the question.
  explicit TForm_FW_Ask(QWidget* parent = nullptr, bool copyOnWrite = false, const QStringList& binAccounts = {});

  QLabel* Label_Header = nullptr;
  QLabel* Label_Text = nullptr;
  QLabel* Label_CopyOnWrite = nullptr;
  QLabel* Label_BinAccounts = nullptr;
  std::array<QRadioButton*, 4> RadioButton_Method{};
  TToskButton2* Button_Yes = nullptr;
  TToskButton2* Button_No = nullptr;

  int CheckedRadio() const;   // -1 when none

  // Test seam: called once the dialog is shown, inside its modal loop (a person's answer).
  static std::function<void(TForm_FW_Ask&)> Driver;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  QPixmap background_;
};

// Asks for the method with the stored one preselected. On Yes stores it and returns true with
// the engine method and the caption; on No (or a closed dialog) stores nothing and returns false.
bool FW_AskMethod(QWidget* parent, bool copyOnWrite, int& engineMethod, QString& caption,
                  const QStringList& binAccounts = {});
