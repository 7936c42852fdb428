#pragma once
// Stand-in for the HTML label of the component suite: a transparent label that draws a
// small HTML subset (b, i, u, br, font colour and size in points, SUP, IND x="n" as a tab stop
// n px from the left, links) with extra line spacing and an optional vertical centring. Text from outside must be escaped before it joins HTMLText.
#include <QColor>
#include <QFont>
#include <QWidget>

#include <memory>

class QTextDocument;

class THTMLabel : public QWidget {
  Q_OBJECT
  Q_PROPERTY(QString HTMLText READ HTMLText WRITE SetHTMLText)
 public:
  enum class TVAlignment { tvaTop, tvaCenter };

  explicit THTMLabel(QWidget* parent = nullptr);

  const QString& HTMLText() const { return html_; }
  void SetHTMLText(const QString& html);
  int LineSpacing() const { return lineSpacing_; }
  void SetLineSpacing(int px);
  TVAlignment VAlignment() const { return valign_; }
  void SetVAlignment(TVAlignment a);
  QColor FontColor() const { return colour_; }
  void SetFontColor(const QColor& c);

  // The height the text takes at the label's width.
  int TextHeight() const;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  // The text laid out for what it was laid out with; built again only when one of them changed.
  const QTextDocument& Document() const;

  QString html_;
  int lineSpacing_ = 0;
  TVAlignment valign_ = TVAlignment::tvaTop;
  QColor colour_ = Qt::black;
  struct TLaidOut {
    QString html;
    QFont font;
    QColor colour;
    int width = -1, lineSpacing = 0;
    bool operator==(const TLaidOut&) const = default;
  };
  mutable TLaidOut laidOut_;
  mutable std::shared_ptr<QTextDocument> document_;
};
