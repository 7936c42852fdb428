#pragma once
// The start page's dashboard without widgets: its skin colours (skin.ini [Dashboards], read
// once), the two colour wrappers, the rich texts of its rows and header, and the layout rules
// of its panels. Every value from outside is escaped here before it joins the rich text.
#include <QColor>
#include <QString>

#include <cstdint>

struct TDashboardSkin {
  QColor BackgroundColor, BoxStartColor, BoxEndColor, BoxGlowColor, BoxHeaderFontColor;
  QColor ButtonColor, ButtonColorHover, ButtonFontColor;
  QColor ActionButtonColor, ActionButtonColorHover, ActionButtonFontColor;
  QColor TextNormalColor, TextInfoColor;
  QColor ShadowColor;
  int ShadowOffset = 8;
};

// Reads the skin of a skin folder: a missing or broken colour is black; the shadow is grey and
// 4 px when the folder's path, upper-cased, holds "LIGHT", else black and 8 px.
TDashboardSkin ReadDashboardSkin(const QString& skinFolder);
// The skin of SkinFolder, read on the first call (LoadDashboardSkin) and kept.
void LoadDashboardSkin();
const TDashboardSkin& DashboardSkin();
// Tests and a change of skin: the next LoadDashboardSkin reads again.
void ForgetDashboardSkin();

// `text` in the skin's normal text colour (its first "::" made ":") or its info colour:
// <FONT color="#rrggbb">text</FONT>, the colour written from the parsed colour.
QString WrapNormalColor(const QString& text);
QString WrapInfoColor(const QString& text);
QString WrapInColor(const QColor& colour, const QString& text);

// The header: the found total (or the text without one) large, in the info colour.
QString DashboardHeaderHtml(const QString& text, std::int64_t total);
// A row of a "recent" list (a bullet) and of a "most" list (the count, then the value at 48 px).
QString DashboardRecentRow(const QString& value);
QString DashboardMostRow(std::int64_t count, const QString& value);
// The browser name of an internet-trace row.
QString DashboardICName(const QString& headerText);
// The count of an internet-trace row: "n objects" when all are checked, else "c / n objects";
// then a line with the checked bytes (already as text) when there are any.
QString DashboardICCount(std::uint32_t checked, std::uint32_t total, std::int64_t checkedBytes, const QString& bytesText);

// What the internet-trace panel says (its texts carry %1..%6).
struct TDashboardICText {
  std::uint32_t Roots = 0;           // top-level nodes of the page's tree
  bool AllChecked = false;
  std::uint32_t Found = 0, Checked = 0, Deleted = 0;
  QString FoundBytes, CheckedBytes, DeletedBytes;   // as size texts
};
QString DashboardICHtml(const TDashboardICText& t);

// Layout rules (client sizes of the page and panels in px).
int DashboardListRows(int panelClientHeight);
int DashboardListPanelHeight(int clientHeight);
int DashboardICPanelHeight(bool doneIC, int roots, int panelClientWidth, int defaultHeight);
bool DashboardShowsFormDataTile(int clientWidth);
bool DashboardShowsRecentJumpLists(int clientWidth);
// A jump-list row's use count: the low 32 bits of AccessCount, at least 1.
std::uint32_t DashboardUseCount(std::int64_t accessCount);
// A site's visits as the list shows them: 0 is shown as 1.
std::int64_t DashboardVisits(std::int64_t visitCount);
