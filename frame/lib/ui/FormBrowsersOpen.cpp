#include "frame/lib/ui/FormBrowsersOpen.h"

#include "frame/lib/PageReport.h"
#include "frame/lib/ProjectMessages.h"
#include "frame/lib/RunFlags.h"
#include "frame/lib/global.h"
#include "frame/lib/stripeskins.h"
#include "frame/lib/ui/FormOptions.h"
#include "frame/lib/ui/PageHost.h"
#include "frame/lib/ui/ToskButton2.h"
#include "frame/lib/ui/global_GUI.h"
#include "platform/ui/htmlabel.h"
#include "platform/ui/timage.h"
#include "platform/win/fileapi.h"

#include <QCheckBox>
#include <QEvent>
#include <QGuiApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QScreen>
#include <QSet>
#include <QTimer>
#include <QWindow>

namespace {

void PlaceHtml(THTMLabel* label, int x, int y, int w, int h) {
  label->setGeometry(x, y, w, h);
}

// Dragging the borderless dialog by its background or title.
class DragFilter final : public QObject {
 public:
  using QObject::QObject;
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::MouseButtonPress && static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
      if (auto* w = qobject_cast<QWidget*>(watched); w && w->window()->windowHandle())
        w->window()->windowHandle()->startSystemMove();
      return true;
    }
    return false;
  }
};

}  // namespace

TForm_BrowsersOpen::TForm_BrowsersOpen(QWidget* parent, QWidget* hostPanel)
    : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint) {
  setObjectName(QStringLiteral("Form_BrowsersOpen"));
  setFixedSize(640, 440);
  setAutoFillBackground(true);
  QPalette pal = palette();
  pal.setColor(QPalette::Window, Qt::white);
  setPalette(pal);
  QFont f(QStringLiteral("Segoe UI"));
  f.setPixelSize(12);
  setFont(f);

  auto* drag = new DragFilter(this);
  Image_Background = new TImage(this);
  Image_Background->setObjectName(QStringLiteral("Image_Background"));
  Image_Background->setGeometry(0, 0, 640, 440);
  Image_Background->SetStretch(true);
  Image_Background->installEventFilter(drag);

  Label_Top = new QLabel(this);
  Label_Top->setObjectName(QStringLiteral("Label_Top"));
  QFont title(QStringLiteral("Segoe UI"));
  title.setPixelSize(21);
  Label_Top->setFont(title);
  Label_Top->setGeometry(106, 12, 526, 36);
  Label_Top->installEventFilter(drag);

  Image1 = new TImage(this);
  Image1->setObjectName(QStringLiteral("Image1"));
  Image1->setGeometry(16, 170, 64, 64);

  HTMLabel_Top = new THTMLabel(this);
  HTMLabel_Top->setObjectName(QStringLiteral("HTMLabel_Top"));
  PlaceHtml(HTMLabel_Top, 106, 64, 526, 80);

  const int rowsY[3] = {152, 190, 228};
  TImage** images[3] = {&Image_Browser1, &Image_Browser2, &Image_Browser3};
  THTMLabel** labels[3] = {&HTMLabel_Browser1, &HTMLabel_Browser2, &HTMLabel_Browser3};
  for (int i = 0; i < 3; ++i) {
    *images[i] = new TImage(this);
    (*images[i])->setObjectName(QStringLiteral("Image_Browser%1").arg(i + 1));
    (*images[i])->setGeometry(106, rowsY[i], 32, 32);
    (*images[i])->hide();
    *labels[i] = new THTMLabel(this);
    (*labels[i])->setObjectName(QStringLiteral("HTMLabel_Browser%1").arg(i + 1));
    (*labels[i])->SetVAlignment(THTMLabel::TVAlignment::tvaCenter);
    PlaceHtml(*labels[i], 144, rowsY[i], 488, 32);
    (*labels[i])->hide();
  }

  Image_ChromeEdge_Warn = new TImage(this);
  Image_ChromeEdge_Warn->setObjectName(QStringLiteral("Image_ChromeEdge_Warn"));
  Image_ChromeEdge_Warn->setGeometry(106, 304, 32, 32);
  Image_ChromeEdge_Warn->hide();
  HTMLabel_ChromeEdge_Warn = new THTMLabel(this);
  HTMLabel_ChromeEdge_Warn->setObjectName(QStringLiteral("HTMLabel_ChromeEdge_Warn"));
  PlaceHtml(HTMLabel_ChromeEdge_Warn, 144, 296, 488, 56);
  HTMLabel_ChromeEdge_Warn->hide();

  CheckBox1 = new QCheckBox(this);
  CheckBox1->setObjectName(QStringLiteral("CheckBox1"));
  QFont boxFont(QStringLiteral("Segoe UI"));
  boxFont.setPixelSize(13);
  CheckBox1->setFont(boxFont);
  CheckBox1->setGeometry(106, 368, 400, 24);
  CheckBox1->hide();

  Button_CloseAndRepeat = new TToskButton2(this);
  Button_CloseAndRepeat->setObjectName(QStringLiteral("Button_CloseAndRepeat"));
  Button_CloseAndRepeat->setGeometry(106, 400, 247, 32);
  Button_CloseAndRepeat->SetAutoWidthMin(80);
  Button_CloseAndRepeat->SetAutoWidth(true);
  Button_CloseAndRepeat->OnClick = [this](QObject*) { Button_CloseAndRepeatClick(); };

  Button_Ok = new TToskButton2(this);
  Button_Ok->setObjectName(QStringLiteral("Button_Ok"));
  Button_Ok->SetAutoWidth(false);
  Button_Ok->setGeometry(528, 400, 103, 32);
  Button_Ok->SetActionButton(true);
  Button_Ok->OnClick = [this](QObject*) { Button_OkClick(); };

  FormCreate(hostPanel);
}

