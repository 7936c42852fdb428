#include "platform/ui/htmlabel.h"

#include <QAbstractTextDocumentLayout>
#include <QPainter>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

#include <memory>

namespace {

std::unique_ptr<QTextDocument> Layout(const QString& html, const QFont& font, const QColor& colour, int width,
                                      int lineSpacing) {
  auto doc = std::make_unique<QTextDocument>();
  doc->setDocumentMargin(0);
  doc->setDefaultFont(font);
  doc->setDefaultStyleSheet(QStringLiteral("body { color: %1; } a { color: %1; }").arg(colour.name()));
  // The label's texts break lines with <br>; plain line breaks are not breaks in HTML.
  doc->setHtml(QStringLiteral("<body>") + html + QStringLiteral("</body>"));
  doc->setTextWidth(width);
  if (lineSpacing > 0) {
    QTextCursor all(doc.get());
    all.select(QTextCursor::Document);
    QTextBlockFormat f;
    f.setLineHeight(lineSpacing, QTextBlockFormat::LineDistanceHeight);
    all.mergeBlockFormat(f);
  }
  return doc;
}

}  // namespace

THTMLabel::THTMLabel(QWidget* parent) : QWidget(parent) {
  setAttribute(Qt::WA_TranslucentBackground);
  setFocusPolicy(Qt::NoFocus);
}

void THTMLabel::SetHTMLText(const QString& html) {
  html_ = html;
  update();
}

void THTMLabel::SetLineSpacing(int px) {
  lineSpacing_ = px;
  update();
}

void THTMLabel::SetVAlignment(TVAlignment a) {
  valign_ = a;
  update();
}

void THTMLabel::SetFontColor(const QColor& c) {
  colour_ = c;
  update();
}

int THTMLabel::TextHeight() const {
  return static_cast<int>(Layout(html_, font(), colour_, width(), lineSpacing_)->size().height() + 0.5);
}

void THTMLabel::paintEvent(QPaintEvent*) {
  const auto doc = Layout(html_, font(), colour_, width(), lineSpacing_);
  const int textHeight = static_cast<int>(doc->size().height() + 0.5);
  const int y = valign_ == TVAlignment::tvaCenter ? std::max(0, (height() - textHeight) / 2) : 0;
  QPainter p(this);
  p.translate(0, y);
  QAbstractTextDocumentLayout::PaintContext ctx;
  ctx.palette.setColor(QPalette::Text, colour_);
  ctx.clip = QRectF(0, 0, width(), height() - y);
  doc->documentLayout()->draw(&p, ctx);
}
