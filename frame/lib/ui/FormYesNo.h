#pragma once
// The product's own modal box for questions and notes: skinned, HTML text, Yes/No or Ok, an
// optional remember check box. Every call makes its own box, so two may be open at once (a timer
// firing inside the first box's modal loop may show a second one).
#include <QDialog>
#include <QImage>
#include <QString>

#include <cstdint>
#include <functional>
#include <vector>

class QCheckBox;
class QCloseEvent;
class QKeyEvent;
class QShowEvent;
class TImage;
class THTMLabel;
class TToskButton2;

class TForm_YesNo : public QDialog {
  Q_OBJECT
 public:
  // RESULT while the box is open, and after each button.
  static constexpr uint32_t kOpen = 0;
  static constexpr uint32_t kYes = 6;
  static constexpr uint32_t kNo = 7;
  static constexpr uint32_t kOk = 99;

  explicit TForm_YesNo(QWidget* parent = nullptr);
  ~TForm_YesNo() override;

  uint32_t RESULT = kOpen;

  TImage* Image_Back = nullptr;
  TImage* Image1 = nullptr;
  THTMLabel* HTMLabel1 = nullptr;
  TToskButton2* Button_Ok = nullptr;
  TToskButton2* Button_Ja = nullptr;
  TToskButton2* Button_Nein = nullptr;
  QCheckBox* CheckBox_Remember = nullptr;

  // Only a button leaves the box: Esc, Alt+F4 and the window's close do nothing.
  void reject() override;

 protected:
  void closeEvent(QCloseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  void Press(uint32_t result);
};

// Asks a question; returns 6 (Yes) or 7 (No). defaultResult 6 or 7 draws that button as the
// action button (look only); any other value marks neither. remember gets the check box's state.
uint32_t AskYesNoBox(const QImage& icon, const QString& text, const QString& caption,
                     uint16_t defaultResult, bool& remember, bool showRemember,
                     const QString& rememberText);
// Shows a note with one Ok button.
void InfoBox(const QImage& icon, const QString& text, const QString& caption, bool& remember,
             bool showRemember, const QString& rememberText);

// The main window's five box operations: they pick the strip icon, the background and the
// product title as caption. Text is HTML; text from outside goes through FormatMessageHtml.
uint32_t AskYesOrNo(const QString& text, uint16_t defaultResult);
void Show_Info(const QString& text);
void Show_Warning(const QString& text);
void Show_Error(const QString& text);
// The "restart needed" note, unless the user once asked not to see it again.
void Show_Reboot_Hinweis();

// The box background (SkinFolder\Background_Asker.bmp), loaded by the first operation that runs
// and kept for the run; a null picture when the skin has none. Forget it when the skin changes.
extern QImage Asker_Background;
void Asker_ForgetBackground();

// Strip icons of the five operations (64-px strip).
enum TBoxIcon : int { BoxIcon_Question = 2, BoxIcon_Info = 3, BoxIcon_Warning = 4, BoxIcon_Error = 5 };

// Test seam: while set, every box calls it once it is shown, inside its modal loop; the driver
// answers by pressing a button (and may tick the check box). A null driver leaves the box to the
// person at the keyboard.
using TBoxDriver = std::function<void(TForm_YesNo& box)>;
void SetBoxDriver(TBoxDriver driver);

// A scripted driver for page tests: answers the boxes in order and records what they showed.
struct TScriptedAnswer {
  uint32_t result = TForm_YesNo::kOk;  // 6, 7 or 99; a button the box does not show answers Ok/No
  bool remember = false;
};
struct TShownBox {
  QString text;
  QString caption;
  bool question = false;
  bool rememberShown = false;
  QImage icon;
};
class TScriptedBoxes final {
 public:
  // Installs itself as the box driver; the destructor removes it.
  TScriptedBoxes();
  ~TScriptedBoxes();
  TScriptedBoxes(const TScriptedBoxes&) = delete;
  TScriptedBoxes& operator=(const TScriptedBoxes&) = delete;

  void Answer(uint32_t result, bool remember = false);
  const std::vector<TShownBox>& Shown() const { return shown_; }

 private:
  void Drive(TForm_YesNo& box);
  std::vector<TScriptedAnswer> answers_;
  std::size_t next_ = 0;
  std::vector<TShownBox> shown_;
};
