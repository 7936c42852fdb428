/*
 * A privacy settings page: a navigation column of tiles on the left, a stack of sheets built from
 * the PrivacySheets table, a read-only warning and a bar of action buttons. Controls are bound to
 * the settings_ table by row number: ToScreen copies the table into the checkboxes and the three
 * report radios of row 51, and FromScreen reads them back. Every button runs through RunAction,
 * which disables the buttons, lets OnWorker run engine work on the TPageRun worker and shows any
 * queued report_ once the buttons are back. Tile i, PrivacyTiles()[i] and their sheet are matched
 * by position and name.
 */
#include "tools/ui/FormKDWin10.h"

#include "frame/lib/ProjectMessages.h"
#include "frame/lib/RunFlags.h"
#include "frame/lib/global.h"
#include "frame/lib/stripeskins.h"
#include "frame/lib/tosk_apptools2.h"
#include "frame/lib/ui/FormYesNo.h"
#include "frame/lib/ui/Form_ToolTips.h"
#include "frame/lib/ui/PageRun.h"
#include "frame/lib/ui/PelgarMouseImage3State.h"
#include "frame/lib/ui/ToskButton2.h"
#include "frame/lib/ui/global_GUI.h"
#include "platform/ui/htmlabel.h"
#include "platform/ui/timage.h"
#include "platform/win/debugout.h"
#include "platform/win/fileapi.h"
#include "tools/Backup_Registry.h"
#include "tools/nogui_Hosts.h"
#include "tools/nogui_PrivacySheets.h"

#include <QCheckBox>
#include <QElapsedTimer>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QRadioButton>
#include <QResizeEvent>
#include <QStackedWidget>
#include <QVBoxLayout>

#include <utility>

namespace {

// Tiles are 40 px high and start 8 px below the top of the 200 px navigation column.
constexpr int kNaviWidth = 200;
constexpr int kTileHeight = 40;
constexpr int kTileTop = 8;

// An explanation takes the height its text needs at the width the layout gives it.
class FitTextHeight final : public QObject {
 public:
  // Parented to the label, so the filter is deleted with it.
  explicit FitTextHeight(THTMLabel* label) : QObject(label), label_(label) { label->installEventFilter(this); }
  bool eventFilter(QObject*, QEvent* event) override {
    // Only a change of width re-measures; the height set below causes a resize with the same
    // width, so it does not loop.
    if (event->type() == QEvent::Resize && label_->width() != width_) {
      width_ = label_->width();
      // At least 20 px, with 2 px spare under the text.
      label_->setFixedHeight(std::max(20, label_->TextHeight() + 2));
    }
    // Returns false so the label still handles its own resize.
    return false;
  }

 private:
  THTMLabel* label_;
  int width_ = -1;
};

// Row numbers start at 1: row 1 is PrivacyRows()[0].
const TPrivacyRow& RowOf(int n) { return PrivacyRows()[static_cast<size_t>(n - 1)]; }

QImage Icon(int size, int index) {
  // An empty image when no skinner exists.
  return StripeSkinner_Instance ? StripeSkinner_Instance->GetOnePngImage(size, index, false, 1.0f) : QImage();
}

}  // namespace

// settings_ is built for the same OS as the page; CreateControls must come first because
// FormCreate works on the controls it makes.
TForm_KDWin10::TForm_KDWin10(QWidget* parent, TPrivacyOs os) : TModulePage(parent), os_(os), settings_(os) {
  setObjectName(QStringLiteral("Form_KDWin10"));
  CreateControls();
  FormCreate();
}

TForm_KDWin10::~TForm_KDWin10() = default;

