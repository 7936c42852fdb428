/*
 * Holds the fixed tables of the privacy page: sheets, each with a title, a description and a list
 * of items, and navigation tiles that point at sheets by name. The helpers map a row or a tile to
 * its sheet, decide which tiles show on which Windows version and where they go, and list the
 * controls to hide before Windows 10. Both tables are function-local statics built on first use.
 * The references and sheet pointers handed out stay valid for the life of the program.
 */
#include "tools/nogui_PrivacySheets.h"

#include "frame/lib/ProjectMessages.h"

const std::vector<TPrivacySheet>& PrivacySheets() {
  using K = TPrivacySheetItem::Kind;
  // The number after each sheet's short name is repeated as the fourth field of its tile, so the
  // two tables must change together. A Row item's number is a 1-based index into PrivacyRows (see
  // Win10Only). A Heading item names a control and carries row 0. The Hosts item carries neither a
  // row nor text, and row 51 also has a null text, so code that reads item text must allow null.
  static const std::vector<TPrivacySheet> sheets = {
      {"TabSheet0", "Telemetry", 37, "Telemetry",
       "Windows collects data on how this computer is used and sends it to Microsoft. A check mark turns "
       "that collecting off; blocking the telemetry servers in the hosts file also stops the connections.",
       {{K::Row, 3, nullptr, "Turn off telemetry: Windows sends no diagnostic data (policy)"},
        {K::Row, 4, nullptr, "Turn off the application telemetry (Application Impact Telemetry)"},
        {K::Row, 1, nullptr, "Disable the telemetry services (Connected User Experiences, WAP push)"},
        {K::Row, 34, nullptr, "Disable the scheduled task \"Microsoft Compatibility Appraiser\""},
        {K::Heading, 0, "Label_Hostsfile", "Telemetry servers in the hosts file:"},
        {K::Hosts, 0, nullptr, nullptr}}},
      {"TabSheet_Apps", "Apps", 172, "App permissions",
       "Apps from the Store may use the devices and data of this account. A check mark takes that permission "
       "away from all apps; Windows then asks no more.",
       {{K::Row, 7, nullptr, "Deny apps access to messages (SMS and MMS)"},
        {K::Row, 8, nullptr, "Deny apps access to the calendar"},
        {K::Row, 9, nullptr, "Deny apps access to the camera"},
        {K::Row, 10, nullptr, "Deny apps access to the microphone"},
        {K::Row, 11, nullptr, "Deny apps access to radios (Bluetooth, mobile network)"},
        {K::Row, 12, nullptr, "Deny apps access to the location"},
        {K::Row, 13, nullptr, "Deny apps access to the account information (name, picture)"},
        {K::Row, 45, nullptr, "Deny apps access to diagnostic data of other apps"},
        {K::Row, 46, nullptr, "Deny apps access to the documents library"},
        {K::Row, 47, nullptr, "Deny apps access to the pictures library"},
        {K::Row, 48, nullptr, "Deny apps access to the videos library"},
        {K::Row, 49, nullptr, "Deny apps access to the contacts"},
        {K::Row, 50, nullptr, "Deny apps access to tasks"}}},
      {"TabSheet_Update", "Update", 204, "Windows Update",
       "How this Windows gets its updates. A check mark keeps updates between this computer and Microsoft "
       "and stops downloads that were not asked for.",
       {{K::Row, 14, nullptr, "Get updates only from Microsoft, not from or for other computers"},
        {K::Row, 15, nullptr, "Do not download updates of Store apps automatically"},
        {K::Row, 16, nullptr, "Do not search Windows Update for drivers"}}},
      {"TabSheet_GPS", "GPS", 56, "Location",
       "Windows and apps can find out where this computer is. A check mark turns location and the "
       "sensors off for every user.",
       {{K::Row, 17, nullptr, "Turn off location for all users"},
        {K::Row, 18, nullptr, "Turn off location for scripts"},
        {K::Row, 19, nullptr, "Turn off the sensors"}}},
      {"TabSheet_Network", "Network", 126, "Network",
       "Windows connects by itself and tests the connection with Microsoft's servers. A check mark stops that.",
       {{K::Row, 20, nullptr, "Do not connect to suggested open hotspots automatically"},
        {K::Row, 29, nullptr, "Do not test the Internet connection with Microsoft's servers"}}},
      {"TabSheet_Sync", "Sync", 92, "Synchronisation",
       "With a Microsoft account Windows copies settings to Microsoft and to other computers. A check mark "
       "keeps them on this computer.",
       {{K::Row, 21, nullptr, "Do not synchronise any settings"},
        {K::Row, 22, nullptr, "Do not synchronise the settings of apps"},
        {K::Row, 23, nullptr, "Do not synchronise the settings of programs"},
        {K::Row, 24, nullptr, "Do not synchronise the desktop theme"},
        {K::Row, 25, nullptr, "Do not synchronise the browser settings"},
        {K::Row, 26, nullptr, "Do not synchronise passwords"}}},
      {"TabSheet_Internet", "Internet", 31, "Internet",
       "Parts of Windows that go online by themselves. A check mark keeps them offline.",
       {{K::Row, 5, nullptr, "Do not let OneDrive synchronise files"},
        {K::Row, 6, nullptr, "Do not let Windows Media DRM go online"},
        {K::Row, 27, nullptr, "Do not share handwriting data with Microsoft"},
        {K::Row, 28, nullptr, "Do not send error reports of the handwriting recognition"}}},
      {"TabSheet_Services", "Services", 69, "Services",
       "Services of Windows that report errors or set the clock over the Internet.",
       {{K::Heading, 0, "Label_Report", "Windows error reporting:"},
        {K::Row, 51, nullptr, nullptr},
        {K::Row, 61, nullptr, "Set the clock from a time server on the Internet"},
        {K::Row, 65, nullptr, "Disable the Windows Time service"},
        {K::Row, 66, nullptr, "Disable the Windows Error Reporting service"}}},
      {"TabSheet_Shares", "Shares", 140, "Shares and remote access",
       "Who may reach this computer over the network. Without a check mark the access is closed.",
       {{K::Row, 52, nullptr, "Let anonymous users list the accounts and shares"},
        {K::Row, 57, nullptr, "Allow Remote Desktop connections to this computer"},
        {K::Row, 58, nullptr, "Allow Remote Assistance invitations"},
        {K::Row, 59, nullptr, "Let a helper control this computer in Remote Assistance"},
        {K::Row, 62, nullptr, "Only the signed-in user may use the floppy drives"},
        {K::Row, 63, nullptr, "Only the signed-in user may use the CD and DVD drives"},
        {K::Row, 64, nullptr, "Share every drive for administrators (C$, D$ …)"}}},
      {"TabSheet_System", "System", 46, "System",
       "Settings of Windows itself: advertising, notifications, the lock screen, passwords and scripts.",
       {{K::Heading, 0, "Label_Other_Small1_QX2", "Advertising and notifications:"},
        {K::Row, 2, nullptr, "Turn off the advertising ID"},
        {K::Row, 43, nullptr, "Turn off Bluetooth advertising"},
        {K::Row, 44, nullptr, "Do not show OneDrive notifications in Explorer"},
        {K::Heading, 0, "Label_Other_Small2", "Feedback, lock screen and sign-in:"},
        {K::Row, 30, nullptr, "Do not ask for feedback"},
        {K::Row, 31, nullptr, "Turn off the camera on the lock screen"},
        {K::Row, 32, nullptr, "Hide the button that shows a typed password"},
        {K::Row, 33, nullptr, "Do not collect the list of installed programs (inventory)"},
        {K::Heading, 0, "Label_Other_Classic", "Every version of Windows:"},
        {K::Row, 53, nullptr, "Do not save dial-up and VPN passwords"},
        {K::Row, 54, nullptr, "Clear the list of recent documents when signing out"},
        {K::Row, 55, nullptr, "Clear the page file when Windows shuts down"},
        {K::Row, 56, nullptr, "Allow Windows Script Host (.vbs and .js scripts)"},
        {K::Row, 60, nullptr, "Ask for passwords on the secure desktop"}}},
      {"TabSheet_IE", "IE", 111, "Internet Explorer",
       "Settings of Internet Explorer for this account.",
       {{K::Row, 75, nullptr, "Sign in to sites automatically with the Windows account"},
        {K::Row, 76, nullptr, "Empty the temporary Internet files when the browser closes"},
        {K::Row, 77, nullptr, "Suggest entries for forms (AutoComplete)"},
        {K::Row, 78, nullptr, "Show related pages (sends every address visited)"},
        {K::Row, 79, nullptr, "Send error reports of Internet Explorer to Microsoft"}}},
      {"TabSheet_MediaPlayer", "MediaPlayer", 116, "Media Player",
       "Windows Media Player goes online for codecs, licences and information about what is played.",
       {{K::Row, 67, nullptr, "Download codecs automatically"},
        {K::Row, 68, nullptr, "Send the player's unique ID to content providers"},
        {K::Row, 69, nullptr, "Get licences automatically"},
        {K::Row, 70, nullptr, "Keep the lists of files played last"},
        {K::Row, 71, nullptr, "Get information about the media from the Internet"},
        {K::Row, 72, nullptr, "Send usage data to Microsoft"},
        {K::Row, 73, nullptr, "Add music files to the library automatically"},
        {K::Row, 74, nullptr, "Start in the online media guide"}}},
      {"TabSheet_Edge", "Edge", 250, "Microsoft Edge",
       "Policies of Microsoft Edge for this account. A check mark keeps the browser from sending that data.",
       {{K::Row, 35, nullptr, "Send \"Do Not Track\" with every request"},
        {K::Row, 36, nullptr, "Do not use browsing data for ads and news"},
        {K::Row, 37, nullptr, "Turn off the shopping assistant"},
        {K::Row, 38, nullptr, "Do not let sites ask for saved payment methods"},
        {K::Row, 39, nullptr, "Do not use local providers for suggestions"},
        {K::Row, 40, nullptr, "Turn off search and site suggestions"},
        {K::Row, 41, nullptr, "Do not ask a web service about pages that cannot be reached"},
        {K::Row, 42, nullptr, "Do not send feedback to Microsoft"}}},
  };
  return sheets;
}