TForm_BrowsersOpen::~TForm_BrowsersOpen() = default;

void TForm_BrowsersOpen::FormCreate(QWidget* hostPanel) {
  REPEAT_CLICKED = false;

  // Centred over the main window's page panel (or the parent).
  if (!hostPanel && MainForm_Ref)
    hostPanel = MainForm_Ref->Panel1();
  if (QWidget* over = hostPanel ? hostPanel : parentWidget()) {
    const QPoint origin = over->mapToGlobal(QPoint(0, 0));
    move(origin.x() + (over->width() - width()) / 2, origin.y() + (over->height() - height()) / 2);
  } else if (const QScreen* screen = QGuiApplication::primaryScreen()) {
    move(screen->availableGeometry().center() - rect().center());
  }

  setWindowTitle(MESSAGE_WARNING);
  Label_Top->setText(MESSAGE_QX_BROWSERWARN_HEADER);
  // The title sits on the background's band, whose colour is the skin's.
  QPalette titlePalette = Label_Top->palette();
  titlePalette.setColor(QPalette::WindowText, Skin_DialogTitleColor());
  Label_Top->setPalette(titlePalette);
  Button_Ok->SetCaption(MESSAGE_OK);
  Button_CloseAndRepeat->SetCaption(MESSAGE_QX_BROWSERWARN_CLOSEREPEAT);
  HTMLabel_Top->SetHTMLText(MESSAGEHTML_QX_BROWSERWARN_TOP);
  HTMLabel_ChromeEdge_Warn->SetHTMLText(MESSAGEHTML_QX_BROWSERWARN_EDGECHROME);

  Image1->SetPicture(StripPicture(64, 95));
  Image_ChromeEdge_Warn->SetPicture(StripPicture(32, 25));
  Image_Background->SetPicture(QImage(win::HostPathOf(SkinFolder + QStringLiteral("\\dialog_bg.bmp"))));

  Skin_StartpageButton(Button_Ok);
  Skin_StartpageButton(Button_CloseAndRepeat);
  // The skin's colours may leave the OK button plain; it stays the action button.
  Button_Ok->SetActionButton(true);
}

void TForm_BrowsersOpen::ShowBrowsers(TBrowserSet Browsers) {
  if (Browsers.Contains(browser_EdgeChrome)) {
    Image_ChromeEdge_Warn->show();
    HTMLabel_ChromeEdge_Warn->show();
  }
  struct Row {
    TBrowser browser;
    const QString* text;
    int icon;
  };
  const Row order[] = {{browser_Chrome, &MESSAGE_IC_FILTER_BROWSER4, 115},
                       {browser_FireFox, &MESSAGE_IC_FILTER_BROWSER2, 112},
                       {browser_EdgeChrome, &MESSAGE_IC_FILTER_BROWSER7, 250}};
  TImage* images[3] = {Image_Browser1, Image_Browser2, Image_Browser3};
  THTMLabel* labels[3] = {HTMLabel_Browser1, HTMLabel_Browser2, HTMLabel_Browser3};
  int next = 0;
  for (const Row& r : order) {
    if (!Browsers.Contains(r.browser))
      continue;
    labels[next]->SetHTMLText(HtmlEscape(*r.text));
    images[next]->SetPicture(StripPicture(32, r.icon));
    labels[next]->show();
    images[next]->show();
    ++next;
  }
}

void TForm_BrowsersOpen::Button_OkClick() {
  REPEAT_CLICKED = false;
  accept();
}