void TForm_KDWin10::CreateControls() {
  setAutoFillBackground(true);
  QPalette pal = palette();
  pal.setColor(QPalette::Window, Skin_ReadColor(QStringLiteral("Startpage"), QStringLiteral("BackgroundColor")));
  const QColor ink = Skin_ReadColor(QStringLiteral("Dashboards"), QStringLiteral("TextNormalColor"));
  pal.setColor(QPalette::WindowText, ink);
  pal.setColor(QPalette::Text, ink);
  setPalette(pal);
  QFont font(QStringLiteral("Segoe UI"));
  font.setPixelSize(13);
  setFont(font);

  auto* root = new QHBoxLayout(this);
  root->setContentsMargins(0, 0, 0, 0);
  root->setSpacing(0);
  Panel_Navi = new QWidget(this);
  Panel_Navi->setObjectName(QStringLiteral("Panel_Navi"));
  Panel_Navi->setFixedWidth(kNaviWidth);
  Image_Navi_Back = new TImage(Panel_Navi);
  Image_Navi_Back->setObjectName(QStringLiteral("Image_Navi_Back"));
  Image_Navi_Back->SetStretch(true);
  root->addWidget(Panel_Navi);

  auto* right = new QWidget(this);
  auto* column = new QVBoxLayout(right);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  root->addWidget(right, 1);
  PageControl1 = new QStackedWidget(right);
  PageControl1->setObjectName(QStringLiteral("PageControl1"));
  column->addWidget(PageControl1, 1);

  QFont titleFont = font;
  titleFont.setPixelSize(20);
  titleFont.setBold(true);
  QFont headingFont = font;
  headingFont.setBold(true);
  // One sheet per PrivacySheets entry, in table order; its object name is info.name, which Sheet
  // and TileSheet look up.
  for (const TPrivacySheet& info : PrivacySheets()) {
    auto* sheet = new QWidget(PageControl1);
    sheet->setObjectName(QLatin1String(info.name));
    auto* layout = new QVBoxLayout(sheet);
    layout->setContentsMargins(24, 16, 24, 8);
    layout->setSpacing(6);
    auto* head = new QHBoxLayout;
    head->setSpacing(14);
    auto* image = new TImage(sheet);
    image->setObjectName(QStringLiteral("Image_") + QLatin1String(info.suffix));
    image->setFixedSize(48, 48);
    image->SetPicture(Icon(48, info.icon));
    head->addWidget(image, 0, Qt::AlignTop);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    auto* title = new QLabel(QString::fromUtf8(info.title), sheet);
    title->setObjectName(QStringLiteral("Label_Title_") + QLatin1String(info.suffix));
    title->setProperty("Tag", 1);
    title->setFont(titleFont);
    texts->addWidget(title);
    auto* explanation = new THTMLabel(sheet);
    explanation->setObjectName(QStringLiteral("HTMLabel_") + QLatin1String(info.suffix));
    explanation->setProperty("Tag", 1);
    explanation->SetFontColor(ink);
    explanation->SetHTMLText(QString::fromUtf8(info.explanation));
    // Makes the explanation take the height its text needs at each new width.
    new FitTextHeight(explanation);
    texts->addWidget(explanation, 1);
    head->addLayout(texts, 1);
    layout->addLayout(head);
    layout->addSpacing(8);
    for (const TPrivacySheetItem& item : info.items) {
      // A heading becomes a bold label, a Hosts item the three hosts buttons, row 51 three radios
      // and every other row a checkbox named after the row's control, which is how CheckBoxOf
      // finds it.
      if (item.kind == TPrivacySheetItem::Heading) {
        auto* label = new QLabel(QString::fromUtf8(item.text), sheet);
        label->setObjectName(QLatin1String(item.name));
        label->setProperty("Tag", 1);
        label->setFont(headingFont);
        layout->addSpacing(6);
        layout->addWidget(label);
      } else if (item.kind == TPrivacySheetItem::Hosts) {
        auto* row = new QHBoxLayout;
        Button_Telemetry_Hostsfile_Set = New_TranslatedButton(sheet, "Button_Telemetry_Hostsfile_Set", QStringLiteral("Block the servers"));
        Button_Telemetry_Hostsfile_Remove = New_TranslatedButton(sheet, "Button_Telemetry_Hostsfile_Remove", QStringLiteral("Remove the block"));
        Button_Telemetry_Hostsfile_Backup =
            New_TranslatedButton(sheet, "Button_Telemetry_Hostsfile_Backup", QStringLiteral("Restore the hosts file"));
        for (TToskButton2* b : {Button_Telemetry_Hostsfile_Set, Button_Telemetry_Hostsfile_Remove,
                                Button_Telemetry_Hostsfile_Backup}) {
          b->setFixedHeight(32);
          row->addWidget(b);
        }
        row->addStretch(1);
        layout->addLayout(row);
        // Remove and Restore start disabled; SetHostsButtons sets them after each read.
        Button_Telemetry_Hostsfile_Remove->setEnabled(false);
        Button_Telemetry_Hostsfile_Backup->setEnabled(false);
        Button_Telemetry_Hostsfile_Set->OnClick = [this](QObject*) { Button_Telemetry_Hostsfile_SetClick(); };
        Button_Telemetry_Hostsfile_Remove->OnClick = [this](QObject*) { Button_Telemetry_Hostsfile_RemoveClick(); };
        Button_Telemetry_Hostsfile_Backup->OnClick = [this](QObject*) { Button_Telemetry_Hostsfile_BackupClick(); };
      } else if (item.row == 51) {
        const char* captions[] = {"Report errors and show what is sent",
                                  "Do not report errors, but say when one occurred",
                                  "Do not report errors and say nothing"};
        // The radios are named RadioButton_Report1..3, and n is the radio value ToScreen and
        // FromScreen exchange with the table.
        for (int n = 1; n <= 3; ++n) {
          auto* radio = new QRadioButton(QString::fromUtf8(captions[n - 1]), sheet);
          radio->setObjectName(QStringLiteral("RadioButton_Report%1").arg(n));
          radio->setProperty("Tag", 1);
          layout->addWidget(radio);
        }
        layout->addSpacing(6);
      } else {
        auto* box = new QCheckBox(QString::fromUtf8(item.text), sheet);
        box->setObjectName(QLatin1String(RowOf(item.row).control));
        box->setProperty("Tag", 1);
        layout->addWidget(box);
      }
    }
    layout->addStretch(1);
    PageControl1->addWidget(sheet);
    sheets_ << sheet;
  }

  // Ticks and radio dots in a dark ink on the white box in either skin (the page's ink is light
  // in the dark skin and drew them faint, as if off); a row that does not apply dims its text.
  QPalette marks = pal;
  marks.setColor(QPalette::Base, Qt::white);
  marks.setColor(QPalette::Text, QColor(0x1a, 0x1a, 0x1a));
  marks.setColor(QPalette::Disabled, QPalette::Text, QColor(0x9a, 0x9a, 0x9a));
  QColor dim = ink;
  dim.setAlphaF(0.45f);
  // A disabled row's text uses the page ink at 45% opacity.
  marks.setColor(QPalette::Disabled, QPalette::WindowText, dim);
  // Applies to every checkbox and radio created above on any sheet.
  for (QWidget* sheet : sheets_) {
    for (QCheckBox* box : sheet->findChildren<QCheckBox*>())
      box->setPalette(marks);
    for (QRadioButton* radio : sheet->findChildren<QRadioButton*>())
      radio->setPalette(marks);
  }

  // Hidden until GET_INFOS finds a hive that refuses writes.
  HTMLabel_ReadOnly = new THTMLabel(right);
  HTMLabel_ReadOnly->setObjectName(QStringLiteral("HTMLabel_ReadOnly"));
  HTMLabel_ReadOnly->SetFontColor(QColor(0xd0, 0x30, 0x30));
  HTMLabel_ReadOnly->setContentsMargins(24, 0, 24, 0);
  HTMLabel_ReadOnly->hide();
  column->addWidget(HTMLabel_ReadOnly);

  Panel_Unten = new QWidget(right);
  Panel_Unten->setObjectName(QStringLiteral("Panel_Unten"));
  Panel_Unten->setFixedHeight(56);
  auto* bottom = new QHBoxLayout(Panel_Unten);
  bottom->setContentsMargins(24, 8, 40, 12);
  bottom->setSpacing(8);
  ToskButton_SetToDefaults = New_TranslatedButton(Panel_Unten, "ToskButton_SetToDefaults", QStringLiteral("Windows defaults"));
  ToskButton_SetToSecureSettings =
      New_TranslatedButton(Panel_Unten, "ToskButton_SetToSecureSettings", QStringLiteral("Recommended settings"));
  ToskButton_Refresh = New_TranslatedButton(Panel_Unten, "ToskButton_Refresh", QStringLiteral("Read again"));
  ToskButton_Apply = New_TranslatedButton(Panel_Unten, "ToskButton_Apply", QStringLiteral("Apply"));
  ToskButton_Apply->SetActionButton(true);
  bottom->addWidget(ToskButton_SetToDefaults);
  bottom->addWidget(ToskButton_SetToSecureSettings);
  bottom->addStretch(1);
  bottom->addWidget(ToskButton_Refresh);
  bottom->addWidget(ToskButton_Apply);
  column->addWidget(Panel_Unten);
  ToskButton_Refresh->OnClick = [this](QObject*) { AdvToolBarButton_RefreshClick(); };
  ToskButton_Apply->OnClick = [this](QObject*) { AdvGlowButton_ApplyClick(); };
  ToskButton_SetToDefaults->OnClick = [this](QObject*) { AdvToolBarButton_SetToDefaultsClick(); };
  ToskButton_SetToSecureSettings->OnClick = [this](QObject*) { AdvToolBarButton_SetToSecureSettingsClick(); };

  // tiles_ follows the order of PrivacyTiles(), which Tile, TileSheet, FormCreate and SkinTiles
  // rely on.
  for (const TPrivacyTile& t : PrivacyTiles()) {
    auto* tile = new TPelgarMouseImage3State(Panel_Navi);
    tile->setObjectName(QStringLiteral("PelgarMouseImage3State%1").arg(t.number));
    // The tile is captured so the handler knows which tile was clicked.
    tile->OnClick = [this, tile](QObject*) { PelgarMouseImage3State1Click(tile); };
    tiles_ << tile;
  }
}

