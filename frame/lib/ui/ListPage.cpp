#include "frame/lib/ui/ListPage.h"

#include "frame/lib/PageReport.h"
#include "frame/lib/ProjectMessages.h"
#include "frame/lib/ToskThreadTimer.h"
#include "frame/lib/ui/FormBrowsersOpen.h"
#include "frame/lib/ui/FormYesNo.h"
#include "frame/lib/global.h"
#include "frame/lib/stripeskins.h"
#include "frame/lib/tosk_apptools2.h"
#include "frame/lib/ui/PageHost.h"
#include "frame/lib/ui/ToskButton2.h"
#include "frame/lib/ui/VTree_Kram.h"
#include "frame/lib/ui/global_GUI.h"
#include "platform/inet/browser.h"
#include "platform/ui/htmlabel.h"
#include "platform/ui/timage.h"
#include "platform/ui/vtree_view.h"
#include "platform/win/fileapi.h"

#include <QAction>
#include <QFile>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPixmap>
#include <QTimer>
#include <QVBoxLayout>

namespace {

constexpr int kPageTextPixels = 13;   // the text of the pages' list rows

}  // namespace

void TListPageControls::Create(QWidget* page, const QString& treeName, int nodeHeight) {
  auto* root = new QVBoxLayout(page);
  root->setContentsMargins(0, 0, 0, 0);
  root->setSpacing(0);

  Panel_Oben = new QWidget(page);
  Panel_Oben->setObjectName(QStringLiteral("Panel_Oben"));
  Panel_Oben->setFixedHeight(40);
  Skin_PagePanel(Panel_Oben);
  auto* top = new QHBoxLayout(Panel_Oben);
  top->setContentsMargins(12, 4, 12, 4);
  Label_Total = new QLabel(Panel_Oben);
  Label_Total->setObjectName(QStringLiteral("Label_Total"));
  // The count reads at the size of the list's rows, not at the window's small caption size.
  QFont totalFont = Label_Total->font();
  totalFont.setPixelSize(kPageTextPixels);
  Label_Total->setFont(totalFont);
  ToskButton_Filter = New_TranslatedButton(Panel_Oben, "ToskButton_Filter", QStringLiteral("Filter"));
  ToskButton_Filter->SetDropDownArrow(true);
  CurvyEdit_Filter = new QLineEdit(Panel_Oben);
  CurvyEdit_Filter->setObjectName(QStringLiteral("CurvyEdit_Filter"));
  CurvyEdit_Filter->setFixedWidth(200);
  CurvyEdit_Filter->setStyleSheet(QStringLiteral("QLineEdit { border: 1px solid #a0a0a0; border-radius: 11px; padding: 2px 6px; }"));
  top->addWidget(Label_Total, 1);
  top->addWidget(ToskButton_Filter);
  top->addWidget(CurvyEdit_Filter);
  root->addWidget(Panel_Oben);

  auto* middle = new QWidget(page);
  middle->setObjectName(QStringLiteral("Panel_Middle"));
  Skin_PagePanel(middle);
  auto* stack = new QVBoxLayout(middle);
  stack->setContentsMargins(0, 0, 0, 0);
  Tree = new TVirtualDrawTree(middle);
  Tree->setObjectName(treeName);
  Tree->setProperty("Tag", 1);   // its column texts come from the translation
  Tree->Store().DefaultNodeHeight = nodeHeight;
  Tree->ShowTreeButtons = false;
  stack->addWidget(Tree);
  Panel_NothingFound = new QWidget(middle);
  Panel_NothingFound->setObjectName(QStringLiteral("Panel_NothingFound"));
  Skin_PagePanel(Panel_NothingFound);
  auto* nothing = new QVBoxLayout(Panel_NothingFound);
  Image_NothingFound = new TImage(Panel_NothingFound);
  Image_NothingFound->setObjectName(QStringLiteral("Image_NothingFound"));
  Image_NothingFound->setFixedSize(64, 64);
  HTMLabel_NothingFound = new THTMLabel(Panel_NothingFound);
  HTMLabel_NothingFound->setObjectName(QStringLiteral("HTMLabel_NothingFound"));
  HTMLabel_NothingFound->setFixedHeight(60);
  nothing->addWidget(Image_NothingFound, 0, Qt::AlignHCenter);
  nothing->addWidget(HTMLabel_NothingFound);
  Panel_NothingFound->resize(420, 150);
  Panel_NothingFound->hide();
  root->addWidget(middle, 1);

  Panel_Unten = new QWidget(page);
  Panel_Unten->setObjectName(QStringLiteral("Panel_Unten"));
  Panel_Unten->setFixedHeight(58);
  Skin_PagePanel(Panel_Unten);
  auto* bottom = new QHBoxLayout(Panel_Unten);
  bottom->setContentsMargins(12, 0, 24, 0);
  ToskButton_Refresh = New_TranslatedButton(Panel_Unten, "ToskButton_Refresh", QStringLiteral("Refresh"));
  ToskButton_Refresh->setEnabled(false);
  ToskButton_Delete = New_TranslatedButton(Panel_Unten, "ToskButton_Delete", QStringLiteral("Delete"));
  ToskButton_Delete->SetActionButton(true);
  ToskButton_Delete->setEnabled(false);
  bottom->addStretch(1);
  bottom->addWidget(ToskButton_Refresh);
  bottom->addWidget(ToskButton_Delete);
  root->addWidget(Panel_Unten);
}

