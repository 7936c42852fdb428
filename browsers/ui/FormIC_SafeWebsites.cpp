#include "browsers/ui/FormIC_SafeWebsites.h"

#include "browsers/nogui_IC2.h"
#include "frame/lib/PageReport.h"
#include "frame/lib/ProjectMessages.h"
#include "frame/lib/ToskThreadTimer.h"
#include "frame/lib/global.h"
#include "frame/lib/stripeskins.h"
#include "frame/lib/tosk_apptools2.h"
#include "frame/lib/tosk_Utils.h"
#include "frame/lib/ui/FormOptions.h"
#include "frame/lib/ui/FormYesNo.h"
#include "frame/lib/ui/PageHost.h"
#include "frame/lib/ui/ToskButton2.h"
#include "frame/lib/ui/global_GUI.h"
#include "platform/ui/timage.h"
#include "platform/win/debugout.h"
#include "platform/win/textfile.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QElapsedTimer>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QSet>
#include <QVBoxLayout>
#include <QWindow>

#include <algorithm>

namespace {

constexpr int kMaxEntryLength = 255;
constexpr int kMaxImportLines = 100000;

// The left list's form of a cookie's site: no leading "." and no "www." in any case.
QString SiteShown(QString site) {
  site = site.trimmed();
  while (site.startsWith(QLatin1Char('.')))
    site.remove(0, 1);
  if (site.startsWith(QLatin1String("www."), Qt::CaseInsensitive))
    site.remove(0, 4);
  return site;
}

// A host or a pattern with "*" and "?"; anything else (paths, markup, control characters)
// has no place in the list.
bool IsHostOrPattern(const QString& line) {
  if (line.isEmpty() || line.size() > kMaxEntryLength)
    return false;
  for (const QChar c : line) {
    if (c.isLetterOrNumber())
      continue;
    switch (c.unicode()) {
      case '.': case '-': case '_': case '*': case '?': case ':': case '[': case ']':
        continue;
      default:
        return false;
    }
  }
  return true;
}

TToskButton2* PanelButton(QWidget* panel, const char* name, const QString& caption) {
  TToskButton2* b = New_TranslatedButton(panel, name, caption, false);
  b->SetAutoWidthMin(96);
  return b;
}

// The button has no size of its own for a layout: it gets its caption's width, fixed.
void FitPanelButton(TToskButton2* b) { b->setFixedSize(b->AutoWidthFor(), 32); }

}  // namespace

// ---- list rules

QStringList SafeSites_CollectSites(const VTreeStore& tree) {
  QStringList out;
  QSet<QString> seen;
  tree.ForEach([&](VNode n) {
    const auto* d = tree.GetNodeData<TInternetCleaner2NodeData>(n);
    if (!d || d->IsHeader)
      return;
    const QString site = SiteShown(d->Site());
    if (site.isEmpty())
      return;
    const QString key = TInternetCleaner2::Normalize_CookieHost(site);
    if (seen.contains(key))
      return;
    seen.insert(key);
    out.append(site);
  });
  std::stable_sort(out.begin(), out.end(),
                   [](const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) < 0; });
  return out;
}

bool SafeSites_Contains(const QStringList& list, const QString& entry) {
  const QString key = TInternetCleaner2::Normalize_CookieHost(entry);
  return std::any_of(list.cbegin(), list.cend(),
                     [&](const QString& e) { return TInternetCleaner2::Normalize_CookieHost(e) == key; });
}

bool SafeSites_ReadImportFile(const QString& hostPath, QStringList* entries, QString* why) {
  entries->clear();
  QFile file(hostPath);
  const QFileInfo info(hostPath);
  if (!info.isFile() || !file.open(QIODevice::ReadOnly)) {
    *why = MESSAGE_SAFECOOKIES_IMPORT_NOTALIST;
    return false;
  }
  if (file.size() > kSafeSitesMaxFileBytes) {
    *why = MESSAGE_SAFECOOKIES_IMPORT_NOTALIST;
    return false;
  }
  const QByteArray bytes = file.read(kSafeSitesMaxFileBytes + 1);
  if (bytes.size() > kSafeSitesMaxFileBytes) {
    *why = MESSAGE_SAFECOOKIES_IMPORT_NOTALIST;
    return false;
  }
  win::TextEncoding encoding = win::TextEncoding::Ansi;
  const QString text = win::DecodeText(bytes, &encoding);
  // A zero byte outside UTF-16 means a binary file.
  if ((encoding != win::TextEncoding::Utf16LE && encoding != win::TextEncoding::Utf16BE && bytes.contains('\0')) ||
      text.contains(QChar(0))) {
    *why = MESSAGE_SAFECOOKIES_IMPORT_NOTALIST;
    return false;
  }
  const QStringList lines = text.split(QLatin1Char('\n'));
  if (lines.size() > kMaxImportLines) {
    *why = MESSAGE_SAFECOOKIES_IMPORT_NOTALIST;
    return false;
  }
  QStringList out;
  for (qsizetype i = 0; i < lines.size(); ++i) {
    const QString entry = lines.at(i).trimmed();
    if (entry.isEmpty())
      continue;
    if (!IsHostOrPattern(entry)) {
      *why = FormatMessageText(MESSAGE_SAFECOOKIES_IMPORT_BADLINE, {QString::number(i + 1)});
      return false;
    }
    out.append(entry);
  }
  *entries = out;
  return true;
}