void TForm_KDWin10::FormCreate() {
  QElapsedTimer ticks;
  ticks.start();
  // Set before the first read; ToScreen then takes the value from row 34.
  TelemetryTaskCheckBoxChecked = true;
  LOAD_TRANSLATION_TO_FORM(AppDir + QStringLiteral("\\translation"), UI_LanguageName, this);
  setWindowTitle(Get_ModuleCaption(QStringLiteral("PRIVACY")));
  Skin_ButtonsOnPanel(Panel_Unten);
  for (TToskButton2* b : Panel_Unten->findChildren<TToskButton2*>()) {
    b->setFixedHeight(34);
    b->setMinimumWidth(b->AutoWidthFor());
  }
  for (TToskButton2* b : {Button_Telemetry_Hostsfile_Set, Button_Telemetry_Hostsfile_Remove,
                          Button_Telemetry_Hostsfile_Backup})
    b->setMinimumWidth(b->AutoWidthFor());
  if (MainForm_Ref)
    Clone_SizeGrip(Panel_Unten, MainForm_Ref->Image_SizeGrip());

  // Tiles: every one in its design place; before Windows 10 the five classic ones move up.
  for (int i = 0; i < tiles_.size(); ++i) {
    const TPrivacyTile& t = PrivacyTiles()[static_cast<size_t>(i)];
    tiles_[i]->setVisible(PrivacyTile_Shown(t, os_));
    tiles_[i]->setGeometry(0, kTileTop + PrivacyTile_Place(t, os_) * kTileHeight, kNaviWidth, kTileHeight);
  }
  if (ToolTips_Instance)
    ToolTips_Instance->AddToList(ToskButton_SetToDefaults, ToskButton_SetToDefaults->Caption(),
                                 MESSAGEHTML_TOOLTIPS_SETTOWINDOWSDEFAULTS);
  // Before Windows 10, the widgets named by PrivacyHiddenBeforeWin10 are hidden.
  if (!os_.win10)
    for (const QString& name : PrivacyHiddenBeforeWin10())
      if (QWidget* w = findChild<QWidget*>(name))
        w->hide();
  // The size is set before SkinTiles, which uses the height; the first tile is then selected and
  // the settings read.
  resize(960, 680);
  SkinTiles();
  PelgarMouseImage3State1Click(Tile(PrivacyFirstTile(os_)));
  AdvToolBarButton_RefreshClick();
  // Logs how many milliseconds the creation took.
  win::DebugLine(QStringLiteral("Form_KDWin10 created ms=") + QString::number(ticks.elapsed()));
}

