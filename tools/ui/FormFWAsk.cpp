/*
 * Builds and runs the wipe confirmation: a modal, always-on-top dialog with four method radios,
 * two optional warnings (copy-on-write, other accounts' Recycle Bins) and Yes/No buttons over a
 * background bitmap. FW_AskMethod creates the dialog, preselects the radio of the value stored
 * under FW_Method in HKCU, runs it modally and, only on Yes, writes the chosen method's stored
 * value back and returns its engine method and caption. The three free functions keep radio index,
 * stored value and caption consistent. When the static Driver is set, each show queues a call to
 * it so code can answer in place of a person.
 */
#include "tools/ui/FormFWAsk.h"

#include "frame/lib/ProjectMessages.h"
#include "frame/lib/global.h"
#include "frame/lib/tosk_REG.h"
#include "frame/lib/tosk_apptools2.h"
#include "frame/lib/ui/ToskButton2.h"
#include "frame/lib/ui/global_GUI.h"
#include "platform/win/winreg.h"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QRadioButton>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>

// Empty by default, so showEvent queues nothing.
std::function<void(TForm_FW_Ask&)> TForm_FW_Ask::Driver;

namespace {

const QString kMethodValue = QStringLiteral("FW_Method");

}  // namespace

// Stored is always radio + 1, which FW_RadioOfStored inverts; e.g. radio 3 gives engine 3, 35
// passes, stored 4. Any other index, including -1 from CheckedRadio, gets radio 2's method.
TFWMethod FW_MethodOfRadio(int radio) {
  switch (radio) {
    case 0: return {1, 1, 1};
    case 1: return {0, 3, 2};
    case 2: return {2, 7, 3};
    case 3: return {3, 35, 4};
    default: return {2, 7, 3};
  }
}

// E.g. stored 4 checks radio 3, while 0 or 7 checks radio 2.
int FW_RadioOfStored(int stored) { return stored >= 1 && stored <= 4 ? stored - 1 : 2; }

// Unknown indexes share radio 2's caption, matching the fallback of FW_MethodOfRadio.
QString FW_MethodCaption(int radio) {
  switch (radio) {
    case 0: return MESSAGE_FW_SUREDIALOG_METHOD0;
    case 1: return MESSAGE_FW_SUREDIALOG_METHOD1;
    case 3: return MESSAGE_FW_SUREDIALOG_METHOD3;
    default: return MESSAGE_FW_SUREDIALOG_METHOD2;
  }
}

