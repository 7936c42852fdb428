#pragma once
// The data-stream scanner: walks an NTFS drive through the volume reader (an image's real
// $DATA streams, or an ntfs-3g mount's streams as user extended attributes), lists one
// unchecked row per named stream of every live file in the page's tree, and deletes the
// checked streams through the file layer. Runs on the owning (main) thread, pumps, stops on
// STOP_NOW.
#include "platform/model/vtree_store.h"
#include "platform/win/fileapi.h"
#include "tools/nogui_VolumeScan.h"

#include <QByteArray>
#include <QLocale>
#include <QString>

#include <cstdint>
#include <functional>

struct TADSNodeData {
  QString StreamName;  // as the disk holds it (where it is text): the display trims it
  QByteArray RawName;  // a folder's stream: the attribute's name bytes, which the delete uses
  std::int64_t Size = 0;
  QString Folder;      // "X:\...\" with the folders' names as the disk holds them
  QString FileName;    // as the disk holds it
  bool Known = false;
  bool UnsafeName = false;      // a name that may not go into a path ("\", "/", ":", "..")
  win::FileIdentity Identity;   // the file the scan saw (folder walks; unknown on images)

  QString FilePath() const { return Folder + FileName; }
  // Trimmed, and control characters drawn as the glyphs Windows tools show ("\5" as "\u2663");
  // what is not text ("\xED", "\uD800") and a backslash ("\\") escaped.
  QString ShownName() const;
  QString ShownPath() const { return Folder + FileName.trimmed(); }
};

struct TADSDeleteResult {
  int Deleted = 0;
  int Failed = 0;    // attempts that failed (a failed row is tried again after each success)
  int ReadOnly = 0;  // attempts refused because the drive is read from an image
};

class TADS_Scanner final {
 public:
  explicit TADS_Scanner(VTreeStore* tree, std::function<void(const QString&, TUndeleterBox)> showBox = {});
  ~TADS_Scanner();
  TADS_Scanner(const TADS_Scanner&) = delete;
  TADS_Scanner& operator=(const TADS_Scanner&) = delete;

  TUndeleterProgress* ProgressBar = nullptr;

  bool HasReader() const { return scan_.Table() != nullptr; }
  bool SearchDriveLetters(const QString& SearchOnThisDrives);
  void Scan_Folder(TFILE_RECORD* directory, const QString& folder);
  void Close_All_Volumes() { scan_.Close_All_Volumes(); }
  int ADS_Count_UnknownStreams() const;
  void GetCurrent_Checked_Values(std::int64_t& checkedItems, std::int64_t& checkedBytes) const;
  // Deletes the checked rows' streams: from the first checked row on, a success removes the row
  // and starts again at the first checked row, a failure moves on to the next; rows with an
  // empty name or path are passed over. `deleting` is told of each attempt before it is made.
  TADSDeleteResult DeleteCheckedStreams(const std::function<void(const TADSNodeData&)>& deleting = {});
  // One row's stream through the file layer; false with the last error set.
  static bool DeleteStream(const TADSNodeData& row);

  static bool is_Known_Stream(const QString& StreamName);
  // The status text that describes a stream of this name.
  static const QString& DescriptionOf(const QString& StreamName);
  // Whether a row is shown under the search text (upper case) and the hide-known filter.
  static bool Shown(const TADSNodeData& row, const QString& upperFilter, bool hideKnown);
  static QString SizeText(std::int64_t size);
  static QString CheckedSizeText(std::int64_t bytes, const QLocale& locale = QLocale());

 private:
  void Box(const QString& text, TUndeleterBox icon);
  VTreeStore* tree_;
  std::function<void(const QString&, TUndeleterBox)> showBox_;
  TVolumeScan scan_;
};