void TListPageControls::Add_BeforeFilter(QWidget* widget, int spacingAfter) {
  auto* top = static_cast<QHBoxLayout*>(Panel_Oben->layout());
  const int at = top->indexOf(ToskButton_Filter);
  top->insertWidget(at, widget);
  if (spacingAfter > 0)
    top->insertSpacing(at + 1, spacingAfter);
}

void TListPageControls::Add_BottomLeft(QWidget* widget) {
  auto* bottom = static_cast<QHBoxLayout*>(Panel_Unten->layout());
  int at = 0;
  while (at < bottom->count() && !bottom->itemAt(at)->spacerItem())
    ++at;
  bottom->insertWidget(at, widget);
}

void TListPageControls::Finish(const QList<QMenu*>& menus, const QString& nothingFoundHtml) {
  Finish(menus, nothingFoundHtml, QImage());
}

void TListPageControls::Finish(const QList<QMenu*>& menus, const QString& nothingFoundHtml, const QImage& searchIcon) {
  Skin_ButtonsOnPanel(Panel_Unten);
  Skin_ButtonsOnPanel(Panel_Oben);
  for (TToskButton2* b : {ToskButton_Filter, ToskButton_Refresh, ToskButton_Delete}) {
    b->setFixedHeight(b == ToskButton_Filter ? 28 : 34);
    b->setMinimumWidth(b->AutoWidthFor());
  }
  if (MainForm_Ref) {
    for (QMenu* m : menus)
      m->setStyleSheet(MainForm_Ref->MenuStyler_Shared());
    Clone_SizeGrip(Panel_Unten, MainForm_Ref->Image_SizeGrip());
  }
  Set_NothingFoundText(nothingFoundHtml);
  QImage icon;
  if (StripeSkinner_Instance)
    StripeSkinner_Instance->CopyToPicture(64, icon, 3, false, 1.0f);
  Image_NothingFound->SetPicture(icon);
  const QString iconFile = win::HostPathOf(AppDir + QStringLiteral("\\skins\\searchbar_icon.png"));
  if (!searchIcon.isNull())
    CurvyEdit_Filter->addAction(QIcon(QPixmap::fromImage(searchIcon)), QLineEdit::LeadingPosition);
  else if (!iconFile.isEmpty() && QFile::exists(iconFile))
    CurvyEdit_Filter->addAction(QIcon(iconFile), QLineEdit::LeadingPosition);
  CurvyEdit_Filter->setPlaceholderText(MESSAGE_SEARCHBOXES_EMPTYTEXT);
}

void TListPageControls::Place_NothingFound() {
  QWidget* middle = Panel_NothingFound->parentWidget();
  Panel_NothingFound->move((middle->width() - Panel_NothingFound->width()) / 2,
                           qMax(0, (middle->height() - Panel_NothingFound->height()) / 2));
}

void TListPageControls::Show_NothingFound(bool show) {
  Panel_NothingFound->setVisible(show);
  Tree->setVisible(!show);
  if (show) {
    Place_NothingFound();
    Panel_NothingFound->raise();
  }
}