TForm_FW_Ask::TForm_FW_Ask(QWidget* parent, bool copyOnWrite, const QStringList& binAccounts) : QDialog(parent) {
  setObjectName(QStringLiteral("Form_FW_Ask"));
  setWindowTitle(MESSAGE_MODULNAME_FW);
  setWindowFlags(windowFlags() | Qt::WindowStaysOnTopHint);
  setModal(true);
  background_ = QPixmap(AppDir + QStringLiteral("/skins/FileWiper_WARNING.bmp"));
  auto* root = new QVBoxLayout(this);
  // Leaves the left 150 pixels free of widgets.
  root->setContentsMargins(150, 24, 24, 16);
  Label_Header = new QLabel(this);
  Label_Header->setObjectName(QStringLiteral("Label_Header"));
  QFont big = Label_Header->font();
  big.setPixelSize(18);
  Label_Header->setFont(big);
  Label_Header->setTextFormat(Qt::RichText);
  Label_Header->setWordWrap(true);
  Label_Header->setText(MESSAGEHTML_DF_ASKER_SURETODELETE_OBEN);
  Label_Text = new QLabel(MESSAGE_FW_SURETOWIPE, this);
  Label_Text->setObjectName(QStringLiteral("Label_Text"));
  Label_Text->setWordWrap(true);
  root->addWidget(Label_Header);
  root->addWidget(Label_Text);
  auto* method = new QLabel(MESSAGE_FW_SUREDIALOG_HEADER1 + QLatin1Char(':'), this);
  method->setObjectName(QStringLiteral("Label_Method"));
  root->addWidget(method);
  for (int i = 0; i < 4; ++i) {
    RadioButton_Method[std::size_t(i)] = new QRadioButton(FW_MethodCaption(i), this);
    RadioButton_Method[std::size_t(i)]->setObjectName(QStringLiteral("RadioButton_Method%1").arg(i));
    root->addWidget(RadioButton_Method[std::size_t(i)]);
  }
  // Default only; FW_AskMethod replaces it with the stored method.
  RadioButton_Method[2]->setChecked(true);
  Label_CopyOnWrite = new QLabel(this);
  Label_CopyOnWrite->setObjectName(QStringLiteral("Label_CopyOnWrite"));
  Label_CopyOnWrite->setWordWrap(true);
  Label_CopyOnWrite->setText(QStringLiteral(
      "A listed item lies on a copy-on-write file system: older copies of its content can survive outside the file."));
  Label_CopyOnWrite->setStyleSheet(QStringLiteral("color: #b02020"));
  Label_CopyOnWrite->setVisible(copyOnWrite);
  Label_CopyOnWrite->setProperty("Tag", 1);
  root->addWidget(Label_CopyOnWrite);
  // Another account's bin goes too: nobody loses it without being told.
  Label_BinAccounts = new QLabel(this);
  Label_BinAccounts->setObjectName(QStringLiteral("Label_BinAccounts"));
  Label_BinAccounts->setWordWrap(true);
  // The message gets the account names joined by ", " and their count; the label stays hidden for
  // an empty list.
  Label_BinAccounts->setText(FormatMessageText(MESSAGE_FW_SUREDIALOG_BINACCOUNTS,
                                               {binAccounts.join(QStringLiteral(", ")), QString::number(binAccounts.size())}));
  Label_BinAccounts->setVisible(!binAccounts.isEmpty());
  Label_BinAccounts->setProperty("Tag", 1);
  root->addWidget(Label_BinAccounts);
  root->addStretch(1);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  Button_Yes = new TToskButton2(this);
  Button_Yes->setObjectName(QStringLiteral("Button_Yes"));
  Button_Yes->SetCaption(MESSAGE_ASKER_YES);
  Button_Yes->SetActionButton(true);
  // Yes accepts and No rejects; closing the window also rejects, so only Yes gives Accepted.
  Button_Yes->OnClick = [this](QObject*) { accept(); };
  Button_No = new TToskButton2(this);
  Button_No->setObjectName(QStringLiteral("Button_No"));
  Button_No->SetCaption(MESSAGE_ASKER_NO);
  Button_No->OnClick = [this](QObject*) { reject(); };
  for (TToskButton2* b : {Button_Yes, Button_No}) {
    // Each button is at least 100 px wide, wider when its caption needs it, and 34 px high.
    b->setFixedSize(std::max(100, b->AutoWidthFor()), 34);
    buttons->addWidget(b);
  }
  root->addLayout(buttons);
  LOAD_TRANSLATION_TO_FORM(AppDir + QStringLiteral("\\translation"), UI_LanguageName, this);
  // At least 560×380, enlarged to the bitmap when it loaded.
  setFixedSize(background_.isNull() ? QSize(560, 380) : background_.size().expandedTo(QSize(560, 380)));
}

// Returns the first checked radio.
int TForm_FW_Ask::CheckedRadio() const {
  for (int i = 0; i < 4; ++i)
    if (RadioButton_Method[std::size_t(i)]->isChecked())
      return i;
  return -1;
}

void TForm_FW_Ask::paintEvent(QPaintEvent* event) {
  QPainter p(this);
  // White first, so areas outside a smaller or missing bitmap are not left undefined.
  p.fillRect(rect(), Qt::white);
  if (!background_.isNull())
    p.drawPixmap(0, 0, background_);
  QDialog::paintEvent(event);
}

void TForm_FW_Ask::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // Centres on the dialog's screen, or on the primary screen when it has none yet.
  if (const QScreen* s = screen() ? screen() : QGuiApplication::primaryScreen())
    move(s->availableGeometry().center() - rect().center());
  // The 0 ms timer fires once exec's modal loop runs; Driver is checked again because it may be
  // cleared before then.
  if (Driver)
    QTimer::singleShot(0, this, [this] {
      if (Driver)
        Driver(*this);
    });
}

bool FW_AskMethod(QWidget* parent, bool copyOnWrite, int& engineMethod, QString& caption,
                  const QStringList& binAccounts) {
  TForm_FW_Ask ask(parent, copyOnWrite, binAccounts);
  const int stored = Reg_ReadInteger(HKEY_CURRENT_USER, kOptionsKey, kMethodValue);
  // Clears the constructor's default before checking the stored method.
  for (auto* r : ask.RadioButton_Method)
    r->setChecked(false);
  ask.RadioButton_Method[std::size_t(FW_RadioOfStored(stored))]->setChecked(true);
  // On No or close nothing is written and the outputs stay untouched.
  if (ask.exec() != QDialog::Accepted)
    return false;
  const int radio = ask.CheckedRadio();
  const TFWMethod m = FW_MethodOfRadio(radio);
  const DWORD value = DWORD(m.Stored);
  // Written as a DWORD so the next call preselects this radio.
  Reg_WriteValue(HKEY_CURRENT_USER, kOptionsKey, kMethodValue, &value, sizeof value, REG_DWORD);
  engineMethod = m.Engine;
  // -1 maps to radio 2 so the caption matches the method FW_MethodOfRadio returned.
  caption = FW_MethodCaption(radio < 0 ? 2 : radio);
  return true;
}