QStringList SafeSites_NewEntries(const QStringList& current, const QStringList& file) {
  // Compared with the list as it was before the import: a line repeated in the file is
  // taken each time, as the list box would take it.
  QSet<QString> known;
  for (const QString& e : current)
    known.insert(TInternetCleaner2::Normalize_CookieHost(e));
  QStringList out;
  for (const QString& line : file)
    if (!known.contains(TInternetCleaner2::Normalize_CookieHost(line)))
      out.append(line);
  return out;
}

bool SafeSites_WriteExportFile(const QString& hostPath, const QStringList& entries) {
  if (hostPath.trimmed().isEmpty())
    return false;
  QFile existing(hostPath);
  if (existing.exists() && !(existing.permissions() & QFileDevice::WriteOwner))
    existing.setPermissions(existing.permissions() | QFileDevice::WriteOwner);
  QString text;
  for (const QString& e : entries)
    text += e + QStringLiteral("\r\n");
  return win::WriteTextFile(hostPath, text, win::TextEncoding::Ansi);
}

// ---- the dialog

TForm_IC_SafeSites::TForm_IC_SafeSites(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMaximizeButtonHint |
                          Qt::WindowCloseButtonHint) {
  setObjectName(QStringLiteral("Form_IC_SafeSites"));
  setWindowTitle(QStringLiteral("Trusted web sites"));
  setProperty("Tag", 1);
  resize(800, 600);
  setMinimumSize(600, 400);
  QPalette pal = palette();
  pal.setColor(QPalette::Window, Qt::white);
  setPalette(pal);
  setAutoFillBackground(true);
  QFont f(QStringLiteral("Tahoma"));
  f.setPixelSize(12);
  setFont(f);

  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->setSpacing(0);
  auto* lists = new QHBoxLayout;
  lists->setContentsMargins(12, 12, 12, 0);
  lists->setSpacing(12);
  outer->addLayout(lists, 1);

  auto* left = new QVBoxLayout;
  left->setSpacing(6);
  Label_Desc1 = new QLabel(this);
  Label_Desc1->setObjectName(QStringLiteral("Label_Desc1"));
  Label_Desc1->setText(QStringLiteral("Web sites with cookies"));
  Label_Desc1->setProperty("Tag", 1);
  ListBox_Sites = new QListWidget(this);
  ListBox_Sites->setObjectName(QStringLiteral("ListBox_Sites"));
  ListBox_Sites->setSelectionMode(QAbstractItemView::ExtendedSelection);
  left->addWidget(Label_Desc1);
  left->addWidget(ListBox_Sites, 1);
  lists->addLayout(left, 1);

  auto* right = new QVBoxLayout;
  right->setSpacing(6);
  Label_Desc2 = new QLabel(this);
  Label_Desc2->setObjectName(QStringLiteral("Label_Desc2"));
  Label_Desc2->setText(QStringLiteral("Cookies of these web sites are kept"));
  Label_Desc2->setProperty("Tag", 1);
  ListBox_SafeCookies = new QListWidget(this);
  ListBox_SafeCookies->setObjectName(QStringLiteral("ListBox_SafeCookies"));
  ListBox_SafeCookies->setSelectionMode(QAbstractItemView::ExtendedSelection);
  auto* editRow = new QHBoxLayout;
  Edit1 = new QLineEdit(this);
  Edit1->setObjectName(QStringLiteral("Edit1"));
  ToskButton_AddFromEdit = new TToskButton2(this);
  ToskButton_AddFromEdit->setObjectName(QStringLiteral("ToskButton_AddFromEdit"));
  ToskButton_AddFromEdit->SetAutoWidth(false);
  ToskButton_AddFromEdit->SetCaption(QStringLiteral("+"));
  ToskButton_AddFromEdit->setFixedSize(32, 26);
  editRow->addWidget(Edit1, 1);
  editRow->addWidget(ToskButton_AddFromEdit);
  right->addWidget(Label_Desc2);
  right->addWidget(ListBox_SafeCookies, 1);
  right->addLayout(editRow);
  auto* rightBox = new QWidget(this);
  rightBox->setLayout(right);
  right->setContentsMargins(0, 0, 0, 0);
  rightBox->setFixedWidth(361);
  lists->addWidget(rightBox);

  Image_Wait = new TImage(this);
  Image_Wait->setObjectName(QStringLiteral("Image_Wait"));
  Image_Wait->resize(64, 64);
  Image_Wait->hide();
  Label_Wait = new QLabel(this);
  Label_Wait->setObjectName(QStringLiteral("Label_Wait"));
  Label_Wait->setAlignment(Qt::AlignCenter);
  Label_Wait->hide();

  Panel_Unten = new QWidget(this);
  Panel_Unten->setObjectName(QStringLiteral("Panel_Unten"));
  Panel_Unten->setFixedHeight(56);
  auto* buttons = new QHBoxLayout(Panel_Unten);
  // Room on the right for the size grip in the corner.
  buttons->setContentsMargins(12, 12, 30, 12);
  ToskButton_AddFromList = PanelButton(Panel_Unten, "ToskButton_AddFromList", QStringLiteral("Keep selected"));
  ToskButton_Export = PanelButton(Panel_Unten, "ToskButton_Export", QStringLiteral("Export"));
  ToskButton_Import = PanelButton(Panel_Unten, "ToskButton_Import", QStringLiteral("Import"));
  ToskButton_Remove = PanelButton(Panel_Unten, "ToskButton_Remove", QStringLiteral("Remove"));
  ToskButton_Ok = PanelButton(Panel_Unten, "ToskButton_Ok", MESSAGE_OK);
  ToskButton_Ok->setProperty("Tag", 0);   // the message text, already in the chosen language
  ToskButton_Ok->SetActionButton(true);
  buttons->addWidget(ToskButton_AddFromList);
  buttons->addStretch(1);
  buttons->addWidget(ToskButton_Export);
  buttons->addWidget(ToskButton_Import);
  buttons->addWidget(ToskButton_Remove);
  buttons->addSpacing(24);
  buttons->addWidget(ToskButton_Ok);
  outer->addWidget(Panel_Unten);

  ToskThreadTimer_Start = new TToskThreadTimer(this);
  ToskThreadTimer_Start->SetInterval(100);
  ToskThreadTimer_Start->SetEnabled(false);
  ToskThreadTimer_Start->OnTimer = [this](QObject*) {
    ToskThreadTimer_Start->SetEnabled(false);
    Search_All_Cookies();
  };

  ToskButton_AddFromEdit->OnClick = [this](QObject*) { ToskButton_AddFromEditClick(); };
  ToskButton_AddFromList->OnClick = [this](QObject*) { ToskButton_AddFromListClick(); };
  ToskButton_Remove->OnClick = [this](QObject*) { ToskButton_RemoveClick(); };
  ToskButton_Export->OnClick = [this](QObject*) { ToskButton_ExportClick(); };
  ToskButton_Import->OnClick = [this](QObject*) { ToskButton_ImportClick(); };
  ToskButton_Ok->OnClick = [this](QObject*) { ToskButton_OkClick(); };
  connect(ListBox_Sites, &QListWidget::itemSelectionChanged, this, [this] { UpdateButtons(); });
  connect(ListBox_SafeCookies, &QListWidget::itemSelectionChanged, this, [this] { UpdateButtons(); });
  connect(Edit1, &QLineEdit::textChanged, this, [this] { UpdateButtons(); });
  connect(Edit1, &QLineEdit::returnPressed, this, [this] { ToskButton_AddFromEditClick(); });
  connect(ListBox_Sites, &QListWidget::itemDoubleClicked, this, [this] { ToskButton_AddFromListClick(); });

  // FormCreate
  OK = false;
  SEARCH_DONE = false;
  LOAD_TRANSLATION_TO_FORM(AppDir + QStringLiteral("\\translation"), UI_LanguageName, this);
  Label_Wait->setText(MESSAGE_PLEASEWAIT);
  Skin_ButtonsOnPanel(Panel_Unten);
  Skin_ButtonsOnForm(this);
  ToskButton_Ok->SetActionButton(true);
  for (TToskButton2* b : {ToskButton_AddFromList, ToskButton_Export, ToskButton_Import, ToskButton_Remove, ToskButton_Ok})
    FitPanelButton(b);
  // The main window's size grip, sizing this dialog from its corner.
  if (MainForm_Ref)
    if (TImage* grip = Clone_SizeGrip(Panel_Unten, MainForm_Ref->Image_SizeGrip())) {
      grip->setObjectName(QStringLiteral("Image_SizeGrip"));
      grip->OnMouseDown = [this](QObject*, Qt::MouseButton button, Qt::KeyboardModifiers, int, int) {
        if (button == Qt::LeftButton && !isMaximized() && windowHandle())
          windowHandle()->startSystemResize(Qt::BottomEdge | Qt::RightEdge);
      };
    }
  if (StripeSkinner_Instance) {
    QImage wait;
    StripeSkinner_Instance->CopyToPicture(64, wait, 71, false, 1.0f);
    Image_Wait->SetPicture(wait);
  }
  AskYesOrNo = [](const QString& text) { return int(::AskYesOrNo(HtmlEscape(text), 6)); };
  ShowInfo = [](const QString& text) { Show_Info(HtmlEscape(text)); };
  ChooseExportFile = [this] {
    return QFileDialog::getSaveFileName(this, QString(), QString(), QStringLiteral("txt-file (*.txt)"));
  };
  ChooseImportFile = [this] {
    return QFileDialog::getOpenFileName(this, QString(), QString(), QStringLiteral("txt-file (*.txt)"));
  };
  UpdateButtons();
  FormResize();
}

