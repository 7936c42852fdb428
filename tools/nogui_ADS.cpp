/*
 * Lists the named alternate data streams of the files on chosen drives as checkable rows of a tree
 * store, and deletes the checked ones. The constructor fixes the store's row type and its column
 * order. SearchDriveLetters lends the shared ProgressBar to scan_ and has it call Scan_Folder for
 * each root. Scan_Folder adds one row per named stream and marks each row Known or UnsafeName.
 * DeleteCheckedStreams walks the checked top-level rows, deletes each stream through DeleteStream
 * and drops its row, and every long loop ends early once STOP_NOW is set.
 */
#include "tools/nogui_ADS.h"

#include "frame/lib/ProjectMessages.h"
#include "frame/lib/RunFlags.h"
#include "frame/lib/tosk_Utils.h"
#include "frame/lib/tosk_strings.h"
#include "platform/win/debugout.h"
#include "platform/win/kernel.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace {

bool Stopped() { return STOP_NOW.load(); }

// Clamps an unsigned size into the signed range: 2^63 and above become 2^63−1, so sizes sort and
// add as int64 without turning negative.
std::int64_t AsInt64(std::uint64_t v) {
  return v > std::uint64_t(std::numeric_limits<std::int64_t>::max()) ? std::numeric_limits<std::int64_t>::max()
                                                                     : std::int64_t(v);
}

// A stream whose upper-cased name equals this text counts as summary information, just like names
// that contain SUMMARYINFORMATION.
const QLatin1String kSummaryGuid("{4C8CC155-6C1E-11D1-8E41-00C04FB9386D}");

// The known names that have a description of their own.
struct Named {
  QLatin1String name;
  const QString* text;
};
// Upper-case names, matched exactly. is_Known_Stream and DescriptionOf both search this table, so
// a name added here is known and described at once.
const Named kDescribed[] = {
    {QLatin1String("FAVICON"), &MESSAGEHTML_ADS_STATUS_SELECTED_FAVICON},
    {QLatin1String("ENCRYPTABLE"), &MESSAGEHTML_ADS_STATUS_SELECTED_ENCRYPTABLE},
    {QLatin1String("KAVICHS"), &MESSAGEHTML_ADS_STATUS_SELECTED_KAVICHS},
    {QLatin1String("AFP_AFPINFO"), &MESSAGEHTML_ADS_STATUS_SELECTED_AFP_AFPINFO},
    {QLatin1String("OECUSTOMPROPERTY"), &MESSAGEHTML_ADS_STATUS_SELECTED_OECUSTOMPROPERTY},
    {QLatin1String("WOFCOMPRESSEDDATA"), &MESSAGEHTML_ADS_STATUS_SELECTED_WOFCOMPRESSEDDATA},
    {QLatin1String("CSCBITMAPSTREAM"), &MESSAGEHTML_ADS_STATUS_SELECTED_CSCBITMAPSTREAM},
    {QLatin1String("ORIGINALPATH"), &MESSAGEHTML_ADS_STATUS_SELECTED_ORIGINALPATH},
};

// Whether every component of `names` ("a\\b\\") is a plain name.
bool SafeNames(QStringView names) {
  // Empty parts are skipped, so "a\\b\\" checks only "a" and "b", and an empty view counts as
  // safe.
  for (const QStringView part : names.split(QLatin1Char('\\'), Qt::SkipEmptyParts))
    if (!win::IsSafeDiskName(part.toString()))
      return false;
  return true;
}

}  // namespace

// Trims the name and replaces each character below 0x20 so the name prints on one line: code 5
// gets a symbol of its own, and every other control character becomes U+FFFD. Sorting by column 0
// and the empty-name test in DeleteCheckedStreams use this form, not StreamName.
QString TADSNodeData::ShownName() const {
  QString shown = StreamName.trimmed();
  for (QChar& c : shown)
    if (c.unicode() < 0x20)
      c = c.unicode() == 5 ? QChar(0x2663) : QChar(0xFFFD);
  return shown;
}

