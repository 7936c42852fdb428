/*
 * Lists the DNS cache rows from a TDNSSource, under painted group rows when the list is grouped,
 * and clears the cache where the source allows it. A refresh reads on a worker through TPageRun
 * while an animation replaces the list, then fills the store and lets Apply_Filter set the status
 * line. Clearing asks first, clears on a worker and always rereads. running_ keeps reads and
 * clears from overlapping.
 */
#include "tools/ui/FormDNS.h"

#include "frame/lib/DateTime.h"
#include "frame/lib/ui/FormBrowsersOpen.h"
#include "frame/lib/PageReport.h"
#include "frame/lib/ProjectMessages.h"
#include "frame/lib/ToskThreadTimer.h"
#include "frame/lib/VTree_Text.h"
#include "frame/lib/global.h"
#include "frame/lib/tosk_apptools2.h"
#include "frame/lib/ui/FormOptions.h"
#include "frame/lib/ui/FormYesNo.h"
#include "frame/lib/ui/PageRun.h"
#include "frame/lib/ui/ToskButton2.h"
#include "frame/lib/ui/VTree_Kram.h"
#include "frame/lib/ui/global_GUI.h"
#include "platform/ui/htmlabel.h"
#include "platform/ui/vtree_view.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMovie>
#include <QPainter>
#include <QTimer>
#include <QVBoxLayout>

TForm_DNS::TForm_DNS(QWidget* parent)
    : TListPage(parent, QStringLiteral("TForm_DNS"), QStringLiteral("Form_DNS"), QStringLiteral("ListView_DNS"), 24),
      source_(NewDNSTreeSource()) {
  CreateControls();
  LOAD_TRANSLATION_TO_FORM(AppDir + QStringLiteral("\\translation"), UI_LanguageName, this);
  Label_Total->setText(MESSAGE_TOOLBARS_PLEASE_WAIT_SHORT);
  Finish({}, MESSAGEHTML_NOTHINGFOUND_DNS);
  ToskThreadTimer_Starter->SetEnabled(true);
}

TForm_DNS::~TForm_DNS() = default;

void TForm_DNS::SetSource(std::unique_ptr<TDNSSource> source) { source_ = std::move(source); }

void TForm_DNS::CreateControls() {
  ToskButton_Filter->hide();   // the list has no filter menu
  ToskButton_Delete->SetCaption(QStringLiteral("Clear DNS cache"));
  Set_FitColumns({0, 2});
  Use_FirstUse(7, MESSAGEHTML_DNS_TUTORIAL,
               []() -> QCheckBox* { return Form_Options ? Form_Options->CheckBox_Other_Info_DNS : nullptr; });

  // What the list holds, under the header row.
  Label_Source = new QLabel(this);
  Label_Source->setObjectName(QStringLiteral("Label_Source"));
  Label_Source->setWordWrap(true);
  Label_Source->setContentsMargins(12, 2, 12, 6);
  Label_Source->hide();
  // The page's layout is taken to be a QVBoxLayout; index 1 puts the label right after its first
  // item.
  static_cast<QVBoxLayout*>(layout())->insertWidget(1, Label_Source);

  ListView_DNS->Indent = 0;
  VTreeStore& store = ListView_DNS->Store();
  store.SetRecordType<TDNSNodeData>();
  store.SetColumns({{QStringLiteral("Name"), 320}, {QStringLiteral("Type"), 80}, {QStringLiteral("Data"), 320},
                    {QStringLiteral("Recorded"), 150}});

  ListView_DNS->OnDrawNode = [this](TVirtualDrawTree*, const TVTPaintInfo& info) { DrawCell(info); };
  // A group row: its caption in bold blue across the row, a line after it.
  ListView_DNS->OnBeforeItemPaint = [this](TVirtualDrawTree*, QPainter* p, VNode node, const QRect& r, bool& custom) {
    const TDNSNodeData* d = Row(node);
    if (!d || !d->IsGroup)
      return;
    // custom tells the tree this row is painted here; data rows leave it false and go through
    // DrawCell.
    custom = true;
    p->save();
    p->fillRect(r, Qt::white);
    QFont f = p->font();
    f.setPointSize(10);
    f.setBold(true);
    p->setFont(f);
    const QColor blue(52, 148, 244);
    p->setPen(blue);
    const QRect text = r.adjusted(8, 0, -8, 0);
    const QString caption = ShortenText(p->fontMetrics(), d->Header, text.width());
    p->drawText(text, Qt::AlignLeft | Qt::AlignVCenter, caption);
    // The rule starts 8 pixels after the caption: in a row from 0 to 600 the text starts at 8, so
    // a 200-pixel caption starts the rule at 216; a caption filling the width leaves no rule.
    const int lineFrom = text.left() + p->fontMetrics().horizontalAdvance(caption) + 8;
    if (lineFrom < text.right())
      p->fillRect(QRect(lineFrom, r.center().y(), text.right() - lineFrom, 1), blue.lighter(150));
    p->restore();
  };

  // Shown instead of the list while a read runs, centred on the page.
  Image_Animation = new QLabel(this);
  Image_Animation->setObjectName(QStringLiteral("Image_Animation"));
  Image_Animation->setFixedSize(192, 192);
  Image_Animation->setAlignment(Qt::AlignCenter);
  Image_Animation->hide();
  Label_Animation = new QLabel(this);
  Label_Animation->setObjectName(QStringLiteral("Label_Animation"));
  Label_Animation->setAlignment(Qt::AlignCenter);
  Label_Animation->hide();
}