const std::vector<TPrivacyTile>& PrivacyTiles() {
  // Vector order is the Windows 10 order that PrivacyTile_Place returns, so tile 13 comes after
  // 15, and tile numbers 7 and 9 are unused. The sheet name must equal a name in PrivacySheets
  // exactly, or PrivacySheetOfTile finds nothing. A true last field marks a tile shown only from
  // Windows 10 on.
  static const std::vector<TPrivacyTile> tiles = {
      {1, "TabSheet0", &MESSAGE_KDWIN10_NAVI1_ZV15, 37, true},
      {2, "TabSheet_Apps", &MESSAGE_KDWIN10_NAVI2_ZV15, 172, true},
      {3, "TabSheet_Update", &MESSAGE_KDWIN10_NAVI3_ZV15, 204, true},
      {4, "TabSheet_GPS", &MESSAGE_KDWIN10_NAVI4_ZV15, 56, true},
      {5, "TabSheet_Network", &MESSAGE_KDWIN10_NAVI5_ZV15, 126, true},
      {6, "TabSheet_Sync", &MESSAGE_KDWIN10_NAVI6_ZV15, 92, true},
      {8, "TabSheet_Internet", &MESSAGE_KDWIN10_NAVI8_ZV15, 31, true},
      {10, "TabSheet_Services", &MESSAGE_KD_NAVI1, 69, false},
      {11, "TabSheet_Shares", &MESSAGE_KD_NAVI2_ZV19, 140, false},
      {12, "TabSheet_System", &MESSAGE_KD_NAVI4, 46, false},
      {14, "TabSheet_MediaPlayer", &MESSAGE_KD_NAVI6, 116, false},
      {15, "TabSheet_Edge", &MESSAGE_IC_FILTER_BROWSER7, 250, true},
      {13, "TabSheet_IE", &MESSAGE_KD_NAVI5, 111, false},
  };
  return tiles;
}