void TForm_KDWin10::SkinTiles() {
  // At least 8 + 14 × 40 = 568 px high, or the page's height when taller.
  const QSize size(kNaviWidth, std::max(height(), kTileTop + 14 * kTileHeight));
  Image_Navi_Back->setGeometry(QRect(QPoint(0, 0), size));
  QImage back(win::HostPathOf(SkinFolder + QStringLiteral("\\navi.bmp")));
  // Without the bitmap a plain image in the skin's Navi colour is used.
  if (back.isNull()) {
    back = QImage(size, QImage::Format_RGB32);
    back.fill(Skin_ReadColor(QStringLiteral("Navi"), QStringLiteral("Color")));
  }
  Image_Navi_Back->SetPicture(back);
  Image_Navi_Back->lower();
  // Tiles are cut from the background scaled to the column's size.
  const QImage stretched = back.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
  for (int i = 0; i < tiles_.size(); ++i) {
    const TPrivacyTile& t = PrivacyTiles()[static_cast<size_t>(i)];
    Skin_NaviButton(stretched, tiles_[i], *t.caption, t.icon);
    // The disabled tile is the selected one, so after re-skinning it keeps its pressed picture.
    if (!tiles_[i]->isEnabled())
      tiles_[i]->SetPicture(tiles_[i]->Picture_Pressed());
  }
  // Stays 0 until the first SkinTiles, so resizeEvent does nothing before FormCreate.
  skinnedHeight_ = size.height();
}

