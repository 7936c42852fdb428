#include "platform/ui/htmlabel.h"

#include "platform/model/vcl_events.h"

#include <QAbstractTextDocumentLayout>
#include <QPainter>
#include <QRegularExpression>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

#include <algorithm>
#include <memory>

namespace {

// Stands for an IND tag until the document is built: a character no text of ours holds.
constexpr char16_t kIndent = 0xE000;

// The label's own tags in terms QTextDocument knows: FONT size in points (not HTML's 1..7),
// SUP as text raised to the top of its line at its own size, IND x="n" as a tab stop at n px.
QString RichText(const QString& html, QList<int>& tabs) {
  static const QRegularExpression fontTag(QStringLiteral("<font\\b([^>]*)>"), QRegularExpression::CaseInsensitiveOption);
  static const QRegularExpression sizeAttr(QStringLiteral("\\bsize\\s*=\\s*\"?(\\d+)\"?"),
                                           QRegularExpression::CaseInsensitiveOption);
  static const QRegularExpression supOpen(QStringLiteral("<sup\\s*>"), QRegularExpression::CaseInsensitiveOption);
  static const QRegularExpression supClose(QStringLiteral("</sup\\s*>"), QRegularExpression::CaseInsensitiveOption);
  static const QRegularExpression ind(QStringLiteral("<ind\\s+x\\s*=\\s*\"?(\\d+)\"?\\s*/?>"),
                                      QRegularExpression::CaseInsensitiveOption);
  // Most texts hold few of these tags, or none: a text without one is not searched for it.
  const auto holds = [](const QString& text, QLatin1StringView tag) { return text.contains(tag, Qt::CaseInsensitive); };
  QString out;
  out.reserve(html.size());
  qsizetype from = 0;
  for (auto it = holds(html, QLatin1StringView("<font")) ? fontTag.globalMatch(html) : QRegularExpressionMatchIterator();
       it.hasNext();) {
    const QRegularExpressionMatch m = it.next();
    out += QStringView(html).mid(from, m.capturedStart() - from);
    QString attrs = m.captured(1);
    const QRegularExpressionMatch size = sizeAttr.match(attrs);
    if (size.hasMatch())
      attrs.replace(size.capturedStart(), size.capturedLength(),
                    QStringLiteral("style=\"font-size:%1px\"").arg(FontHeightPixels(size.captured(1).toInt())));
    out += QStringLiteral("<font") + attrs + QLatin1Char('>');
    from = m.capturedEnd();
  }
  out += QStringView(html).mid(from);
  if (holds(out, QLatin1StringView("<sup")))
    out.replace(supOpen, QStringLiteral("<span style=\"vertical-align:top\">"));
  if (holds(out, QLatin1StringView("</sup")))
    out.replace(supClose, QStringLiteral("</span>"));
  if (!holds(out, QLatin1StringView("<ind")))
    return out;
  QString done;
  from = 0;
  for (auto it = ind.globalMatch(out); it.hasNext();) {
    const QRegularExpressionMatch m = it.next();
    done += QStringView(out).mid(from, m.capturedStart() - from);
    done += QChar(kIndent);
    const int x = m.captured(1).toInt();
    if (!tabs.contains(x))
      tabs << x;
    from = m.capturedEnd();
  }
  done += QStringView(out).mid(from);
  std::sort(tabs.begin(), tabs.end());
  return done;
}

std::unique_ptr<QTextDocument> Layout(const QString& html, const QFont& font, const QColor& colour, int width,
                                      int lineSpacing) {
  auto doc = std::make_unique<QTextDocument>();
  doc->setDocumentMargin(0);
  doc->setDefaultFont(font);
  doc->setDefaultStyleSheet(QStringLiteral("body { color: %1; } a { color: %1; }").arg(colour.name()));
  // The label's texts break lines with <br>; plain line breaks are not breaks in HTML.
  QList<int> tabs;
  doc->setHtml(QStringLiteral("<body>") + RichText(html, tabs) + QStringLiteral("</body>"));
  if (!tabs.isEmpty()) {
    for (QTextCursor c = doc->find(QString(QChar(kIndent))); !c.isNull(); c = doc->find(QString(QChar(kIndent)), c))
      c.insertText(QStringLiteral("\t"));
    QList<QTextOption::Tab> stops;
    for (int x : tabs)
      stops << QTextOption::Tab(x, QTextOption::LeftTab);
    QTextCursor all(doc.get());
    all.select(QTextCursor::Document);
    QTextBlockFormat f;
    f.setTabPositions(stops);
    all.mergeBlockFormat(f);
  }
  doc->setTextWidth(width);
  if (lineSpacing > 0) {
    QTextCursor all(doc.get());
    all.select(QTextCursor::Document);
    QTextBlockFormat f;
    f.setLineHeight(lineSpacing, QTextBlockFormat::LineDistanceHeight);
    all.mergeBlockFormat(f);
  }
  // A laid-out line forgets its shaping and shapes its text again at every paint, unless it is
  // told to keep it: a label is painted far more often than its text changes.
  for (QTextBlock b = doc->begin(); b.isValid(); b = b.next())
    b.layout()->setCacheEnabled(true);
  return doc;
}

}  // namespace

THTMLabel::THTMLabel(QWidget* parent) : QWidget(parent) {
  setAttribute(Qt::WA_TranslucentBackground);
  setFocusPolicy(Qt::NoFocus);
}

// The same value again asks for no paint: the dashboard sets its texts again at every repaint.
void THTMLabel::SetHTMLText(const QString& html) {
  if (html == html_)
    return;
  html_ = html;
  update();
}

void THTMLabel::SetLineSpacing(int px) {
  if (px == lineSpacing_)
    return;
  lineSpacing_ = px;
  update();
}

void THTMLabel::SetVAlignment(TVAlignment a) {
  if (a == valign_)
    return;
  valign_ = a;
  update();
}

void THTMLabel::SetFontColor(const QColor& c) {
  if (c == colour_)
    return;
  colour_ = c;
  update();
}

const QTextDocument& THTMLabel::Document() const {
  const TLaidOut now{html_, font(), colour_, width(), lineSpacing_};
  if (!document_ || !(laidOut_ == now)) {
    document_ = Layout(html_, font(), colour_, width(), lineSpacing_);
    laidOut_ = now;
  }
  return *document_;
}

int THTMLabel::TextHeight() const { return static_cast<int>(Document().size().height() + 0.5); }

void THTMLabel::paintEvent(QPaintEvent*) {
  // Nothing to draw: no document is laid out for it (a label is often empty until it is filled).
  if (html_.isEmpty())
    return;
  const QTextDocument& doc = Document();
  const int textHeight = static_cast<int>(doc.size().height() + 0.5);
  const int y = valign_ == TVAlignment::tvaCenter ? std::max(0, (height() - textHeight) / 2) : 0;
  QPainter p(this);
  p.translate(0, y);
  QAbstractTextDocumentLayout::PaintContext ctx;
  ctx.palette.setColor(QPalette::Text, colour_);
  ctx.clip = QRectF(0, 0, width(), height() - y);
  doc.documentLayout()->draw(&p, ctx);
}