TForm_IC_SafeSites::~TForm_IC_SafeSites() = default;

QStringList TForm_IC_SafeSites::SafeCookies() const {
  QStringList out;
  for (int i = 0; i < ListBox_SafeCookies->count(); ++i)
    out.append(ListBox_SafeCookies->item(i)->text());
  return out;
}

void TForm_IC_SafeSites::SetSafeCookies(const QStringList& lines) {
  ListBox_SafeCookies->clear();
  ListBox_SafeCookies->addItems(lines);
  UpdateButtons();
}

void TForm_IC_SafeSites::resizeEvent(QResizeEvent* event) {
  QDialog::resizeEvent(event);
  FormResize();
}

void TForm_IC_SafeSites::FormResize() {
  // The wait picture 16 px above the middle of the site list, the text 16 px below the picture.
  const QRect list = ListBox_Sites->geometry();
  const QPoint mid = list.center();
  Image_Wait->move(mid.x() - 32, mid.y() - 16 - 64);
  Label_Wait->setGeometry(list.left(), Image_Wait->y() + 64 + 16, list.width(), 24);
}

void TForm_IC_SafeSites::UpdateButtons() {
  ToskButton_AddFromList->setEnabled(!ListBox_Sites->selectedItems().isEmpty());
  ToskButton_Remove->setEnabled(!ListBox_SafeCookies->selectedItems().isEmpty());
  ToskButton_AddFromEdit->setEnabled(!Edit1->text().isEmpty());
}