void TForm_KDWin10::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // The tiles' pictures are cut from the background as it lies under them.
  if (skinnedHeight_ && std::max(height(), kTileTop + 14 * kTileHeight) != skinnedHeight_)
    SkinTiles();
}

void TForm_KDWin10::onActivate() {
  // The page stays loaded for the run, whoever created it.
  if (MainForm_Ref && MainForm_Ref->KeepFormLoaded_isKeepForm(this) < 0 && !FormClass().isEmpty())
    MainForm_Ref->KeepFormLoaded_Add(FormClass(), this);
}

// nullptr when no tile has that number.
TPelgarMouseImage3State* TForm_KDWin10::Tile(int number) const {
  for (int i = 0; i < tiles_.size(); ++i)
    if (PrivacyTiles()[static_cast<size_t>(i)].number == number)
      return tiles_[i];
  return nullptr;
}

QWidget* TForm_KDWin10::Sheet(const QString& name) const {
  for (QWidget* s : sheets_)
    if (s->objectName() == name)
      return s;
  return nullptr;
}

QWidget* TForm_KDWin10::TileSheet(const TPelgarMouseImage3State* tile) const {
  // indexOf is -1 for a tile not in the list, including nullptr, so no sheet is returned.
  const int i = tiles_.indexOf(const_cast<TPelgarMouseImage3State*>(tile));
  return i < 0 ? nullptr : Sheet(QLatin1String(PrivacyTiles()[static_cast<size_t>(i)].sheet));
}

QCheckBox* TForm_KDWin10::CheckBoxOf(int row) const {
  // Row 51 has radios instead of a checkbox.
  return row == 51 ? nullptr : findChild<QCheckBox*>(QLatin1String(RowOf(row).control));
}

QRadioButton* TForm_KDWin10::RadioButton_Report(int n) const {
  return findChild<QRadioButton*>(QStringLiteral("RadioButton_Report%1").arg(n));
}

// The selected tile is disabled and shows its pressed picture; all others are enabled with their
// normal one.
void TForm_KDWin10::PelgarMouseImage3State1Click(TPelgarMouseImage3State* tile) {
  for (TPelgarMouseImage3State* t : tiles_) {
    t->setEnabled(t != tile);
    t->SetPicture(t == tile ? t->Picture_Pressed() : t->Picture_Normal());
  }
  if (QWidget* sheet = TileSheet(tile))
    PageControl1->setCurrentWidget(sheet);
}

// ---- binding of the controls to the table

void TForm_KDWin10::ToScreen() {
  // Writes checked, enabled and visible for each row.
  for (const TPrivacyRow& row : PrivacyRows()) {
    const TPrivacyControl& c = settings_.control(row.number);
    if (row.number == 51) {
      for (int n = 1; n <= 3; ++n) {
        // No radio stays checked when c.radio is outside 1..3.
        RadioButton_Report(n)->setChecked(c.radio == n);
        RadioButton_Report(n)->setEnabled(c.enabled);
      }
      continue;
    }
    QCheckBox* box = CheckBoxOf(row.number);
    box->setChecked(c.checked);
    box->setEnabled(c.enabled);
    // Only hides; nothing here shows a row again.
    if (!c.visible)
      box->hide();
  }
  TelemetryTaskCheckBoxChecked = CheckBoxOf(34)->isChecked();
}

