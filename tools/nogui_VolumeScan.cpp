/*
 * Scans drives for deleted files through the function table of an undelete library loaded at
 * construction; without that table every search returns false. Search empties the tree, closes the
 * last search's volumes and runs ScanDrives inside one tree update. Each letter's volume and
 * snapshot stay in slots A to Z until the next close. Each drive gets a 1000-step progress band,
 * and STOP_NOW is checked between drives and inside the reader's callback.
 */
#include "tools/nogui_VolumeScan.h"

#include "frame/lib/ProjectMessages.h"
#include "frame/lib/RunFlags.h"
#include "frame/lib/tosk_Utils.h"
#include "frame/lib/tosk_strings.h"
#include "platform/win/debugout.h"
#include "platform/win/kernel.h"

TVolumeScan::TVolumeScan(std::function<void(const QString&, TUndeleterBox)> box) : box_(std::move(box)) {
  // On either load failure table_ stays null, so Search and ScanDrives later return false at once.
  const TUndeleteLibrary lib = LoadUndeleteLibrary();
  if (lib.State == TUndeleteLoad::NotLoadable)
    Box(QStringLiteral("Error loading Undelete-DLL! Handle=0 ?"), TUndeleterBox::Error);
  else if (lib.State == TUndeleteLoad::EntryMissing || !lib.Table)
    Box(QStringLiteral("Error in accessing Undelete.dll!"), TUndeleterBox::Error);
  else
    table_ = lib.Table;
}

TVolumeScan::~TVolumeScan() { Close_All_Volumes(); }

void TVolumeScan::Box(const QString& text, TUndeleterBox icon) {
  if (box_)
    box_(text, icon);
  else
    win::DebugLine(QStringLiteral("***Volume scan: ") + text);
}

HUVOLUME TVolumeScan::Volume(QChar letter) const {
  letter = letter.toUpper();
  // Lower case maps to the same slot: 'd' becomes 'D', slot 3; anything outside A to Z gives null.
  return letter >= QLatin1Char('A') && letter <= QLatin1Char('Z') ? volumes_[std::size_t(letter.unicode() - 'A')]
                                                                 : nullptr;
}

void TVolumeScan::SetProgress(std::int64_t position) {
  if (OnPosition) {
    OnPosition(position);
    return;
  }
  if (!ProgressBar)
    return;
  ProgressBar->Position = position;
  ProgressBar->Changed();
}

// Unlike SetProgress this does not call Changed, so ScanDrives follows it with SetProgress to
// announce the new shape.
void TVolumeScan::SetShape(std::int64_t max, bool visible) {
  if (OnShape) {
    OnShape(max, visible);
  } else if (ProgressBar) {
    ProgressBar->Max = max;
    ProgressBar->Visible = visible;
  }
}

BOOL TVolumeScan::Scan_Progress(DWORD command, DWORD progress, void* scan) {
  auto* self = static_cast<TVolumeScan*>(scan);
  switch (command) {
    case 0:
      ProcessEventsOnMainThread();
      return STOP_NOW.load();
    case 1:
      ProcessEventsOnMainThread();
      return TRUE;
    case 2:
      // Case 2 adds the reader's progress to the drive's band start: on the third drive, band
      // 2000, progress 350 shows 2350.
      if (self)
        self->SetProgress(self->Progress_CurrentStartPosition + progress);
      ProcessEventsOnMainThread();
      return FALSE;
    case 3: return TRUE;
    default: return FALSE;
  }
}

void TVolumeScan::Close_All_Volumes() {
  // The snapshot is freed before its volume is closed and freed; slots are nulled even without a
  // table, so Volume returns null afterwards.
  for (std::size_t i = 0; i < 26; ++i) {
    if (table_ && snapshots_[i])
      table_->FreeSnapshot(snapshots_[i]);
    if (table_ && volumes_[i]) {
      table_->CloseVolume(volumes_[i]);
      table_->FreeVolume(volumes_[i]);
    }
    snapshots_[i] = nullptr;
    volumes_[i] = nullptr;
  }
}

