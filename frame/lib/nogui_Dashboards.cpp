/*
 * Builds the start page's dashboard as rich-text fragments and pixel layout numbers. The skin
 * colours are read from skin.ini on first use through DashboardSkin and held in a function-local
 * optional until ForgetDashboardSkin empties it. The colour wrappers and DashboardICHtml all draw
 * on that cache, so the first of them to run reads SkinFolder. The row builders escape outside
 * values with HtmlEscape and colour their markers with a fixed entry colour. The layout functions
 * are plain arithmetic on client sizes.
 */
#include "frame/lib/nogui_Dashboards.h"

#include "frame/lib/PageReport.h"
#include "frame/lib/ProjectMessages.h"
#include "frame/lib/global.h"
#include "frame/lib/tosk_INI.h"
#include "platform/model/vcl_events.h"
#include "platform/win/debugout.h"

#include <algorithm>
#include <optional>

namespace {

// A function-local static, created on the first call. Empty means the skin has not been read yet,
// or was forgotten. No lock guards it.
std::optional<TDashboardSkin>& Loaded() {
  static std::optional<TDashboardSkin> skin;
  return skin;
}

// Replaces the first occurrence only, and leaves the text unchanged when `what` is absent:
// "a::b::c" becomes "a:b::c".
QString ReplaceFirst(QString text, const QString& what, const QString& by) {
  const qsizetype at = text.indexOf(what);
  if (at >= 0)
    text.replace(at, what.size(), by);
  return text;
}

// The bullet and count colour of the rows, fixed and not taken from the skin.
const QString kEntryColour = QStringLiteral("#e5c278");

}  // namespace

TDashboardSkin ReadDashboardSkin(const QString& skinFolder) {
  const QString ini = skinFolder + QStringLiteral("\\skin.ini");
  // Any exception while reading or converting a key is logged and that colour becomes black. The
  // other keys are still read.
  const auto colour = [&ini](const char* key) {
    try {
      return ColorFromTColor(Ini_ReadColor(ini, QStringLiteral("Dashboards"), QLatin1String(key)));
    } catch (...) {
      win::DebugLine(QStringLiteral("** skin colour Dashboards/") + QLatin1String(key) + QStringLiteral(" unreadable"));
      return QColor(Qt::black);
    }
  };
  TDashboardSkin s;
  s.BackgroundColor = colour("BackgroundColor");
  s.BoxStartColor = colour("BoxStartColor");
  s.BoxEndColor = colour("BoxEndColor");
  s.BoxGlowColor = colour("BoxGlowColor");
  s.BoxHeaderFontColor = colour("BoxHeaderFontColor");
  s.ButtonColor = colour("ButtonColor");
  s.ButtonColorHover = colour("ButtonColorHover");
  s.ButtonFontColor = colour("ButtonFontColor");
  s.ActionButtonColor = colour("ActionButtonColor");
  s.ActionButtonColorHover = colour("ActionButtonColorHover");
  s.ActionButtonFontColor = colour("ActionButtonFontColor");
  s.TextNormalColor = colour("TextNormalColor");
  s.TextInfoColor = colour("TextInfoColor");
  // A substring test on the whole upper-cased path, not just the last folder name.
  const bool light = skinFolder.toUpper().contains(QStringLiteral("LIGHT"));
  s.ShadowColor = light ? QColor(0x80, 0x80, 0x80) : QColor(Qt::black);
  s.ShadowOffset = light ? 4 : 8;
  return s;
}

void LoadDashboardSkin() {
  // Reads only when the cache is empty. After ForgetDashboardSkin, the next call reads the
  // SkinFolder current at that time.
  if (!Loaded())
    Loaded() = ReadDashboardSkin(SkinFolder);
}

const TDashboardSkin& DashboardSkin() {
  LoadDashboardSkin();
  // Loaded() holds a value here because LoadDashboardSkin has just filled it. The reference lasts
  // until ForgetDashboardSkin resets the optional.
  return *Loaded();
}

void ForgetDashboardSkin() { Loaded().reset(); }

QString WrapInColor(const QColor& colour, const QString& text) {
  // HexRgb writes "#rrggbb", so any alpha is dropped. `text` is inserted without escaping.
  return QStringLiteral("<FONT color=\"") + colour.name(QColor::HexRgb) + QStringLiteral("\">") + text +
         QStringLiteral("</FONT>");
}

QString WrapNormalColor(const QString& text) {
  return WrapInColor(DashboardSkin().TextNormalColor, ReplaceFirst(text, QStringLiteral("::"), QStringLiteral(":")));
}

QString WrapInfoColor(const QString& text) { return WrapInColor(DashboardSkin().TextInfoColor, text); }

QString DashboardHeaderHtml(const QString& text, std::int64_t total) {
  // The text is inserted unescaped. Its first "%1" is filled with the total after wrapping; if
  // there is no "%1", the HTML is left as is.
  const QString html = QStringLiteral("<SUP><FONT size=\"20\">") + WrapInfoColor(text) + QStringLiteral("</FONT></SUP><br>");
  return ReplaceFirst(html, QStringLiteral("%1"), QString::number(total));
}

QString DashboardRecentRow(const QString& value) {
  return QStringLiteral("<FONT color=\"") + kEntryColour + QStringLiteral("\"><b>\u2022 </b></FONT>") + HtmlEscape(value) +
         QStringLiteral("<br>");
}