void TForm_KDWin10::FromScreen() {
  for (const TPrivacyRow& row : PrivacyRows()) {
    // Reads only the checked state (and row 51's radio); enabled and visible stay as the table has
    // them.
    TPrivacyControl& c = settings_.control(row.number);
    if (row.number == 51) {
      // c.radio keeps its value when no radio is checked.
      for (int n = 1; n <= 3; ++n)
        if (RadioButton_Report(n)->isChecked())
          c.radio = n;
      continue;
    }
    c.checked = CheckBoxOf(row.number)->isChecked();
  }
}

void TForm_KDWin10::SetButtons(bool enabled) {
  // Refresh depends only on enabled; the other three also need every hive writable.
  ToskButton_Refresh->setEnabled(enabled);
  // A hive that refuses writes: nothing may be applied.
  for (TToskButton2* b : {ToskButton_Apply, ToskButton_SetToSecureSettings, ToskButton_SetToDefaults})
    b->setEnabled(enabled && writable_);
}

void TForm_KDWin10::SetHostsButtons(bool block, bool copy) {
  // Before Windows 10 the hosts buttons keep their current state.
  if (!os_.win10)
    return;
  // Block is offered only without a block, Remove only with one, Restore only when the backup copy
  // exists.
  Button_Telemetry_Hostsfile_Set->setEnabled(!block);
  Button_Telemetry_Hostsfile_Remove->setEnabled(block);
  Button_Telemetry_Hostsfile_Backup->setEnabled(copy);
}

void TForm_KDWin10::Count_SubOptimalSettings(std::uint32_t& maxSettingsCount) {
  // Reads the controls first so the count covers edits not yet applied.
  FromScreen();
  settings_.Count_SubOptimalSettings(maxSettingsCount);
  LastKnown_SubOptimal_Settings = settings_.LastKnown_SubOptimal_Settings;
}

bool TForm_KDWin10::GET_INFOS(bool SetToDefaults) {
  QStringList readOnly;
  bool block = false, copy = false;
  // The engine read and the hosts checks run on the worker; their results, captured by reference,
  // reach the controls only after it returns. On closing or failure the controls are left as they
  // are.
  if (!OnWorker([&] {
        settings_.GET_INFOS(SetToDefaults);
        readOnly = settings_.ReadOnlyHives();
        if (os_.win10) {
          block = Hosts_HasTelemetryBlock();
          copy = win::FileExists(HostsBackup_Path());
        }
      }))
    return false;
  ToScreen();
  SetHostsButtons(block, copy);
  LastKnown_SubOptimal_Settings = settings_.LastKnown_SubOptimal_Settings;
  LastKnown_MaxCount_Settings = settings_.LastKnown_MaxCount_Settings;
  // SetButtons applies this when RunAction enables the buttons again.
  writable_ = readOnly.isEmpty();
  QStringList lines;
  for (const QString& why : readOnly)
    lines << FormatMessageText(MESSAGE_KDWIN10_HIVE_READONLY, {why}).toHtmlEscaped();
  HTMLabel_ReadOnly->SetHTMLText(lines.join(QStringLiteral("<br>")));
  // 8 px plus 36 per line; e.g. two lines give 80 px, none gives 0.
  HTMLabel_ReadOnly->setFixedHeight(lines.isEmpty() ? 0 : 8 + 18 * int(lines.size()) * 2);
  HTMLabel_ReadOnly->setVisible(!lines.isEmpty());
  return true;
}

// ---- actions

void TForm_KDWin10::RunAction(const std::function<void()>& action) {
  // One at a time, also for a click made by code while an action pumps events.
  if (running_)
    return;
  running_ = true;
  // Detects the page being deleted while events are pumped; then nothing of it may be touched.
  QPointer<TForm_KDWin10> guard(this);
  {
    // run_ points at this scoped run only while the action runs; OnWorker hands work to it.
    TPageRun run(this);
    run_ = &run;
    SetButtons(false);
    // Lets the disabled buttons repaint before the action starts.
    ProcessEventsOnMainThread();
    if (guard && !TPageRun::Closing())
      action();
    if (!guard)
      return;
    run_ = nullptr;
  }
  running_ = false;
  // While closing, the buttons stay disabled and any queued report is dropped.
  if (TPageRun::Closing())
    return;
  SetButtons(true);
  // What the action tells comes once the buttons are back.
  if (const std::function<void()> report = std::exchange(report_, {}))
    report();
}

