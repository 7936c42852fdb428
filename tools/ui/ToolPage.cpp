/*
 * Shared helpers of the tool pages: a message box, the modal drive dialog, the hidden drive combo,
 * a progress bar fed by an engine, the list panel and its right-click menu, cell drawing,
 * bottom-row buttons, Stop and the four marking items. TToolPage's constructor installs the
 * default box and drive dialog, which tests can replace. The run flag `running_` is handed around
 * by reference, so the check guard and the marking items read its value at the moment they fire.
 * ReleaseTreeEvents must run before a page frees its rows, because those handlers hold pointers
 * into the page.
 */
#include "tools/ui/ToolPage.h"

#include "frame/lib/RunFlags.h"
#include "frame/lib/global.h"
#include "frame/lib/ui/ListPage.h"
#include "frame/lib/ui/PageHost.h"
#include "frame/lib/ui/ToskButton2.h"
#include "frame/lib/ui/VTree_Kram.h"
#include "frame/lib/ui/global_GUI.h"
#include "platform/model/vtree_counts.h"
#include "platform/ui/vtree_view.h"

#include <QComboBox>
#include <QMenu>
#include <QMessageBox>
#include <QPainter>
#include <QProgressBar>
#include <QVBoxLayout>

#include <climits>

void ShowToolBox(QWidget* owner, const QString& text, TUndeleterBox icon) {
  // Error maps to Critical and Warning to Warning; any other value gets the information icon.
  const auto i = icon == TUndeleterBox::Error     ? QMessageBox::Critical
                 : icon == TUndeleterBox::Warning ? QMessageBox::Warning
                                                  : QMessageBox::Information;
  QMessageBox box(i, ProductTitle, text, QMessageBox::Ok, owner);
  box.exec();
}

// Accepted alone is not enough: the dialog's own OK flag must also be set.
bool RunDriveDialogModal(TForm_DriveSelect& dialog) { return dialog.exec() == QDialog::Accepted && dialog.OK; }

QComboBox* AddHiddenDriveCombo(QWidget* page) {
  auto* combo = new QComboBox(page);
  combo->setObjectName(QStringLiteral("DriveComboBoxEx1"));
  combo->hide();
  return combo;
}

void FillDriveCombo(QComboBox* combo, const QList<TDriveItem>& drives) {
  combo->clear();
  // The letter is stored as QString item data so it can be read back from the combo later.
  for (const TDriveItem& d : drives)
    combo->addItem(d.Text(), QVariant(QString(d.Letter)));
  // An empty list leaves no current item (-1) rather than a stale index.
  combo->setCurrentIndex(drives.isEmpty() ? -1 : 0);
}

void ShowProgressOn(QProgressBar* bar, const TUndeleterProgress& progress) {
  // QProgressBar takes int, so a Max of 5,000,000,000 shows as INT_MAX, and a negative Position
  // shows as 0.
  bar->setMaximum(int(qMin<std::int64_t>(progress.Max, std::int64_t(INT_MAX))));
  bar->setValue(int(qBound<std::int64_t>(0, progress.Position, std::int64_t(INT_MAX))));
}

TVirtualDrawTree* AddListPanel(QWidget* page, QVBoxLayout* root, const QString& treeName, QVBoxLayout** layout) {
  auto* middle = new QWidget(page);
  middle->setObjectName(QStringLiteral("Panel_Middle"));
  Skin_PagePanel(middle);
  auto* ml = new QVBoxLayout(middle);
  ml->setContentsMargins(0, 0, 0, 0);
  auto* tree = new TVirtualDrawTree(middle);
  tree->setObjectName(treeName);
  ml->addWidget(tree);
  // A stretch of 1 gives the panel all the height the other rows leave.
  root->addWidget(middle, 1);
  if (layout)
    *layout = ml;
  return tree;
}

void PopupOnRightClick(TVirtualDrawTree* tree, QMenu* menu, std::function<void()> before) {
  tree->setContextMenuPolicy(Qt::CustomContextMenu);
  QObject::connect(tree, &QWidget::customContextMenuRequested, menu,
                   [tree, menu, before = std::move(before)](const QPoint& at) {
                     if (before)
                       before();
                     menu->popup(tree->mapToGlobal(at));
                   });
}

void RefuseChecksWhile(VTreeStore& store, const bool& running, std::function<void()> checked) {
  // A check while the page runs would start or change work under the run.
  store.OnChecking = [run = &running](VTreeStore&, VNode, TCheckState&, bool& allowed) { allowed = !*run; };
  store.OnChecked = [checked = std::move(checked)](VTreeStore&, VNode) { checked(); };
}

void ReleaseTreeEvents(TVirtualDrawTree* tree) {
  VTreeStore& s = tree->Store();
  // Clearing all four handlers stops any later draw, check or sort from reaching the page's
  // lambdas while its rows are freed.
  tree->OnDrawNode = nullptr;
  s.OnChecking = nullptr;
  s.OnChecked = nullptr;
  s.OnCompareNodes = nullptr;
}

