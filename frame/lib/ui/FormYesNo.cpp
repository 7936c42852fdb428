#include "frame/lib/ui/FormYesNo.h"

#include "frame/lib/ProjectMessages.h"
#include "frame/lib/global.h"
#include "frame/lib/stripeskins.h"
#include "frame/lib/tosk_REG.h"
#include "frame/lib/ui/ToskButton2.h"
#include "frame/lib/ui/global_GUI.h"
#include "platform/ui/htmlabel.h"
#include "platform/ui/timage.h"
#include "platform/win/fileapi.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QPointer>
#include <QTimer>

#include <utility>

QImage Asker_Background;

namespace {

bool g_backgroundLoaded = false;
TBoxDriver g_driver;

const QString kHideReboot = QStringLiteral("HideNeedRebootMessage");

void LoadAskerBackground() {
  if (g_backgroundLoaded)
    return;
  g_backgroundLoaded = true;
  const QString file = SkinFolder + QStringLiteral("\\Background_Asker.bmp");
  Asker_Background = win::FileExists(file) ? QImage(win::HostPathOf(file)) : QImage();
}

QImage StripIcon64(int index) {
  QImage icon;
  if (StripeSkinner_Instance)
    StripeSkinner_Instance->CopyToPicture(64, icon, index, false, 1.0f);
  return icon;
}

// Everything both routines do before the box is shown.
void Prepare(TForm_YesNo& box, const QImage& icon, const QString& text, const QString& caption, bool showRemember,
             const QString& rememberText) {
  if (!Asker_Background.isNull())
    box.Image_Back->SetPicture(Asker_Background);
  box.Image1->SetPicture(icon);
  box.HTMLabel1->SetHTMLText(text);
  box.CheckBox_Remember->setVisible(showRemember);
  box.CheckBox_Remember->setText(rememberText);
  if (!showRemember)
    box.HTMLabel1->resize(box.HTMLabel1->width(), 113);
  // A text longer than the box makes the box taller: none of it is cut off.
  const int grow = box.HTMLabel1->TextHeight() - box.HTMLabel1->height();
  if (grow > 0) {
    box.setFixedSize(box.width(), box.height() + grow);
    box.Image_Back->resize(box.size());
    box.HTMLabel1->resize(box.HTMLabel1->width(), box.HTMLabel1->height() + grow);
    box.Image1->move(box.Image1->x(), box.Image1->y() + grow / 2);
    for (QWidget* w : {static_cast<QWidget*>(box.Button_Ok), static_cast<QWidget*>(box.Button_Ja),
                       static_cast<QWidget*>(box.Button_Nein), static_cast<QWidget*>(box.CheckBox_Remember)})
      w->move(w->x(), w->y() + grow);
  }
  box.setWindowTitle(caption);
  box.Button_Ok->SetCaption(MESSAGE_ASKER_OK);
  box.Button_Ja->SetCaption(MESSAGE_ASKER_YES);
  box.Button_Nein->SetCaption(MESSAGE_ASKER_NO);
}

TToskButton2* NewButton(TForm_YesNo* box, const char* name, int x, int y) {
  TToskButton2* b = New_TranslatedButton(box, name, {}, false);
  b->setGeometry(x, y, 100, 33);
  return b;
}

}  // namespace

TForm_YesNo::TForm_YesNo(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowStaysOnTopHint) {
  setObjectName(QStringLiteral("Form_YesNo"));
  setModal(true);
  setFixedSize(520, 260);
  setAutoFillBackground(true);
  QPalette pal = palette();
  pal.setColor(QPalette::Window, Qt::white);
  setPalette(pal);
  QFont f(QStringLiteral("Segoe UI"));
  f.setPixelSize(13);
  setFont(f);

  Image_Back = new TImage(this);
  Image_Back->setObjectName(QStringLiteral("Image_Back"));
  Image_Back->setGeometry(0, 0, 520, 260);
  Image_Back->SetStretch(true);
  Image1 = new TImage(this);
  Image1->setObjectName(QStringLiteral("Image1"));
  Image1->setGeometry(14, 79, 64, 64);
  HTMLabel1 = new THTMLabel(this);
  HTMLabel1->setObjectName(QStringLiteral("HTMLabel1"));
  HTMLabel1->setGeometry(104, 16, 404, 92);
  Button_Ok = NewButton(this, "Button_Ok", 255, 142);
  Button_Ja = NewButton(this, "Button_Ja", 197, 216);
  Button_Nein = NewButton(this, "Button_Nein", 313, 216);
  CheckBox_Remember = new QCheckBox(this);
  CheckBox_Remember->setObjectName(QStringLiteral("CheckBox_Remember"));
  CheckBox_Remember->setGeometry(104, 186, 404, 20);
  CheckBox_Remember->setChecked(false);

  Button_Ok->OnClick = [this](QObject*) { Press(kOk); };
  Button_Ja->OnClick = [this](QObject*) { Press(kYes); };
  Button_Nein->OnClick = [this](QObject*) { Press(kNo); };
  Skin_ButtonsOnForm(this);
}

TForm_YesNo::~TForm_YesNo() = default;