// Engine work of an action runs on the worker while the window keeps turning; false when the
// window began closing (touch nothing then) or the work failed (said).
bool TForm_KDWin10::OnWorker(const std::function<void()>& body) {
  // Outside RunAction the body runs directly on the calling thread.
  if (!run_) {
    body();
    return true;
  }
  const TWorkerOutcome o = run_->Work(body);
  if (o.Closing)
    return false;
  if (o.Failed) {
    Show_Error(o.Failure.toHtmlEscaped());
    return false;
  }
  return true;
}

void TForm_KDWin10::AdvToolBarButton_RefreshClick() {
  RunAction([this] { GET_INFOS(false); });
}

void TForm_KDWin10::AdvGlowButton_ApplyClick() {
  RunAction([this] {
    FromScreen();
    // "MANUELL" writes every row; -1 marks that no preset counted the rows.
    WriteAndReport(QStringLiteral("MANUELL"), nullptr, -1);
  });
}

void TForm_KDWin10::AdvToolBarButton_SetToDefaultsClick() {
  // The question comes before RunAction; the code treats a return of 6 as yes.
  if (running_ || AskYesOrNo(MESSAGE_KDWIN10_SURETORESET, 6) != 6)
    return;
  RunAction([this] {
    // The kept rows (error reporting, the task, the error-reporting service) keep their state.
    FromScreen();
    // Reads the defaults into table and controls, and writes only when that read succeeded.
    if (GET_INFOS(true))
      WriteAndReport(QStringLiteral("RESET"), nullptr, -1);
  });
}

void TForm_KDWin10::AdvToolBarButton_SetToSecureSettingsClick() {
  if (running_ || AskYesOrNo(MESSAGE_KD_SURETO_AUTO_ZV14, 6) != 6)
    return;
  RunAction([this] {
    FromScreen();
    std::vector<int> rows;
    // Fills rows with the rows the preset changed and returns their count; with zero, only an info
    // is queued and nothing is written.
    const int count = settings_.ApplySecurePreset(&rows);
    ToScreen();
    if (count == 0) {
      report_ = [] { Show_Info(MESSAGE_KD_ASSISTENT_DONE_NIX_ZV14); };
      return;
    }
    WriteAndReport(QStringLiteral("KD_SECURE"), &rows, count);
  });
}

void TForm_KDWin10::WriteAndReport(const QString& action, const std::vector<int>* rows, int presetCount) {
  QString file;
  std::uint32_t saved = 0;
  if (!OnWorker([&] {
        // With rows, only those rows are written; otherwise all of them.
        file = rows ? settings_.SET_INFOS(*rows) : settings_.SET_INFOS();
        saved = Backup_PendingSavedKeys() + Backup_PendingSavedValues();
        // An empty file name means no backup and no change; Report then shows the backup error.
        if (file.isEmpty())
          return;
        Backup_WriteInfo(file, QStringLiteral("PRIVACY"), action, true, QString());
        // With nothing saved, the backup info is closed at once.
        if (saved == 0)
          Backup_CloseInfo(file);
      }))
    return;
  TelemetryTaskCheckBoxChecked = CheckBoxOf(34)->isChecked();
  // Captured by value and queued so RunAction shows it after the buttons come back.
  report_ = [this, file, saved, presetCount] { Report(file, saved, presetCount); };
}

void TForm_KDWin10::Report(const QString& file, std::uint32_t saved, int presetCount) {
  if (file.isEmpty()) {
    // No backup, no change: the error names the folder.
    Show_Error((TPrivacySettings::BackupErrorText() + QStringLiteral("\r\n\r\n") + settings_.backupFolderTried())
                   .toHtmlEscaped()
                   .replace(QStringLiteral("\r\n"), QStringLiteral("<br>")));
    return;
  }
  ShowRefusals();
  // The preset's count says what it changed: rows left unchanged are not in it.
  const int changed = presetCount - int(settings_.refused().size());
  if (presetCount > 0 && changed > 0) {
    QString done = MESSAGE_KD_ASSISTENT_DONE_ZV14;
    done.replace(QStringLiteral("%1"), QString::number(changed), Qt::CaseInsensitive);
    Show_Info(done);
  }
  // The reboot hint follows any saved key or value; the nothing-to-back-up info only a manual or
  // reset write (presetCount below 0) without refusals.
  if (saved > 0)
    Show_Reboot_Hinweis();
  else if (settings_.refused().empty() && presetCount < 0)
    Show_Info(MESSAGEHTML_BACKUP_NIX);
}