QString DashboardMostRow(std::int64_t count, const QString& value) {
  return QStringLiteral("<FONT color=\"") + kEntryColour + QStringLiteral("\"><b>") + QString::number(count) +
         QStringLiteral("</b></FONT><IND x=\"48\">") + HtmlEscape(value) + QStringLiteral("<br>");
}

QString DashboardICName(const QString& headerText) {
  return QStringLiteral("<FONT color=\"") + kEntryColour + QStringLiteral("\">") + HtmlEscape(headerText) +
         QStringLiteral("</FONT>");
}

QString DashboardICCount(std::uint32_t checked, std::uint32_t total, std::int64_t checkedBytes, const QString& bytesText) {
  // For example, 5 of 5 gives "5 " plus MESSAGE_OBJECTS, and 3 of 5 gives "3 / 5 " plus
  // MESSAGE_OBJECTS.
  QString text = checked == total ? QString::number(total) + QLatin1Char(' ') + MESSAGE_OBJECTS
                                  : QString::number(checked) + QStringLiteral(" / ") + QString::number(total) +
                                        QLatin1Char(' ') + MESSAGE_OBJECTS;
  // The bytes line follows a newline, not "<br>". It is added only when checkedBytes is above 0.
  if (checkedBytes > 0)
    text += QLatin1Char('\n') + bytesText;
  return text;
}

QString DashboardICHtml(const TDashboardICText& t) {
  QString text;
  // With roots, the found text is used, plus extra lines when not all are checked or when
  // something was deleted. Without roots, the deleted text is used if anything was deleted, else
  // the nothing-found text.
  if (t.Roots > 0) {
    text = MESSAGE_DASHBOARD_IC_DONE_FOUND;
    if (!t.AllChecked)
      text += QStringLiteral("<br>") + MESSAGE_DASHBOARD_IC_DONE_FOUND_ADDER;
    if (t.Deleted != 0)
      text += QStringLiteral("<br>") + MESSAGE_DASHBOARD_IC_DONE_DELETED;
  } else {
    text = t.Deleted != 0 ? MESSAGE_DASHBOARD_IC_DONE_DELETED : MESSAGE_DASHBOARD_IC_DONE_FOUND_NOTHING;
  }
  // Each first "%n" becomes a marker of its own, then the markers become the escaped values:
  // a value never takes part in the replacing of the ones after it.
  const QString values[7] = {{},           QString::number(t.Found),   QString::number(t.Checked), t.FoundBytes,
                             t.CheckedBytes, QString::number(t.Deleted), t.DeletedBytes};
  // Only the first "%n" of each number gets a marker; any repeat of the same "%n" stays literal.
  // The markers are private-use characters U+E001 to U+E006, and values[0] is empty so that
  // values[n] belongs to "%n".
  for (int n : {1, 3, 2, 4, 5, 6})
    text = ReplaceFirst(text, QLatin1Char('%') + QString::number(n), QString(QChar(0xE000 + n)));
  for (int n = 1; n <= 6; ++n)
    text.replace(QChar(0xE000 + n), HtmlEscape(values[n]));
  // WrapNormalColor also turns the first "::" of the finished text, escaped values included, into
  // ":".
  return WrapNormalColor(text);
}

// Eighty pixels go to the rest of the panel and 21 to each row, with at least 5 rows. For example,
// 290 gives 210 / 21 = 10 rows, and any height up to 184 gives 5.
int DashboardListRows(int panelClientHeight) { return std::max(5, (panelClientHeight - 80) / 21); }

int DashboardListPanelHeight(int clientHeight) {
  // 190 px up to a client height of 880, then 21 px more for each full 42 px beyond. For example,
  // 1000 gives 120 / 42 = 2, so 2 * 21 + 190 = 232.
  return clientHeight > 880 ? (clientHeight - 880) / 42 * 21 + 190 : 190;
}

int DashboardICPanelHeight(bool doneIC, int roots, int panelClientWidth, int defaultHeight) {
  if (!doneIC || roots <= 0)
    return defaultHeight;
  // Up to 910 px wide, the roots stand in one column at 40 px each. Wider, they use two columns
  // with halves rounded up: 3 roots give 104 + 120 = 224 narrow and 104 + 80 = 184 wide.
  return panelClientWidth <= 910 ? 104 + 40 * roots : 104 + 40 * ((roots + 1) / 2);
}

bool DashboardShowsFormDataTile(int clientWidth) { return clientWidth > 972; }
bool DashboardShowsRecentJumpLists(int clientWidth) { return clientWidth > 1400; }

std::uint32_t DashboardUseCount(std::int64_t accessCount) {
  // The value is masked through uint64, so negative counts keep their low 32 bits: -1 gives
  // 0xFFFFFFFF, while 0x100000000 gives 0 and is then shown as 1.
  const auto low = static_cast<std::uint32_t>(static_cast<std::uint64_t>(accessCount) & 0xFFFFFFFFu);
  return std::max<std::uint32_t>(1, low);
}

// Only 0 is changed; negative counts pass through unchanged.
std::int64_t DashboardVisits(std::int64_t visitCount) { return visitCount == 0 ? 1 : visitCount; }