void DrawToolCell(const TVTPaintInfo& info, TVirtualDrawTree* tree, const std::function<void(QFont&)>& font,
                  const std::function<void(QPainter&, QRect& cell, TCellText& text)>& fill) {
  QPainter& p = *info.Canvas;
  // save/restore keeps this cell's font and pen from leaking into the next cell.
  p.save();
  QFont f = p.font();
  font(f);
  p.setFont(f);
  // A selected row is drawn white only when the tree has focus; an unfocused selection stays
  // black.
  p.setPen(info.Selected && tree->hasFocus() ? Qt::white : Qt::black);
  QRect cell = info.ContentRect.adjusted(2, 0, -2, 0);
  TCellText t;
  fill(p, cell, t);
  // `fill` may have moved the cell's left edge, so elision uses the final width; ElideMiddle keeps
  // both ends of a long path.
  p.drawText(cell, t.Flags, p.fontMetrics().elidedText(t.Text, Qt::ElideMiddle, cell.width()));
  p.restore();
}

TToskButton2* AddToolButton(QWidget* parent, const char* name, const QString& caption, std::function<void()> click) {
  TToskButton2* b = New_TranslatedButton(parent, name, caption);
  b->OnClick = [click = std::move(click)](QObject*) { click(); };
  return b;
}

TToskButton2* AddMainMenuButton(QWidget* parent) {
  return AddToolButton(parent, "ToskButton_MainMenu", QStringLiteral("Main menu"), [] {
    if (MainForm_Ref)
      MainForm_Ref->ShowMainmenu();
  });
}

TToskButton2* AddOptionsButton(QWidget* parent) {
  return AddToolButton(parent, "ToskButton_Options", QStringLiteral("Options"), [] {
    if (MainForm_Ref)
      MainForm_Ref->MenuItem_OptionsClick(MainForm_Ref->AsSender());
  });
}

void StopToolRun(TToskButton2* stop) {
  // STOP_NOW is the global flag the engines poll. The button is disabled so a second press does
  // nothing, and pumping events lets a waiting engine see the flag.
  STOP_NOW = true;
  stop->setEnabled(false);
  ProcessEventsOnMainThread();
}

void TMarkItems::Create(QMenu* menu, TVirtualDrawTree* tree, const bool& running, const int (&icons)[4],
                        std::function<void()> marked) {
  auto item = [&](const char* name, const QString& caption, int icon, bool check, bool selectedOnly) {
    // Each action gets its own copy of `marked`, plus a pointer to `running` that is read when the
    // action is triggered.
    return AddMenuItem(menu, name, caption, icon, [tree, run = &running, marked, check, selectedOnly] {
      // The flag is checked again here, so an item left enabled from an earlier popup still does
      // nothing during a run.
      if (*run)
        return;
      check ? CheckVisibleNodes(tree, selectedOnly) : UncheckVisibleNodes(tree, selectedOnly);
      marked();
    });
  };
  // The icons are in this order: 0 mark selected, 1 unmark selected, 2 mark all, 3 mark none.
  MarkSelected = item("PopUp_MarkSelected", QStringLiteral("Mark selected"), icons[0], true, true);
  UnmarkSelected = item("PopUp_UnmarkSelected", QStringLiteral("Unmark selected"), icons[1], false, true);
  MarkAll = item("PopUp_MarkAll", QStringLiteral("Mark all"), icons[2], true, false);
  MarkNone = item("PopUp_MarkNone", QStringLiteral("Mark none"), icons[3], false, false);
}

void TMarkItems::Enable(int selected, int visible, bool running) const {
  MarkSelected->setEnabled(selected > 0 && !running);
  UnmarkSelected->setEnabled(selected > 0 && !running);
  MarkAll->setEnabled(visible > 0 && !running);
  MarkNone->setEnabled(visible > 0 && !running);
}

TToolPage::TToolPage(QWidget* parent, const QString& formClass, const QString& formName) : TModulePage(parent) {
  SetFormClass(formClass);
  setObjectName(formName);
  // The default box is owned by this page, so it is modal over it.
  ShowBox = [this](const QString& text, TUndeleterBox icon) { ShowToolBox(this, text, icon); };
  RunDriveDialog = RunDriveDialogModal;
}

TToolPage::~TToolPage() = default;

void TToolPage::SetStatus(const QString& html, int icon) { info_.SetStatus(html, icon); }

void TToolPage::Create_MarkItems(QMenu* menu, TVirtualDrawTree* tree, const int (&icons)[4], std::function<void()> marked) {
  // `running_` is a member of this page, so the reference held by the items stays valid as long as
  // they do. The actions are also copied into the public PopUp_ fields.
  marks_.Create(menu, tree, running_, icons, std::move(marked));
  PopUp_MarkSelected = marks_.MarkSelected;
  PopUp_UnmarkSelected = marks_.UnmarkSelected;
  PopUp_MarkAll = marks_.MarkAll;
  PopUp_MarkNone = marks_.MarkNone;
}