void TForm_IC_SafeSites::Search_All_Cookies() {
  if (SEARCH_DONE || searching_)
    return;
  SEARCH_DONE = true;
  searching_ = true;
  ListBox_Sites->hide();
  FormResize();
  Image_Wait->show();
  Label_Wait->show();
  Image_Wait->raise();
  Label_Wait->raise();
  repaint();

  QStringList sites;
  {
    // A private engine on a tree without a view; its trust list stays empty, so no cookie is
    // left out for being trusted, and every Chromium profile is searched, as the page does.
    VTreeStore hidden;
    TInternetCleaner2 engine(&hidden);
    engine.FLAG_TRUST_WEBSITEDATA = true;
    engine.FLAG_SEARCH_PROFILES_CHROME = true;
    engine.Get_LocalPaths_forUser(QString());
    QElapsedTimer took;
    took.start();
    {
      const VTreeUpdate update(hidden);
      for (TBrowserType b : {bt_FireFox, bt_Chrome, bt_EdgeChrome})
        if (SearchBrowsers.contains(b))
          engine.Search(b, bo_Cookie);
    }
    win::DebugLine(QStringLiteral("SearchCookies took ms=") + QString::number(took.elapsed()));
    sites = SafeSites_CollectSites(hidden);
  }
  ListBox_Sites->clear();
  ListBox_Sites->addItems(sites);
  ListBox_Sites->show();
  Image_Wait->hide();
  Label_Wait->hide();
  Label_Desc1->setText(Label_Desc1->text() + QStringLiteral(" (") + QString::number(sites.size()) + QLatin1Char(')'));
  searching_ = false;
  UpdateButtons();
}