void TForm_YesNo::Press(uint32_t result) {
  if (RESULT != kOpen)
    return;
  RESULT = result;
  done(static_cast<int>(result));
}

void TForm_YesNo::reject() {
  if (RESULT != kOpen)
    QDialog::reject();
}

void TForm_YesNo::closeEvent(QCloseEvent* event) {
  if (RESULT == kOpen)
    event->ignore();
  else
    QDialog::closeEvent(event);
}

void TForm_YesNo::keyPressEvent(QKeyEvent* event) {
  // The buttons take no keyboard: Esc, Enter and Return press nothing.
  switch (event->key()) {
    case Qt::Key_Escape:
    case Qt::Key_Enter:
    case Qt::Key_Return:
      event->accept();
      return;
    default:
      QDialog::keyPressEvent(event);
  }
}

void TForm_YesNo::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  if (!g_driver)
    return;
  // Once the modal loop runs; a box answered in the meantime is left alone.
  QTimer::singleShot(0, this, [this] {
    if (RESULT == kOpen && g_driver) {
      const TBoxDriver drive = g_driver;
      drive(*this);
    }
  });
}

uint32_t AskYesNoBox(const QImage& icon, const QString& text, const QString& caption, uint16_t defaultResult,
                     bool& remember, bool showRemember, const QString& rememberText) {
  TForm_YesNo box;
  Prepare(box, icon, text, caption, showRemember, rememberText);
  box.Button_Ok->hide();
  box.Button_Nein->move(box.Button_Nein->x(), box.Button_Ja->y());
  box.Button_Ja->SetActionButton(defaultResult == TForm_YesNo::kYes);
  box.Button_Nein->SetActionButton(defaultResult == TForm_YesNo::kNo);
  box.exec();
  remember = box.CheckBox_Remember->isChecked();
  return box.RESULT;
}

void InfoBox(const QImage& icon, const QString& text, const QString& caption, bool& remember, bool showRemember,
             const QString& rememberText) {
  TForm_YesNo box;
  Prepare(box, icon, text, caption, showRemember, rememberText);
  box.Button_Ok->move(box.Button_Ok->x(), box.Button_Ja->y());
  box.Button_Ja->hide();
  box.Button_Nein->hide();
  box.Button_Ok->SetActionButton(true);
  box.exec();
  remember = box.CheckBox_Remember->isChecked();
}

void Asker_ForgetBackground() {
  Asker_Background = QImage();
  g_backgroundLoaded = false;
}

namespace {

void ShowNote(const QString& text, int icon) {
  LoadAskerBackground();
  bool remember = false;
  InfoBox(StripIcon64(icon), text, ProductTitle, remember, false, QString());
}

}  // namespace

uint32_t AskYesOrNo(const QString& text, uint16_t defaultResult) {
  LoadAskerBackground();
  bool remember = false;
  return AskYesNoBox(StripIcon64(BoxIcon_Question), text, ProductTitle, defaultResult, remember, false, QString());
}

void Show_Info(const QString& text) { ShowNote(text, BoxIcon_Info); }
void Show_Warning(const QString& text) { ShowNote(text, BoxIcon_Warning); }
void Show_Error(const QString& text) { ShowNote(text, BoxIcon_Error); }

void Show_Reboot_Hinweis() {
  if (Reg_ReadInteger(HKEY_LOCAL_MACHINE, kOptionsKey, kHideReboot) == 1)
    return;
  LoadAskerBackground();
  bool remember = false;
  InfoBox(StripIcon64(BoxIcon_Info), MESSAGEHTML_REBOOT_NEEDED_V2, ProductTitle, remember, true,
          MESSAGE_REBOOT_NEEDED_CHECKBOX);
  if (remember) {
    const DWORD one = 1;
    Reg_WriteValue(HKEY_LOCAL_MACHINE, kOptionsKey, kHideReboot, &one, sizeof one, REG_DWORD);
  }
}

void SetBoxDriver(TBoxDriver driver) { g_driver = std::move(driver); }

TScriptedBoxes::TScriptedBoxes() {
  SetBoxDriver([this](TForm_YesNo& box) { Drive(box); });
}

TScriptedBoxes::~TScriptedBoxes() { SetBoxDriver(nullptr); }

void TScriptedBoxes::Answer(uint32_t result, bool remember) { answers_.push_back({result, remember}); }

void TScriptedBoxes::Drive(TForm_YesNo& box) {
  const bool question = box.Button_Ja->isVisibleTo(&box);
  shown_.push_back({box.HTMLabel1->HTMLText(), box.windowTitle(), question, box.CheckBox_Remember->isVisibleTo(&box),
                    box.Image1->Picture()});
  // Past the script a question is answered No, the safe answer.
  const TScriptedAnswer a = next_ < answers_.size() ? answers_[next_++] : TScriptedAnswer{TForm_YesNo::kNo, false};
  if (box.CheckBox_Remember->isVisibleTo(&box))
    box.CheckBox_Remember->setChecked(a.remember);
  if (!question)
    box.Button_Ok->Click();
  else if (a.result == TForm_YesNo::kYes)
    box.Button_Ja->Click();
  else
    box.Button_Nein->Click();
}
