#pragma once
// The downloads engine: Chromium's downloads and Firefox's download annotations, one row per
// place, merged from its target and metadata annotations.
#include "browsers/nogui_WebData.h"

#include <QLocale>
#include <QString>

#include <cstdint>
#include <vector>

struct TWebDownloadsNodeData : TWebNodeHead {
  std::int64_t ID = 0;            // Chromium downloads.id
  std::int64_t PlaceID = 0;       // Firefox moz_places.id
  QString TargetPath;             // Chromium: Windows path of the file; Firefox: its "file:" address as stored
  QString FileName;
  QString URL;
  TDateTime StartTime = 0;
  TDateTime EndTime = 0;
  std::int64_t ReceivedBytes = 0;
  std::int64_t TotalBytes = 0;
  std::int64_t LastAccessTime = 0;   // raw Chromium stamp; 0 never opened in the browser
};

using TWebDownloadsRead = TWebRead<TWebDownloadsNodeData>;

class TWebDownloads final : public TWebDataEngine {
 public:
  explicit TWebDownloads(VTreeStore* tree, const TBrowserProfiles* profiles = nullptr);

  // True: Chromium downloads started from a local page are left out.
  bool FLAG_HIDE_LOCAL = false;

  TWebDownloadsRead Read(const QStringList& UserNames) const;
  void Fill(const std::vector<TWebDownloadsNodeData>& rows, std::size_t from, std::size_t to);
  // The user's downloads of every browser listed for the user: Chromium's downloads with their
  // address chains and slices, Firefox's download annotations only. While Firefox runs none of
  // its files changes.
  TWebDeleteOutcome Delete_all(const QString& UserName);

  // A Firefox target annotation ("file:///C:/My%20Dir/a.zip") as a Windows path
  // ("C:\My Dir\a.zip"); empty for anything but a local file with a drive.
  static QString TargetPathOf(const QString& fileUrl);
  // The folder to open for a row: the parent folder of a target (a Windows path, or a "file:"
  // address of a local file with a drive) as a Windows path; empty when the target has none
  // on this machine's drives.
  static QString TargetFolderOf(const QString& target);
  // Firefox's endTime: 13 digits are milliseconds, 16 microseconds; both as local time.
  static TDateTime EndTimeOf(std::int64_t stamp);
  // The duration text in whole seconds: up to 300 s in seconds, above in minutes, two decimals in the locale's
  // decimal sign, at least 0.01; empty without an end time or when it lies before the start.
  static QString DurationText(TDateTime start, TDateTime end, const QString& secondsWord, const QString& minutesWord,
                              const QLocale& locale = QLocale::system());
  static int CompareRows(const TWebDownloadsNodeData& a, const TWebDownloadsNodeData& b, int column);

 protected:
  const TWebNodeHead* HeadOf(VNode node) const override;
};

// The names of Firefox's download annotations in moz_anno_attributes.
inline constexpr const char* kDownloadTargetAnno = "downloads/destinationFileURI";
inline constexpr const char* kDownloadMetaAnno = "downloads/metaData";