void TForm_DNS::resizeEvent(QResizeEvent* event) {
  TListPage::resizeEvent(event);
  PlaceAnimation();
}

void TForm_DNS::ShowAnimation(bool on) {
  if (on) {
    // The movie is loaded on first use; afterwards it is restarted only when animations are
    // enabled.
    if (!movie_)
      Load_Animation(Image_Animation, movie_, AppDir + QStringLiteral("\\skins\\Search_IC.gif"), this);
    else if (ShowAnimations_Enabled)
      movie_->start();
    Label_Animation->setText(MESSAGE_ZV20_CLEANER_STATUS_SEARCH);
    PlaceAnimation();
  } else if (movie_) {
    movie_->stop();
  }
  // The list is hidden during a read, and the two labels are raised above their sibling widgets.
  ListView_DNS->setVisible(!on);
  Image_Animation->setVisible(on);
  Label_Animation->setVisible(on);
  if (on) {
    Image_Animation->raise();
    Label_Animation->raise();
  }
}

void TForm_DNS::PlaceAnimation() {
  const QSize label = Label_Animation->sizeHint().expandedTo(QSize(240, 20));
  const int x = (width() - Image_Animation->width()) / 2;
  // On an 800 by 600 page the image sits at 304, 189, and the label, at least 240 by 20, sits 4
  // pixels below it at 385.
  const int y = std::max(0, (height() - Image_Animation->height() - 30) / 2);
  Image_Animation->move(x, y);
  Label_Animation->setGeometry((width() - label.width()) / 2, y + Image_Animation->height() + 4, label.width(), label.height());
}

const TDNSNodeData* TForm_DNS::Row(VNode node) const { return ListView_DNS->Store().GetNodeData<TDNSNodeData>(node); }

void TForm_DNS::UpdateButtons() {
  ToskButton_Refresh->setEnabled(!running_);
  const QString refusal = source_ ? source_->ClearRefusal() : QString();
  // Clearing needs no run in progress, some rows and an empty refusal; the refusal becomes the
  // tooltip, and an empty one clears it.
  ToskButton_Delete->setEnabled(!running_ && rows_ > 0 && refusal.isEmpty());
  ToskButton_Delete->setToolTip(refusal);
}

void TForm_DNS::MenuItem_RefreshClick() {
  if (running_ || !source_)
    return;
  {
    // The scope bounds TRunningFlag and TPageRun, so the note, the buttons and the filter below
    // are updated after both end.
    const TRunningFlag flag(running_);
    TPageRun run(this);
    Label_Total->setText(MESSAGE_TOOLBARS_PLEASE_WAIT_SHORT);
    UpdateButtons();
    ListView_DNS->Store().Clear();
    rows_ = hostsRows_ = 0;
    ShowNothingFound(false);
    ShowAnimation(true);
    TDNSRead read;
    TDNSSource* source = source_.get();
    // Only the raw source pointer and the result go into the worker; the read gets
    // TPageRun::StopAsked as its stop check.
    const TWorkerOutcome o = run.Work([&] { read = source->Read(&TPageRun::StopAsked); });
    // When the page is closing, the method returns at once and leaves the widgets as they are.
    if (o.Closing)
      return;
    ShowAnimation(false);
    // A worker failure replaces the read's own problem text.
    problem_ = o.Failed ? o.Failure : read.Problem;
    Fill(DNSListOf(std::move(read)));
  }
  const QString note = source_->Note();
  Label_Source->setText(note);
  Label_Source->setVisible(!note.isEmpty());
  UpdateButtons();
  Apply_Filter();
}