void TListPageControls::Set_NothingFoundText(const QString& html, const QString& problem) {
  HTMLabel_NothingFound->SetHTMLText(QStringLiteral("<P align=\"center\">") + html +
                                     (problem.isEmpty() ? QString() : QStringLiteral("<br>") + HtmlEscape(problem)) +
                                     QStringLiteral("</P>"));
}

void TListPageControls::Set_Buttons(bool enabled) {
  ToskButton_Refresh->setEnabled(enabled);
  ToskButton_Filter->setEnabled(enabled);
  CurvyEdit_Filter->setEnabled(enabled);
  ToskButton_Delete->setEnabled(enabled && Tree->Store().GetFirst());
}

TListPage::TListPage(QWidget* parent, const QString& formClass, const QString& formName, const QString& treeName,
                     int nodeHeight)
    : TModulePage(parent) {
  SetFormClass(formClass);
  setObjectName(formName);
  Create(this, treeName, nodeHeight);
  ToskButton_Filter->OnClick = [this](QObject*) { ToskButton_FilterClick(); };
  ToskButton_Refresh->OnClick = [this](QObject*) { Refresh_Clicked(); };
  ToskButton_Delete->OnClick = [this](QObject*) { Delete_Clicked(); };
  connect(CurvyEdit_Filter, &QLineEdit::textChanged, this, [this] { Filter_Text_Changed(); });
  AdvPopupMenu_Filter = new QMenu(this);
  AdvPopupMenu_Filter->setObjectName(QStringLiteral("AdvPopupMenu_Filter"));
  ToskThreadTimer_Starter = New_StarterTimer(this, [this] { Starter_Ticked(); });
  OpenAddress = [](const QString& address) {
    QString refusal;
    if (inet::OpenHttpsAddress(address, &refusal))
      return true;
    Show_Info(FormatMessageHtml(MESSAGEHTML_INET_LINK_REFUSED, {address}));
    return false;
  };
}

TListPage::~TListPage() = default;

void TListPage::ToskThreadTimer_StarterTimer() {
  ToskThreadTimer_Starter->SetEnabled(false);
  Starter_Ticked();
}

void TListPage::ToskButton_FilterClick() {
  if (IsBusy())   // the menu's items would change the list under the run
    return;
  AdvPopupMenu_Filter->popup(ToskButton_Filter->mapToGlobal(QPoint(0, ToskButton_Filter->height())));
}

bool TListPage::Delete_Enabled() const { return bool(Tree->Store().GetFirst()); }

void TListPage::SetButtons(bool enabled) {
  ToskButton_Refresh->setEnabled(enabled);
  ToskButton_Filter->setEnabled(enabled);
  CurvyEdit_Filter->setEnabled(enabled);
  ToskButton_Delete->setEnabled(enabled && Delete_Enabled());
}

void TListPage::ShowNothingFound(bool show) { Show_NothingFound(show); }

void TListPage::PlaceNothingFound() { Place_NothingFound(); }

QAction* TListPage::Add_AllUsersItem(int group) {
  AdvPopupMenu_Filter->addSeparator();
  MenuItem_Filter_AllUsers = AddAllUsersItem(AdvPopupMenu_Filter, group, [this] { Apply_Filter(); });
  return MenuItem_Filter_AllUsers;
}

void TListPage::Use_FirstUse(const QString& caption, const QString& html, QCheckBox* (*optionBox)()) {
  firstUseBox_ = optionBox;
  firstUseEntry_ = -1;
  firstUseCaption_ = caption;
  firstUseHtml_ = html;
}

void TListPage::Use_FirstUse(int entry, const QString& html, QCheckBox* (*optionBox)()) {
  Use_FirstUse(QString(), html, optionBox);
  firstUseEntry_ = entry;
}

void TListPage::Use_FirstUse_AfterRefresh(int entry, const QString& html, QCheckBox* (*optionBox)()) {
  Use_FirstUse(entry, html, optionBox);
  firstUseAfterRefresh_ = true;
}

void TListPage::First_Refresh_Ended() {
  if (firstUseAfterRefresh_ && firstUseBox_)
    Show_FirstUse_AfterRun(this, FormClass(), firstUseEntry_, firstUseHtml_, firstUseBox_);
}