// scan_ reports through Box, so its messages reach showBox_ or the debug output. With a null tree
// nothing is set up, and the methods that need tree_ do nothing.
TADS_Scanner::TADS_Scanner(VTreeStore* tree, std::function<void(const QString&, TUndeleterBox)> showBox)
    : tree_(tree), showBox_(std::move(showBox)), scan_([this](const QString& t, TUndeleterBox i) { Box(t, i); }) {
  if (!tree_)
    return;
  tree_->SetRecordType<TADSNodeData>();
  // Column 0 compares shown names, column 1 sizes and column 2 shown paths, with names and paths
  // upper-cased in ASCII so the order ignores letter case. Any other column compares equal.
  tree_->OnCompareNodes = [](const VTreeStore& t, VNode a, VNode b, int column) {
    const auto* x = t.GetNodeData<TADSNodeData>(a);
    const auto* y = t.GetNodeData<TADSNodeData>(b);
    auto cmp = [](const auto& l, const auto& r) { return l < r ? -1 : r < l ? 1 : 0; };
    switch (column) {
      case 0: return cmp(UpperCase_Ascii(x->ShownName()), UpperCase_Ascii(y->ShownName()));
      case 1: return cmp(x->Size, y->Size);
      case 2: return cmp(UpperCase_Ascii(x->ShownPath()), UpperCase_Ascii(y->ShownPath()));
      default: return 0;
    }
  };
}

TADS_Scanner::~TADS_Scanner() = default;

// Without a showBox_ callback the text goes to the debug output with a prefix instead of a box.
void TADS_Scanner::Box(const QString& text, TUndeleterBox icon) {
  if (showBox_)
    showBox_(text, icon);
  else
    win::DebugLine(QStringLiteral("***ADS: ") + text);
}

// The test ignores case: "zone.identifier" counts, and so does any name containing
// SUMMARYINFORMATION whatever comes before it. It answers true for exactly the names DescriptionOf
// describes with something other than the unknown text.
bool TADS_Scanner::is_Known_Stream(const QString& StreamName) {
  const QString up = UpperCase_Ascii(StreamName);
  if (up.contains(QLatin1String("SUMMARYINFORMATION")) || up == kSummaryGuid || up == QLatin1String("ZONE.IDENTIFIER"))
    return true;
  for (const Named& n : kDescribed)
    if (up == n.name)
      return true;
  return false;
}

// Returns a reference to one of the message strings; that is the unknown-stream text when no test
// matches.
const QString& TADS_Scanner::DescriptionOf(const QString& StreamName) {
  const QString up = UpperCase_Ascii(StreamName);
  if (up == QLatin1String("ZONE.IDENTIFIER"))
    return MESSAGEHTML_ADS_STATUS_SELECTED_ZONEIDENTIFIER;
  if (up.contains(QLatin1String("SUMMARYINFORMATION")) || up == kSummaryGuid)
    return MESSAGEHTML_ADS_STATUS_SELECTED_SUMMARYINFORMATION;
  for (const Named& n : kDescribed)
    if (up == n.name)
      return *n.text;
  return MESSAGEHTML_ADS_STATUS_SELECTED_UNKNOWN;
}

// upperFilter must already be upper case and is searched in the upper-cased path. An empty filter
// passes every row, and hideKnown also hides Known rows.
bool TADS_Scanner::Shown(const TADSNodeData& row, const QString& upperFilter, bool hideKnown) {
  return (upperFilter.isEmpty() || UpperCase_Ascii(row.ShownPath()).contains(upperFilter)) && !(hideKnown && row.Known);
}

// Below 10240 bytes the count is exact, below 10 MiB it is rounded kilobytes, and above that
// rounded megabytes. For example, 10240 gives "10 KB" and 15728640 gives "15 MB".
QString TADS_Scanner::SizeText(std::int64_t size) {
  if (size < 10240)
    return QString::number(size) + QLatin1Char(' ') + MESSAGE_BYTE;
  if (size < 10ll * 1048576)
    return QString::number(std::int64_t(std::nearbyint(double(size) / 1024.0))) + QStringLiteral(" KB");
  return QString::number(std::int64_t(std::nearbyint(double(size) / 1048576.0))) + QStringLiteral(" MB");
}

// Two decimals in the locale's format. Gigabytes start at 1000 MiB so megabytes never show four
// digits: 1048576000 bytes is "0.98 GB", and 512 bytes is "0.50 KB".
QString TADS_Scanner::CheckedSizeText(std::int64_t bytes, const QLocale& locale) {
  if (bytes >= 1048576000)
    return locale.toString(double(bytes) / 1073741824.0, 'f', 2) + QStringLiteral(" GB");
  if (bytes >= 1048576)
    return locale.toString(double(bytes) / 1048576.0, 'f', 2) + QStringLiteral(" MB");
  return locale.toString(double(bytes) / 1024.0, 'f', 2) + QStringLiteral(" KB");
}