QString TVolumeScan::DriveLetters(const QString& SearchOnThisDrives) {
  QString letters = UpperCase_Ascii(SearchOnThisDrives);
  // Only the first letter counts when a colon follows it: "d:\" gives "D" and "C:D:" gives "C",
  // while "cde" gives "CDE".
  if (letters.size() >= 2 && letters.at(1) == QLatin1Char(':'))
    letters = letters.left(1);
  return letters;
}

bool TVolumeScan::Search(VTreeStore* tree, const QString& SearchOnThisDrives, DWORD flags,
                         const std::function<void(TFILE_RECORD*, const QString&)>& each) {
  if (tree) {
    const VTreeUpdate update(*tree);
    tree->Clear();
  }
  Close_All_Volumes();
  if (DriveLetters(SearchOnThisDrives).isEmpty() || !table_ || !tree)
    return false;
  // Cleared once: a Stop ends the search over every drive, not only the current one.
  STOP_NOW = false;
  bool result = false;
  {
    const VTreeUpdate update(*tree);
    result = ScanDrives(SearchOnThisDrives, flags, each);
  }
  if (tree->SortColumn() != NoColumn)
    tree->SortTree(tree->SortColumn(), tree->SortDirection());
  if (ProgressBar) {
    ProgressBar->Visible = false;
    ProgressBar->Changed();
  }
  return result;
}

bool TVolumeScan::ScanDrives(const QString& SearchOnThisDrives, DWORD flags,
                             const std::function<void(TFILE_RECORD*, const QString&)>& each) {
  const QString letters = DriveLetters(SearchOnThisDrives);
  if (letters.isEmpty() || !table_)
    return false;
  // Turns true with the first scanned drive and stays true when a later drive fails and breaks the
  // loop.
  bool result = false;
  const qsizetype n = letters.size();
  for (qsizetype i = 0; i < n && !STOP_NOW.load(); ++i) {
    const QChar letter = letters.at(i);
    // Non-letters are skipped but still counted in n and i, so later drives keep their bands: in
    // "C-D" drive D starts at 2000.
    if (letter < QLatin1Char('A') || letter > QLatin1Char('Z'))
      continue;
    const std::size_t slot = std::size_t(letter.unicode() - 'A');
    const QString root = QString(letter) + QStringLiteral(":\\");
    Progress_CurrentStartPosition = i * 1000;
    if (volumes_[slot])  // the same letter twice: searched once
      continue;
    HUVOLUME volume = table_->NewVolume();
    if (!volume) {
      Box(QStringLiteral("NewVolume failed!"), TUndeleterBox::Error);
      break;
    }
    // Stored before OpenVolume, so a volume that fails to open stays in its slot until
    // Close_All_Volumes releases it.
    volumes_[slot] = volume;
    if (!table_->OpenVolume(volume, W(root))) {
      Box(MESSAGE_UNDELETER_DRIVEFAILED, TUndeleterBox::Warning);
      break;
    }
    HUSNAPSHOT snapshot = table_->NewSnapshot(volume);
    if (!snapshot) {
      Box(MESSAGE_UNDELETER_DRIVEFAILED, TUndeleterBox::Warning);
      table_->CloseVolume(volume);
      table_->FreeVolume(volume);
      volumes_[slot] = nullptr;
      break;
    }
    snapshots_[slot] = snapshot;
    SetShape(n * 1000, true);
    SetProgress(Progress_CurrentStartPosition);
    ProcessEventsOnMainThread();
    TFILE_RECORD* rootRecord = nullptr;
    // this becomes the callback's user data, which Scan_Progress casts back to reach SetProgress.
    if (!table_->UpdateSnapshot(snapshot, flags, &rootRecord, &TVolumeScan::Scan_Progress, this, nullptr)) {
      // A stopped scan ends the search quietly; a volume that cannot be read is a failed drive,
      // never an empty result.
      if (!STOP_NOW.load())
        Box(MESSAGE_UNDELETER_DRIVEFAILED, TUndeleterBox::Warning);
      break;
    }
    result = true;
    // A null root record is only logged; the drive still counts toward the result.
    if (!rootRecord)
      win::DebugLine(QStringLiteral("No deleted files found. root=nil"));
    else
      each(rootRecord, root);
  }
  return result;
}