namespace {

bool Win10Only(int row) {
  // Precondition: row is between 1 and the size of PrivacyRows. Row 0, as carried by Heading
  // items, would index before the start, so it is only called for Row items.
  const TPrivacyVersion v = PrivacyRows()[static_cast<size_t>(row - 1)].version;
  return v == TPrivacyVersion::Win10 || v == TPrivacyVersion::Win10w;
}

}  // namespace

const TPrivacySheet* PrivacySheetOfRow(int row) {
  // The first sheet that lists the row wins. Heading and Hosts items never match, even for row 0.
  for (const TPrivacySheet& sheet : PrivacySheets())
    for (const TPrivacySheetItem& item : sheet.items)
      if (item.kind == TPrivacySheetItem::Row && item.row == row)
        return &sheet;
  return nullptr;
}

const TPrivacySheet* PrivacySheetOfTile(const TPrivacyTile& tile) {
  for (const TPrivacySheet& sheet : PrivacySheets())
    if (QLatin1String(sheet.name) == QLatin1String(tile.sheet))
      return &sheet;
  return nullptr;
}

bool PrivacyTile_Shown(const TPrivacyTile& tile, const TPrivacyOs& os) {
  // For example, tile 2 (Windows 10 only) is hidden before Windows 10. Tile 13 is hidden on
  // Windows 11 even though it is not Windows 10-only. On Windows 10 every tile is shown.
  return (os.win10 || !tile.win10) && !(tile.number == 13 && os.win11);
}