// Rows are moved out of the list; when it is not grouped, each row is added under a default VNode
// instead of a group row. FullExpand then opens every group.
void TForm_DNS::Fill(TDNSList list) {
  VTreeStore& store = ListView_DNS->Store();
  const VTreeUpdate update(store);
  grouped_ = list.Grouped;
  rows_ = list.Rows;
  hostsRows_ = list.HostsRows;
  for (TDNSGroup& g : list.Groups) {
    VNode parent;
    if (grouped_) {
      parent = store.AddChild();
      auto* d = store.GetNodeData<TDNSNodeData>(parent);
      d->IsGroup = true;
      d->Header = g.Header;
    }
    for (TDNSRow& r : g.Rows)
      store.GetNodeData<TDNSNodeData>(store.AddChild(parent))->Row = std::move(r);
  }
  store.FullExpand();
}

VNode TForm_DNS::FindGroupByHeader(const QString& header) const {
  const VTreeStore& store = ListView_DNS->Store();
  // Only top-level rows are searched, with a case-sensitive header match; no match gives an empty
  // VNode.
  for (VNode n = store.GetFirst(); n; n = store.GetNextSibling(n))
    if (Row(n)->IsGroup && Row(n)->Header == header)
      return n;
  return {};
}

int TForm_DNS::VisibleRowCount() const {
  return Count_Shown(ListView_DNS->Store(), [this](VNode n) { return Row(n)->IsGroup; });
}

void TForm_DNS::Apply_Filter() {
  VTreeStore& store = ListView_DNS->Store();
  // The filter text is upper-cased once here, and DNSRowMatches gets it in that form.
  const QString f = CurvyEdit_Filter->text().toUpper();
  const int visible = Filter_TwoLevels(
      store, [this](VNode n) { return Row(n)->IsGroup; }, [&](VNode n) { return DNSRowMatches(Row(n)->Row, f); });
  QString text = DNSStatusText(rows_, hostsRows_, visible);
  if (!problem_.isEmpty())
    text += QStringLiteral(" - ") + problem_;
  Label_Total->setText(text);
  Label_Total->setToolTip(problem_);
  const bool none = visible == 0;
  if (none)
    Set_NothingFoundText(MESSAGEHTML_NOTHINGFOUND_DNS, problem_);
  ShowNothingFound(none);
}

void TForm_DNS::ToskButton_DeleteClick() {
  // The button's enabling rules are checked again, since Delete_Clicked also reaches here.
  if (running_ || !source_ || rows_ == 0 || !source_->ClearRefusal().isEmpty())
    return;
  if (AskYesOrNo(MESSAGE_DNS_SURETODELETE, 7) != 6)
    return;
  QString error;
  bool cleared = false;
  {
    const TRunningFlag flag(running_);
    TPageRun run(this);
    // The list is emptied before clearing, and rows come back only through the reread at the end.
    ListView_DNS->Store().Clear();
    rows_ = hostsRows_ = 0;
    Label_Total->setText(MESSAGE_TOOLBARS_PLEASE_WAIT_SHORT);
    UpdateButtons();
    TDNSSource* source = source_.get();
    const TWorkerOutcome o = run.Work([&] { cleared = source->Clear(&error); });
    if (o.Closing)
      return;
    // A worker failure counts as not cleared, with its failure text as the error.
    if (o.Failed) {
      cleared = false;
      error = o.Failure;
    }
  }
  if (!cleared)
    Show_Error(HtmlEscape(error));
  // The reread runs after a failure too, so the list is refilled either way.
  MenuItem_RefreshClick();
}

void TForm_DNS::DrawCell(const TVTPaintInfo& info) {
  const TDNSNodeData* d = Row(info.Node);
  if (!d || d->IsGroup)
    return;
  QPainter& p = *info.Canvas;
  p.save();
  SetRowTextStyle(p, info.Selected && ListView_DNS->hasFocus());
  const TDNSRow& row = d->Row;
  QString text;
  switch (info.Column) {
    case 0: text = row.Name; break;
    case 1: text = row.Type; break;
    case 2: text = row.Data; break;
    // Columns from 3 on show the recorded time in local time, or a dash when it is not valid.
    default: text = row.Time.isValid() ? DateTimeText(row.Time.toLocalTime()) : QStringLiteral("-");
  }
  const QRect cell = info.ContentRect;
  // When grouped, data rows are indented 16 pixels in the first column under their caption; the
  // text is centred vertically, so a 24-pixel cell with a 16-pixel font gives 4.
  TextOutEllipsis(&p, cell, grouped_ && info.Column == 0 ? 16 : 0, qMax(0, (cell.height() - p.fontMetrics().height()) / 2), text);
  p.restore();
}

void Register_Page_DNS() {
  RegisterPageClass(7, QStringLiteral("TForm_DNS"), [] { return new TForm_DNS; });
}