void TForm_IC_SafeSites::ToskButton_AddFromEditClick() {
  const QString text = Edit1->text().trimmed();
  if (text.isEmpty())
    return;
  ListBox_SafeCookies->addItem(text);
  Edit1->clear();
  UpdateButtons();
}

void TForm_IC_SafeSites::ToskButton_AddFromListClick() {
  for (int i = 0; i < ListBox_Sites->count(); ++i) {
    QListWidgetItem* item = ListBox_Sites->item(i);
    if (item->isSelected() && !SafeSites_Contains(SafeCookies(), item->text()))
      ListBox_SafeCookies->addItem(item->text());
  }
  UpdateButtons();
}

void TForm_IC_SafeSites::ToskButton_RemoveClick() {
  for (int i = ListBox_SafeCookies->count() - 1; i >= 0; --i)
    if (ListBox_SafeCookies->item(i)->isSelected())
      delete ListBox_SafeCookies->takeItem(i);
  UpdateButtons();
}

void TForm_IC_SafeSites::ToskButton_ExportClick() {
  const QString file = ChooseExportFile ? ChooseExportFile() : QString();
  if (file.trimmed().isEmpty())
    return;
  if (!SafeSites_WriteExportFile(file, SafeCookies()) && ShowInfo)
    ShowInfo(MESSAGE_SAFECOOKIES_EXPORT_FAILED);
}

void TForm_IC_SafeSites::ToskButton_ImportClick() {
  const QString file = ChooseImportFile ? ChooseImportFile() : QString();
  if (file.trimmed().isEmpty() || !QFileInfo::exists(file))
    return;
  if (!AskYesOrNo || AskYesOrNo(MESSAGE_SAFECOOKIES_IMPORT_ASK_SURE) != 6)
    return;
  QStringList lines;
  QString why;
  if (!SafeSites_ReadImportFile(file, &lines, &why)) {
    if (ShowInfo)
      ShowInfo(why);
    return;
  }
  const QStringList added = SafeSites_NewEntries(SafeCookies(), lines);
  ListBox_SafeCookies->addItems(added);
  QString done = MESSAGE_SAFECOOKIES_IMPORT_DONE;
  done.replace(QStringLiteral("%1"), QString::number(added.size()), Qt::CaseInsensitive);
  if (ShowInfo)
    ShowInfo(done);
  UpdateButtons();
}

void TForm_IC_SafeSites::ToskButton_OkClick() {
  if (searching_)
    return;   // the collection pumps events; leaving in the middle of it is not offered
  OK = true;
  accept();
}

void TForm_IC_SafeSites::closeEvent(QCloseEvent* event) {
  if (searching_) {
    event->ignore();
    return;
  }
  QDialog::closeEvent(event);
}

void TForm_IC_SafeSites::reject() {
  if (!searching_)
    QDialog::reject();
}

bool Edit_SafeSites(QStringList& list, const QList<TBrowserType>& searchBrowsers, QWidget* parent) {
  TForm_IC_SafeSites dialog(parent);
  dialog.SetSafeCookies(list);
  dialog.SearchBrowsers = searchBrowsers;
  dialog.ToskThreadTimer_Start->SetEnabled(true);
  dialog.exec();
  if (!dialog.OK)
    return false;
  list = dialog.SafeCookies();
  return true;
}

void Apply_SafeSites(TInternetCleaner2& engine, const QStringList& list) {
  engine.Clear_TrustedCookies();
  engine.Add_to_TrustedCookies(list);
  engine.Uncheck_Safe_Cookies_inTree();
}

QList<TBrowserType> SafeSites_SearchBrowsers() {
  if (!Form_Options)
    return {bt_FireFox, bt_Chrome, bt_EdgeChrome};
  QList<TBrowserType> out;
  if (Form_Options->CheckBox_IC_FireFox && Form_Options->CheckBox_IC_FireFox->isChecked())
    out.append(bt_FireFox);
  if (Form_Options->CheckBox_IC_Chrome && Form_Options->CheckBox_IC_Chrome->isChecked())
    out.append(bt_Chrome);
  if (Form_Options->CheckBox_IC_EdgeChrome && Form_Options->CheckBox_IC_EdgeChrome->isChecked())
    out.append(bt_EdgeChrome);
  return out;
}

bool Manage_SafeSites(QWidget* parent, QStringList& list) {
  return Edit_SafeSites(list, SafeSites_SearchBrowsers(), parent);
}