// The bar is handed over on every search, so scan_ reports on whichever bar is current.
bool TADS_Scanner::SearchDriveLetters(const QString& SearchOnThisDrives) {
  scan_.ProgressBar = ProgressBar;
  return scan_.Search(tree_, SearchOnThisDrives, UNDELETE_SCAN_STREAMS,
                      [this](TFILE_RECORD* root, const QString& path) { Scan_Folder(root, path); });
}

void TADS_Scanner::Scan_Folder(TFILE_RECORD* directory, const QString& folder) {
  if (!tree_)
    return;
  // Depth first as the folders nest, on a stack of our own (a deep tree costs memory, not the
  // call stack), with one path for all levels. Below the longest path Windows can name nothing
  // is walked: such a folder could be neither opened nor changed, and each level would cost
  // its whole path again.
  constexpr qsizetype kLongestPath = 32767;
  // One open folder: its record, the path length up to its trailing backslash, whether all names
  // down to it are safe, whether its streams are left out, and the index of its next item.
  struct Level {
    TFILE_RECORD* dir;
    qsizetype pathLength;
    bool safe, skipped;
    DWORD next;
  };
  std::vector<Level> stack;
  QString path = folder;
  // A level is safe when its parent is and the names it adds are (the path is checked once).
  auto enter = [&](TFILE_RECORD* dir, bool parentSafe, qsizetype added) {
    if (!dir || !dir->DirItems)
      return false;
    if (path.size() > kLongestPath) {
      win::DebugLine(QStringLiteral("***ADS: a path longer than Windows can name, not walked: ") + path.left(260));
      return false;
    }
    const QString up = UpperCase_Ascii(path);
    if (up.contains(QLatin1String(":\\RECYCLE")) || up.contains(QLatin1String(":\\$RECYCLE")) ||
        up.contains(QLatin1String(":\\DIRECTORY")))
      return false;
    // Only the names added since the parent are checked. At the root `added` is at most 3, so
    // "C:\\Users\\" checks only "Users".
    stack.push_back({dir, path.size(), parentSafe && SafeNames(QStringView(path).mid(added)),
                     up.contains(QLatin1String("{ALL DELETED FILES}")) ||
                         up.contains(QLatin1String("SYSTEM VOLUME INFORMATION")) ||
                         up.contains(QLatin1String("TEMPORARY INTERNET FILES")),
                     0});
    return true;
  };
  enter(directory, true, std::min<qsizetype>(3, path.size()));
  while (!stack.empty() && !Stopped()) {
    Level& level = stack.back();
    // A finished folder is popped, and its parent goes on from its own next item.
    if (level.next >= level.dir->NumDirItems) {
      stack.pop_back();
      continue;
    }
    // next is advanced before the item is used, because entering a subfolder may move the stack
    // and `level` with it.
    const TDIR_ITEM& item = level.dir->DirItems[level.next++];
    if (!item.FileName || !item.aRecord)
      continue;
    TFILE_RECORD* record = item.aRecord;
    const QString& name = item.FileName->Name;
    // Drops the name that a previous sibling folder appended, so path again ends at this folder.
    path.truncate(level.pathLength);
    // Only live files list streams: deleted records, folders, files in skipped folders and
    // THUMBS.DB are passed over.
    if (!(record->Flags & FILE_RECORD_FLAG_DELETED) && !record->IsDir && !level.skipped &&
        UpperCase_Ascii(name.trimmed()) != QLatin1String("THUMBS.DB")) {
      for (const TDATA_STREAM* s = record->Streams; s; s = s->Next) {
        if (s->Name.isEmpty())
          continue;
        const VNode n = tree_->AddChild();
        tree_->SetCheckType(n, TCheckType::ctCheckBox);
        auto* d = tree_->GetNodeData<TADSNodeData>(n);
        d->StreamName = s->Name;
        d->Size = AsInt64(s->Size);
        d->Folder = path;
        d->FileName = name;
        d->Known = is_Known_Stream(d->StreamName.trimmed());
        // Any unreadable or unsafe name, here or in a parent folder, marks the row so that
        // DeleteStream refuses it.
        d->UnsafeName = s->NameUnreadable || !level.safe || !win::IsSafeDiskName(name) || !win::IsSafeDiskName(s->Name);
        if (record->Device)
          d->Identity = {record->Device, record->FileReference};
      }
    }
    // Without this check, a folder that lists itself as an item would be entered again and again.
    if (record->IsDir && record != level.dir) {
      // Read before path and the stack change, since push_back may move the vector and invalidate
      // `level`.
      const bool safe = level.safe;
      path += name + QLatin1Char('\\');
      enter(record, safe, level.pathLength);  // `level` may move
    }
  }
}