void TForm_KDWin10::ShowRefusals() {
  const auto& refused = settings_.refused();
  if (refused.empty())
    return;
  // One box per action: rows without a backup under the backup error, the others by hive.
  QStringList noBackup, others;
  for (const TPrivacyRefusal& r : refused) {
    // Row 51 takes its caption from the label Label_Report, other rows from their checkbox; a
    // trailing colon is dropped.
    QWidget* control = r.row == 51 ? nullptr : CheckBoxOf(r.row);
    QString caption = r.row == 51 ? findChild<QLabel*>(QStringLiteral("Label_Report"))->text()
                                  : static_cast<QCheckBox*>(control)->text();
    if (caption.endsWith(u':'))
      caption.chop(1);
    const QString line = QStringLiteral("• ") + caption.toHtmlEscaped();
    if (r.noBackup)
      noBackup << line;
    else
      others << line + QStringLiteral(" — ") + r.reason.toHtmlEscaped();
  }
  QString text;
  // Rows lacking a backup come first, under the backup error and the folder tried.
  if (!noBackup.isEmpty())
    text += (TPrivacySettings::BackupErrorText() + QStringLiteral("\r\n\r\n") + settings_.backupFolderTried())
                .toHtmlEscaped()
                .replace(QStringLiteral("\r\n"), QStringLiteral("<br>")) +
            QStringLiteral("<br><br>") + MESSAGE_KDWIN10_LEFT_UNCHANGED.toHtmlEscaped() + QStringLiteral("<br>") +
            noBackup.join(QStringLiteral("<br>"));
  // Rows refused for other reasons follow, each with its reason.
  if (!others.isEmpty()) {
    if (!text.isEmpty())
      text += QStringLiteral("<br><br>");
    text += MESSAGE_KDWIN10_NOT_CHANGED.toHtmlEscaped() + QStringLiteral("<br>") + others.join(QStringLiteral("<br>"));
  }
  Show_Error(text);
}

// ---- hosts file

namespace {

// The hosts routines' boxes; their "done" note waits until the page has read again.
void BindHostsBoxes(QString* pendingInfo) {
  // Asking returns true only on yes; the info is kept in pendingInfo for later, errors show at
  // once.
  Hosts_SetMessageBoxes({[](const QString& text) { return AskYesOrNo(text.toHtmlEscaped(), 6) == 6; },
                         [pendingInfo](const QString& text) { *pendingInfo = text; },
                         [](const QString& text) { Show_Error(text.toHtmlEscaped()); }});
}

}  // namespace

void TForm_KDWin10::Button_Telemetry_Hostsfile_SetClick() {
  RunAction([this] {
    // Binds again on each click, so the info lands in this page's pending text.
    BindHostsBoxes(&pendingHostsInfo_);
    pendingHostsInfo_.clear();
    (void)Hosts_AddTelemetryBlock();   // its outcome reaches the person through the bound boxes
    // The info shows only after the page has read again successfully.
    if (GET_INFOS(false) && !pendingHostsInfo_.isEmpty())
      Show_Info(pendingHostsInfo_.toHtmlEscaped());
  });
}

void TForm_KDWin10::Button_Telemetry_Hostsfile_RemoveClick() {
  RunAction([this] {
    BindHostsBoxes(&pendingHostsInfo_);
    pendingHostsInfo_.clear();
    // When the person declines, nothing is read again.
    if (Hosts_RemoveTelemetryBlock() == THostsResult::Declined)
      return;
    if (GET_INFOS(false) && !pendingHostsInfo_.isEmpty())
      Show_Info(pendingHostsInfo_.toHtmlEscaped());
  });
}

void TForm_KDWin10::Button_Telemetry_Hostsfile_BackupClick() {
  RunAction([this] {
    BindHostsBoxes(&pendingHostsInfo_);
    // Reads again only when the restore is Done; this handler never shows the pending info.
    if (Hosts_RestoreBackup() == THostsResult::Done)
      GET_INFOS(false);
  });
}

void Register_Page_KDWin10() {
  // Registers the page under number 9 and its class name with a factory that creates it.
  RegisterPageClass(9, QStringLiteral("TForm_KDWin10"), [] { return new TForm_KDWin10; });
}