int PrivacyTile_Place(const TPrivacyTile& tile, const TPrivacyOs& os) {
  // Before Windows 10, a tile's place is its position among the five classic tiles, so tile 13
  // goes to place 3. A number outside that list falls through to its index in the full vector. On
  // Windows 10, tile 15 gets place 11 and tile 13 gets place 12. A number in neither list gives
  // -1.
  if (!os.win10) {
    const int classic[] = {10, 11, 12, 13, 14};
    for (int i = 0; i < 5; ++i)
      if (classic[i] == tile.number)
        return i;
  }
  const std::vector<TPrivacyTile>& tiles = PrivacyTiles();
  for (size_t i = 0; i < tiles.size(); ++i)
    if (tiles[i].number == tile.number)
      return int(i);
  return -1;
}

// These match the first tile of each order: tile 1 for Windows 10, tile 10 (the first of the
// classic list) otherwise.
int PrivacyFirstTile(const TPrivacyOs& os) { return os.win10 ? 1 : 10; }

QStringList PrivacyHiddenBeforeWin10() {
  QStringList hidden;
  for (const TPrivacyTile& tile : PrivacyTiles()) {
    const TPrivacySheet* sheet = PrivacySheetOfTile(tile);
    if (tile.win10 || !sheet)
      continue;   // the whole sheet is out of reach
    // A heading is hidden only when every item from it to the next heading, or to the end, is a
    // Windows 10-only row. A Hosts or other non-row item clears that, and a heading with nothing
    // after it counts as all Windows 10. For example, "Label_Other_Small1_QX2" is hidden exactly
    // when rows 2, 43 and 44 are all Windows 10-only. Rows before the first heading are listed but
    // affect no heading.
    const TPrivacySheetItem* heading = nullptr;
    bool allWin10 = false;
    const auto closeHeading = [&] {
      if (heading && allWin10)
        hidden << QLatin1String(heading->name);
    };
    for (const TPrivacySheetItem& item : sheet->items) {
      if (item.kind == TPrivacySheetItem::Heading) {
        closeHeading();
        heading = &item;
        allWin10 = true;
      } else if (item.kind == TPrivacySheetItem::Row) {
        const bool only = Win10Only(item.row);
        allWin10 = allWin10 && only;
        if (only)
          hidden << QLatin1String(PrivacyRows()[static_cast<size_t>(item.row - 1)].control);
      } else {
        allWin10 = false;
      }
    }
    // This closes the last heading group, which no following heading ends.
    closeHeading();
  }
  return hidden;
}