// Counts the top-level rows whose stream is not known.
int TADS_Scanner::ADS_Count_UnknownStreams() const {
  int n = 0;
  if (tree_)
    for (VNode v = tree_->GetFirst(); v; v = tree_->GetNextSibling(v))
      n += tree_->GetNodeData<TADSNodeData>(v)->Known ? 0 : 1;
  return n;
}

// Negative sizes count as 0, and the byte sum stops at the int64 maximum instead of overflowing.
void TADS_Scanner::GetCurrent_Checked_Values(std::int64_t& checkedItems, std::int64_t& checkedBytes) const {
  checkedItems = checkedBytes = 0;
  if (!tree_)
    return;
  for (VNode n = tree_->GetFirst(); n; n = tree_->GetNextSibling(n))
    if (VTreeStore::IsChecked(tree_->CheckState(n))) {
      ++checkedItems;
      const std::int64_t size = std::max<std::int64_t>(0, tree_->GetNodeData<TADSNodeData>(n)->Size);
      checkedBytes = size > std::numeric_limits<std::int64_t>::max() - checkedBytes
                         ? std::numeric_limits<std::int64_t>::max() : checkedBytes + size;
    }
}

// An unsafe row fails the same way a failed deletion does, with ERROR_INVALID_NAME as the last
// error, so callers read the reason the same way.
bool TADS_Scanner::DeleteStream(const TADSNodeData& row) {
  if (row.UnsafeName) {
    SetLastError(ERROR_INVALID_NAME);
    return false;
  }
  return win::DeleteNamedStream(row.FilePath(), row.StreamName, row.Identity);
}

// Sets the bar's maximum to the checked count, then keeps looking for the next checked row,
// stepping over rows with an empty shown name or path. Each deleted row is removed from the tree
// and the search restarts at the first row. A failed row stays checked, and the search goes on
// from its next sibling.
TADSDeleteResult TADS_Scanner::DeleteCheckedStreams(const std::function<void(const TADSNodeData&)>& deleting) {
  TADSDeleteResult result;
  if (!tree_)
    return result;
  auto firstChecked = [this](VNode from) {
    for (VNode n = from; n; n = tree_->GetNextSibling(n))
      if (VTreeStore::IsChecked(tree_->CheckState(n)))
        return n;
    return VNode{};
  };
  std::int64_t checked = 0, bytes = 0;
  GetCurrent_Checked_Values(checked, bytes);
  if (ProgressBar) {
    ProgressBar->Max = checked;
    ProgressBar->Position = 0;
    ProgressBar->Visible = true;
    ProgressBar->Changed();
  }
  std::int64_t attempts = 0;
  VNode n = firstChecked(tree_->GetFirst());
  while (n && !Stopped()) {
    // A copy, because DeleteNode frees the node's data while row is still in use.
    const TADSNodeData row = *tree_->GetNodeData<TADSNodeData>(n);
    if (row.ShownName().isEmpty() || row.FilePath().isEmpty()) {
      n = firstChecked(tree_->GetNextSibling(n));
      continue;
    }
    if (deleting)
      deleting(row);
    scan_.ProgressBar = ProgressBar;
    scan_.SetProgress(++attempts);
    // Lets the main thread run, so a stop request takes effect before this stream is deleted.
    ProcessEventsOnMainThread();
    if (Stopped())
      break;
    if (DeleteStream(row)) {
      ++result.Deleted;
      tree_->DeleteNode(n);
      n = firstChecked(tree_->GetFirst());
    } else {
      ++result.Failed;
      // Failures caused by write protection are also counted in ReadOnly, which is a subset of
      // Failed.
      result.ReadOnly += GetLastError() == DWORD(ERROR_WRITE_PROTECT) ? 1 : 0;
      n = firstChecked(tree_->GetNextSibling(n));
    }
  }
  if (ProgressBar) {
    ProgressBar->Visible = false;
    ProgressBar->Changed();
  }
  return result;
}
