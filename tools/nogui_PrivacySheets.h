#pragma once
// The privacy page's sheets and navigation tiles without widgets: what each sheet holds, in the
// order shown (the privacy table's rows, headings, the hosts buttons), which tile shows which
// sheet on which release and where it stands, and what a Windows before 10 does not show. The
// page lays out exactly this; the tests check it against the table.
#include "tools/nogui_PrivacyTable.h"

#include <QString>
#include <QStringList>

#include <vector>

// What a sheet holds, in the order shown: a table row's check box (or the radio buttons of row
// 51), a small heading, or the hosts-file buttons. Texts are the English defaults the
// translation replaces.
struct TPrivacySheetItem {
  enum Kind { Row, Heading, Hosts } kind;
  int row;             // Row: the table row
  const char* name;    // Heading: the label's name
  const char* text;
};

struct TPrivacySheet {
  const char* name;
  const char* suffix;   // Label_Title_<suffix>, HTMLabel_<suffix>, Image_<suffix>
  int icon;
  const char* title;
  const char* explanation;
  std::vector<TPrivacySheetItem> items;
};

const std::vector<TPrivacySheet>& PrivacySheets();

// Tiles in design order: number, sheet, caption, strip icon, shown from Windows 10 only.
struct TPrivacyTile {
  int number;
  const char* sheet;
  const QString* caption;
  int icon;
  bool win10;
};

const std::vector<TPrivacyTile>& PrivacyTiles();

// The sheet that holds a table row; null for none.
const TPrivacySheet* PrivacySheetOfRow(int row);
// The sheet a tile shows; null for none.
const TPrivacySheet* PrivacySheetOfTile(const TPrivacyTile& tile);
// A tile shows on the release: the Windows 10 ones from 10 on, Internet Explorer not on 11.
bool PrivacyTile_Shown(const TPrivacyTile& tile, const TPrivacyOs& os);
// Its place from the top (0 first): the design order; before Windows 10 the five classic tiles
// (Services, Shares, System, Internet Explorer, Media Player) take the first five places.
int PrivacyTile_Place(const TPrivacyTile& tile, const TPrivacyOs& os);
// The tile the page opens on: telemetry, before Windows 10 services.
int PrivacyFirstTile(const TPrivacyOs& os);
// The controls and headings a Windows before 10 does not show on the sheets its tiles show:
// rows of the Windows 10 releases, and a heading whose rows are all such rows.
QStringList PrivacyHiddenBeforeWin10();
