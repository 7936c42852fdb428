#pragma once
// What the browser pages share: the Firefox, Chrome and Edge (Chromium) profiles of every user
// account, browser time stamps as local date-times, the small browser icons, and the file
// routines used before and while a browser database is changed.
#include "frame/lib/BrowserSet.h"   // TBrowser, TBrowserSet
#include "frame/lib/DateTime.h"      // TDateTime, kept here for the pages that include only this
#include "frame/lib/UserFolders.h"   // the AppData folders, likewise

#include <QList>
#include <QString>

#include <cstdint>
#include <memory>

class QPainter;
class QRect;
class TPngImageList;

// The Windows program of a browser ("firefox.exe", "opera.exe", "chrome.exe",
// "MicrosoftEdge.exe", "msedge.exe"); empty for the others.
QString BrowserExeName(TBrowser browser);

struct TBrowserProfile {
  TBrowser Browser = browser_Chrome;
  bool active = true;
  QString UserName;     // the account folder under "C:\Users\"
  QString FolderName;   // Default, Profile 1, abcd1234.default-release
  QString DisplayName;
  QString FullFolder;   // without trailing backslash
};

class TBrowserProfiles {
 public:
  explicit TBrowserProfiles(bool ScanForAllUsersOnCreate);
  virtual ~TBrowserProfiles();
  TBrowserProfiles(const TBrowserProfiles&) = delete;
  TBrowserProfiles& operator=(const TBrowserProfiles&) = delete;

  // Appends the profiles of one account (empty: the process user's own folders).
  int SearchForUser(const QString& Username);
  // Rebuilds the list from MultiUser_List; no accounts listed gives no profiles.
  int SearchForAllUsers();
  // Switched off in the options: DisabledBrowserProfile value named by FullFolder is 1.
  void Read_Active();

  std::int32_t count_Profiles_FireFox = 0;
  std::int32_t count_Profiles_Chrome = 0;
  std::int32_t count_Profiles_EdgeChrome = 0;
  QList<TBrowserProfile> Profiles;

 private:
  void SearchFirefox(const QString& Username);
  void SearchChromium(TBrowser browser, const QString& Username, const QString& root);
};

// The process-wide profiles, built with every account's profiles by the first caller and
// kept, unchanged, for the whole run (a switch in the options counts after a restart).
TBrowserProfiles* BrowserProfiles();

// A Chromium time: microseconds since 1601 (values from 10,000,000,000 on), else seconds since
// 1970; both become local time. 0 gives 0.
TDateTime ChromiumTime_ToDateTime(std::int64_t value);
// The same as the user's short date and long time; empty for 0.
QString ChromiumTime_ToString(std::int64_t value);
// Firefox microseconds since 1970 as local time; 0 gives 0.
TDateTime FireFoxTime_ToDateTime(std::int64_t value);

// The 16-px icons: 0 unused, 1 Chrome, 2 Firefox, 3 Edge (Chromium), 4 Opera, 5 Windows.
extern TPngImageList* BrowserImageList;
// Fills the list once from the icon strip; does nothing before the strip is loaded.
void Create_BrowserImageList();
void Draw_BrowserIcon(TBrowser Browser, QPainter& Canvas, const QRect& Rect, int XOffset, int YOffset);

// Empties a whole table and compacts the file. False when the file is missing or in use, when
// the table is not one of the browser tables the pages clear, or on a database error (then a
// "***" line names the file). A file without the table is left as it is (true).
bool Delete_TableRows_Vacuum(const QString& FileName, const QString& TableName);

// The one-time backup before a change: copies Source to Target unless Target exists (the first
// backup is kept). True when a backup is there afterwards or Source does not exist (nothing to
// protect); false when a name is empty or the copy failed, and then the change must not be made.
bool Copy_File_IfMissing(const QString& Source, const QString& Target);

// A copy of a database that its browser holds open, for reading: made with its "-wal" and
// "-journal" in a folder that only the running user can enter, under a name no one else can
// take, and removed with the object.
class TTempDatabaseCopy final {
 public:
  static std::unique_ptr<TTempDatabaseCopy> Create(const QString& DBFile);
  ~TTempDatabaseCopy();
  TTempDatabaseCopy(const TTempDatabaseCopy&) = delete;
  TTempDatabaseCopy& operator=(const TTempDatabaseCopy&) = delete;
  QString FileName() const { return file_; }   // host path of the copy

 private:
  TTempDatabaseCopy() = default;
  QString folder_;
  QString file_;
};
