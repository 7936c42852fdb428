#pragma once
// The about box: version, credits over a background picture, and two links (licence
// agreement, privacy policy) that open through the internet library. It is not translated;
// its caller sets the window caption.
#include <QDialog>
#include <QString>

#include <functional>

class QLabel;
class QPushButton;
class THTMLabel;
class TImage;
class TToskUnicodeSTButton;

inline const QString kProgramVersion = QStringLiteral("3.00.10");

class TForm_About : public QDialog {
  Q_OBJECT
 public:
  explicit TForm_About(QWidget* parent = nullptr);
  ~TForm_About() override;

  TImage* Image2;
  QLabel* Label_Version;
  THTMLabel* HTMLabel1;
  TToskUnicodeSTButton* ToskUnicodeSTButton_EULA;
  TToskUnicodeSTButton* ToskUnicodeSTButton_Privacy;
  QPushButton* Button_Ok;

  // Opens a link target ("eula", "privacypolicy") with the version and the language tag of
  // the interface language: the opener set with Set_About_LinkOpener, else the internet
  // library's link call.
  std::function<void(const QString& target, const QString& version, const QString& languageTag)> OpenLinkTarget;

  void Button_OkClick();
  void ToskUnicodeSTButton_EULAClick();
  void ToskUnicodeSTButton_PrivacyClick();

 private:
  void OpenTarget(const QString& target);
};

// The about box's caption from the menu entry's: every "&" removed.
QString About_Caption(const QString& menuCaption);

// The link call every about box starts with instead of the internet library's (tests).
void Set_About_LinkOpener(
    std::function<void(const QString& target, const QString& version, const QString& languageTag)> opener);

// Creates the box with `menuCaption` (less "&") as caption, shows it modally over `parent`,
// frees it (the main window's about hook).
void Show_About(QWidget* parent, const QString& menuCaption);