void TListPage::Forget_FirstUse_ForTests() { Forget_FirstUse_Shown(); }

void TListPage::showEvent(QShowEvent* event) {
  TModulePage::showEvent(event);
  PlaceNothingFound();
  if (shownOnce_)
    return;
  shownOnce_ = true;
  if (!firstUseBox_ || firstUseAfterRefresh_)
    return;
  if (firstUseEntry_ >= 0)
    Show_FirstUse_Later(this, FormClass(), firstUseEntry_, firstUseHtml_, firstUseBox_);
  else
    Show_FirstUse_Later(this, FormClass(), firstUseCaption_, firstUseHtml_, firstUseBox_);
}

void TListPage::resizeEvent(QResizeEvent* event) {
  TModulePage::resizeEvent(event);
  // Once the layout has given the list its new width.
  QTimer::singleShot(0, this, [this] {
    Fit_Columns();
    PlaceNothingFound();
  });
}

void TListPage::Fit_Columns() {
  if (!fitColumns_.isEmpty())
    FitColumnWidths_Visible(Tree, fitColumns_);
}

int Filter_TwoLevels(VTreeStore& store, const std::function<bool(VNode)>& isGroup,
                     const std::function<bool(VNode)>& matches) {
  int visible = 0;
  const VTreeUpdate update(store);
  for (VNode top = store.GetFirst(); top; top = store.GetNextSibling(top)) {
    if (!isGroup(top)) {
      const bool show = matches(top);
      store.SetVisible(top, show);
      visible += show ? 1 : 0;
      continue;
    }
    bool any = false;
    for (VNode n = store.GetFirstChild(top); n; n = store.GetNextSibling(n)) {
      const bool show = matches(n);
      store.SetVisible(n, show);
      visible += show ? 1 : 0;
      any = any || show;
    }
    store.SetVisible(top, any);
  }
  return visible;
}

int Count_Shown(const VTreeStore& store, const std::function<bool(VNode)>& isGroup) {
  int count = 0;
  store.ForEach([&](VNode n) { count += !isGroup(n) && store.IsVisible(n) ? 1 : 0; });
  return count;
}

void TInfoBar::Create(QWidget* parent) {
  Panel_InfoBar = new QWidget(parent);
  Panel_InfoBar->setObjectName(QStringLiteral("Panel_InfoBar"));
  Skin_InfobarPanel(Panel_InfoBar);
  auto* il = new QHBoxLayout(Panel_InfoBar);
  il->setContentsMargins(12, 4, 12, 4);
  Image_InfoBar = new TImage(Panel_InfoBar);
  Image_InfoBar->setObjectName(QStringLiteral("Image_InfoBar"));
  Image_InfoBar->setFixedSize(48, 48);
  HTMLabel_Status = new THTMLabel(Panel_InfoBar);
  HTMLabel_Status->setObjectName(QStringLiteral("HTMLabel_Status"));
  HTMLabel_Status->setFixedHeight(48);
  il->addWidget(Image_InfoBar);
  il->addWidget(HTMLabel_Status, 1);
}

QLabel* TInfoBar::AddCounter(const char* name, int icon) {
  auto* img = new TImage(Panel_InfoBar);
  img->setFixedSize(16, 16);
  img->SetPicture(StripPicture(16, icon));
  auto* l = new QLabel(Panel_InfoBar);
  l->setObjectName(QLatin1String(name));
  l->setMinimumWidth(70);
  Panel_InfoBar->layout()->addWidget(img);
  Panel_InfoBar->layout()->addWidget(l);
  return l;
}

void TInfoBar::SetStatus(const QString& html, int icon) {
  HTMLabel_Status->SetHTMLText(html);
  Image_InfoBar->SetPicture(StripPicture(48, icon));
}

QAction* AddMenuItem(QMenu* menu, const char* name, const QString& caption, int icon, std::function<void()> click) {
  QAction* a = menu->addAction(caption);
  a->setObjectName(QLatin1String(name));
  a->setProperty("Tag", 1);
  if (icon >= 0)
    a->setIcon(QIcon(QPixmap::fromImage(StripPicture(16, icon))));
  QObject::connect(a, &QAction::triggered, menu, [click = std::move(click)] { click(); });
  return a;
}