void TForm_BrowsersOpen::Button_CloseAndRepeatClick() {
  REPEAT_CLICKED = true;
  accept();
}

// ---- use 2

void Setup_FirstUse_Info(TForm_BrowsersOpen& dialog, const QString& caption, const QString& html) {
  dialog.Image1->SetPicture(StripPicture(64, 3));
  dialog.Button_CloseAndRepeat->hide();
  dialog.setWindowTitle(caption);
  dialog.Label_Top->setText(caption);
  dialog.HTMLabel_Top->SetHTMLText(html);
  dialog.CheckBox1->move(dialog.HTMLabel_Top->x(), dialog.Button_Ok->y() + 2);
  dialog.CheckBox1->setText(MESSAGE_TUTORIALS_CHECKBOX);
  dialog.CheckBox1->setChecked(true);
  dialog.CheckBox1->show();
}

bool Show_FirstUse_Info(const QString& caption, const QString& html, const std::function<void()>& switchOptionOff,
                        QWidget* parent, QWidget* hostPanel) {
  TForm_BrowsersOpen dialog(parent, hostPanel);
  Setup_FirstUse_Info(dialog, caption, html);
  dialog.exec();
  if (!dialog.CheckBox1->isChecked())
    return false;
  if (switchOptionOff)
    switchOptionOff();
  return true;
}

bool Show_FirstUse_Info(const QString& caption, const QString& html, QCheckBox* optionBox, QWidget* parent,
                        QWidget* hostPanel) {
  return Show_FirstUse_Info(
      caption, html,
      [optionBox] {
        if (!optionBox)
          return;
        optionBox->setChecked(false);
        if (Form_Options)
          Form_Options->SAVE_OPTION(optionBox);
      },
      parent, hostPanel);
}

namespace {

// The page classes whose first-use box came up in this run.
QSet<QString>& FirstUseShown() {
  static QSet<QString> shown;
  return shown;
}

void Show_FirstUse_Once(QWidget* page, const QString& key, const std::function<QString()>& caption, const QString& html,
                        const std::function<QCheckBox*()>& optionBox, int delayMs = 150) {
  QCheckBox* box = optionBox ? optionBox() : nullptr;
  if (!box || !box->isChecked() || FirstUseShown().contains(key))
    return;
  QTimer::singleShot(delayMs, page, [page, key, caption, html, optionBox] {
    QCheckBox* box = optionBox();
    if (PROGRAM_IS_CLOSING || !box || !box->isChecked() || FirstUseShown().contains(key))
      return;
    FirstUseShown().insert(key);
    Show_FirstUse_Info(caption(), html, box, page, MainForm_Ref ? MainForm_Ref->Panel1() : nullptr);
  });
}

}  // namespace

void Show_FirstUse_Later(QWidget* page, const QString& key, const QString& caption, const QString& html,
                         const std::function<QCheckBox*()>& optionBox) {
  Show_FirstUse_Once(page, key, [caption] { return caption; }, html, optionBox);
}

// The caption of breadcrumb entry `entry` as translated now (also without a main window).
QString EntryCaption(int entry) {
  if (MainForm_Ref)
    return MainForm_Ref->BreadNaviCaption(entry);
  return Lang_Instance ? Lang_Instance->Get_StringW(QStringLiteral("Form_ZV7"),
                                                    QStringLiteral("Label_BreadNavi_Big%1_QX").arg(entry))
                       : QString();
}

void Show_FirstUse_Later(QWidget* page, const QString& key, int entry, const QString& html,
                         const std::function<QCheckBox*()>& optionBox) {
  Show_FirstUse_Once(page, key, [entry] { return EntryCaption(entry); }, html, optionBox);
}

void Show_FirstUse_AfterRun(QWidget* page, const QString& key, int entry, const QString& html,
                            const std::function<QCheckBox*()>& optionBox) {
  Show_FirstUse_Once(page, key, [entry] { return EntryCaption(entry); }, html, optionBox, 0);
}

void Forget_FirstUse_Shown() { FirstUseShown().clear(); }

// ---- use 3

QString Notice_Text(const QString& html, int count) {
  QString out = html;
  return out.replace(QStringLiteral("%1"), QString::number(count));
}

void Show_Notice(const QString& title, const QString& html, int count, QWidget* parent, QWidget* hostPanel) {
  TForm_BrowsersOpen dialog(parent, hostPanel);
  dialog.Button_CloseAndRepeat->hide();
  dialog.setWindowTitle(title);
  dialog.Label_Top->setText(title);
  dialog.HTMLabel_Top->SetHTMLText(Notice_Text(html, count));
  dialog.exec();
}
