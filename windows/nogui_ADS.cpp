/*
 * Lists the named data streams of the live files on a drive and deletes the checked ones.
 * SearchDriveLetters hands the volume scanner `scan_` a callback, Scan_Folder, which walks each
 * root folder with its own stack. For each stream it adds a row to `tree_`, marking rows that are
 * known, or whose name cannot safely go into a path. The rows then serve for display (escaped
 * names, sorting, size texts, filter) and for counting. DeleteCheckedStreams removes the checked
 * rows' streams one by one. It shares the ProgressBar with the scanner and polls STOP_NOW between
 * steps.
 */
#include "windows/nogui_ADS.h"

#include "frame/lib/ProjectMessages.h"
#include "frame/lib/RunFlags.h"
#include "frame/lib/tosk_Utils.h"
#include "frame/lib/tosk_strings.h"
#include "platform/volume/streams.h"
#include "platform/win/debugout.h"
#include "platform/win/hostfs.h"
#include "platform/win/kernel.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <unordered_set>
#include <vector>

namespace {

bool Stopped() { return STOP_NOW.load(); }

// Unsigned sizes above INT64_MAX are clamped instead of wrapping negative: 2^63 becomes 2^63-1.
std::int64_t AsInt64(std::uint64_t v) {
  return v > std::uint64_t(std::numeric_limits<std::int64_t>::max()) ? std::numeric_limits<std::int64_t>::max()
                                                                     : std::int64_t(v);
}

const QLatin1String kSummaryGuid("{4C8CC155-6C1E-11D1-8E41-00C04FB9386D}");

// The known names that have a description of their own.
struct Named {
  QLatin1String name;
  const QString* text;
};
// The names are upper case because both lookups compare them against the upper-cased stream name;
// is_Known_Stream and DescriptionOf share this table.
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

bool SafeFolder(const QString& folder) {
  // mid(3) drops the "X:\" prefix, and empty parts are skipped, so a bare "C:\" counts as safe.
  for (const QString& part : folder.mid(3).split(QLatin1Char('\\'), Qt::SkipEmptyParts))
    if (!win::IsSafeDiskName(part))
      return false;
  return true;
}

}  // namespace

QString TADSNodeData::ShownName() const {
  // What cannot be shown as it stands is escaped, so that two names never look alike: a byte
  // that is not UTF-8 as "\xED", a lone surrogate as "\uD800", a backslash as "\\".
  QString exact;
  auto escape = [&exact](const char* form, unsigned value) { exact += QString::asprintf(form, value); };
  // When the raw bytes are present they take priority. A byte that starts no valid sequence is
  // escaped alone and the walk advances by one, resynchronising at the next byte.
  if (!RawName.isEmpty()) {
    for (qsizetype i = 0; i < RawName.size();) {
      char32_t cp;
      const int k = win::DecodeUtf8(RawName.constData() + i, std::size_t(RawName.size() - i), &cp);
      if (k == 0) {
        escape("\\x%02X", static_cast<unsigned char>(RawName.at(i)));
        ++i;
        continue;
      }
      if (cp == '\\')
        exact += QStringLiteral("\\\\");
      else
        exact += QStringView(QChar::fromUcs4(cp));
      i += k;
    }
  } else {
    for (qsizetype i = 0; i < StreamName.size(); ++i) {
      const QChar c = StreamName.at(i);
      if (c.isHighSurrogate() && i + 1 < StreamName.size() && StreamName.at(i + 1).isLowSurrogate()) {
        exact += c;
        exact += StreamName.at(++i);
      } else if (c.isSurrogate()) {
        escape("\\u%04X", c.unicode());
      } else if (c == QLatin1Char('\\')) {
        exact += QStringLiteral("\\\\");
      } else {
        exact += c;
      }
    }
  }
  // Trimming happens after escaping, so escape text is never cut. Control characters below 0x20
  // are then replaced: code 5 becomes U+2663, and all others become U+FFFD.
  QString shown = exact.trimmed();
  for (QChar& c : shown)
    if (c.unicode() < 0x20)
      c = c.unicode() == 5 ? QChar(0x2663) : QChar(0xFFFD);
  return shown;
}

TADS_Scanner::TADS_Scanner(VTreeStore* tree, std::function<void(const QString&, TUndeleterBox)> showBox)
    : tree_(tree), showBox_(std::move(showBox)), scan_([this](const QString& t, TUndeleterBox i) { Box(t, i); }) {
  // With no tree, the scanner still exists but sets no record type and no sort handler.
  if (!tree_)
    return;
  tree_->SetRecordType<TADSNodeData>();
  // Column 0 sorts by name, 1 by size and 2 by path, with names and paths compared
  // case-insensitively by ASCII; any other column compares as equal.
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

void TADS_Scanner::Box(const QString& text, TUndeleterBox icon) {
  // Without a box callback, the text goes to the debug output with a prefix.
  if (showBox_)
    showBox_(text, icon);
  else
    win::DebugLine(QStringLiteral("***ADS: ") + text);
}

bool TADS_Scanner::is_Known_Stream(const QString& StreamName) {
  const QString up = UpperCase_Ascii(StreamName);
  // SUMMARYINFORMATION matches as a substring anywhere in the name; the GUID and Zone.Identifier
  // must match exactly.
  if (up.contains(QLatin1String("SUMMARYINFORMATION")) || up == kSummaryGuid || up == QLatin1String("ZONE.IDENTIFIER"))
    return true;
  for (const Named& n : kDescribed)
    if (up == n.name)
      return true;
  return false;
}

const QString& TADS_Scanner::DescriptionOf(const QString& StreamName) {
  const QString up = UpperCase_Ascii(StreamName);
  // This tests the same names as is_Known_Stream, so every name reported as known gets its own
  // description and all others get the unknown text.
  if (up == QLatin1String("ZONE.IDENTIFIER"))
    return MESSAGEHTML_ADS_STATUS_SELECTED_ZONEIDENTIFIER;
  if (up.contains(QLatin1String("SUMMARYINFORMATION")) || up == kSummaryGuid)
    return MESSAGEHTML_ADS_STATUS_SELECTED_SUMMARYINFORMATION;
  for (const Named& n : kDescribed)
    if (up == n.name)
      return *n.text;
  return MESSAGEHTML_ADS_STATUS_SELECTED_UNKNOWN;
}

bool TADS_Scanner::Shown(const TADSNodeData& row, const QString& upperFilter, bool hideKnown) {
  // `upperFilter` must already be upper-cased by the caller, since only the path side is converted
  // here.
  return (upperFilter.isEmpty() || UpperCase_Ascii(row.ShownPath()).contains(upperFilter)) && !(hideKnown && row.Known);
}

QString TADS_Scanner::SizeText(std::int64_t size) {
  // Sizes below 10,240 bytes are shown in bytes, below 10 MiB in rounded KB, and above that in
  // rounded MB; for example, 15,000 becomes 15 KB.
  if (size < 10240)
    return QString::number(size) + QLatin1Char(' ') + MESSAGE_BYTE;
  if (size < 10ll * 1048576)
    return QString::number(std::int64_t(std::nearbyint(double(size) / 1024.0))) + QStringLiteral(" KB");
  return QString::number(std::int64_t(std::nearbyint(double(size) / 1048576.0))) + QStringLiteral(" MB");
}

QString TADS_Scanner::CheckedSizeText(std::int64_t bytes, const QLocale& locale) {
  // The GB unit starts at 1000 MiB, so 1,048,576,000 bytes reads "0.98 GB" and 1,048,576 bytes
  // reads "1.00 MB".
  if (bytes >= 1048576000)
    return locale.toString(double(bytes) / 1073741824.0, 'f', 2) + QStringLiteral(" GB");
  if (bytes >= 1048576)
    return locale.toString(double(bytes) / 1048576.0, 'f', 2) + QStringLiteral(" MB");
  return locale.toString(double(bytes) / 1024.0, 'f', 2) + QStringLiteral(" KB");
}

bool TADS_Scanner::SearchDriveLetters(const QString& SearchOnThisDrives) {
  // The bar is handed over on each search because it may be set after construction.
  scan_.ProgressBar = ProgressBar;
  return scan_.Search(tree_, SearchOnThisDrives, UNDELETE_SCAN_STREAMS,
                      [this](TFILE_RECORD* root, const QString& path) { Scan_Folder(root, path); });
}

namespace {

// Whether the upper-cased path holds `pattern` in what was appended to it from `from` on.
bool TailHolds(const QString& upper, qsizetype from, QLatin1String pattern) {
  // The search starts pattern.size()-1 before `from`, so a match must end inside the appended
  // part. For ":\RECYCLE" (9 chars) and from = 3, it starts at 0.
  return upper.indexOf(pattern, std::max<qsizetype>(0, from - pattern.size() + 1)) >= 0;
}

}  // namespace

void TADS_Scanner::Scan_Folder(TFILE_RECORD* directory, const QString& folder) {
  if (!directory || !tree_)
    return;
  // A stack of our own: a folder tree can be deeper than the thread's stack. The path and its
  // upper-cased form grow and shrink with the walk; each test looks only at what a folder adds.
  struct Frame {
    TFILE_RECORD* dir;
    DWORD next;
    qsizetype length;   // of the folder's path ("X:\...")
    bool safe;          // every folder name on the way may go into a path
    bool skipped;       // its files are not listed (folders below it are walked)
  };
  QString path = folder, upper = UpperCase_Ascii(folder);
  std::vector<Frame> stack;
  std::unordered_set<const TFILE_RECORD*> entered;   // a damaged image may link a folder twice
  auto enter = [&](TFILE_RECORD* dir, qsizetype from, bool safe, bool skipped) {
    // A folder is not pushed at all if it has no items, was already entered, or is a root folder
    // whose name begins RECYCLE, $RECYCLE or DIRECTORY; the ":\" in the pattern ties these names
    // to the drive root.
    if (!dir->DirItems || !entered.insert(dir).second || TailHolds(upper, from, QLatin1String(":\\RECYCLE")) ||
        TailHolds(upper, from, QLatin1String(":\\$RECYCLE")) || TailHolds(upper, from, QLatin1String(":\\DIRECTORY")))
      return;
    // These names may appear at any depth. Once set, `skipped` is inherited, so nothing below such
    // a folder lists files either.
    skipped = skipped || TailHolds(upper, from, QLatin1String("{ALL DELETED FILES}")) ||
              TailHolds(upper, from, QLatin1String("SYSTEM VOLUME INFORMATION")) ||
              TailHolds(upper, from, QLatin1String("TEMPORARY INTERNET FILES"));
    // The length saved here includes the folder's trailing backslash, so its children truncate
    // back to it.
    stack.push_back({dir, 0, path.size(), safe, skipped});
  };
  enter(directory, 0, SafeFolder(folder), false);
  while (!stack.empty()) {
    Frame& f = stack.back();
    if (f.next >= f.dir->NumDirItems) {
      stack.pop_back();
      continue;
    }
    // Stop is polled once every 256 items of a folder.
    if ((f.next & 255) == 0 && Stopped())
      return;
    const TDIR_ITEM& item = f.dir->DirItems[f.next++];
    if (!item.FileName || !item.aRecord)
      continue;
    // Truncating removes the name a sibling subfolder appended before this item is handled.
    path.truncate(f.length);
    upper.truncate(f.length);
    TFILE_RECORD* record = item.aRecord;
    const QString& name = item.FileName->Name;
    // Only live, non-folder records in unskipped folders are listed, and Thumbs.db is excluded by
    // its trimmed, upper-cased name. Unnamed streams are skipped below.
    if (!(record->Flags & FILE_RECORD_FLAG_DELETED) && !record->IsDir && !f.skipped &&
        UpperCase_Ascii(name.trimmed()) != QLatin1String("THUMBS.DB")) {
      for (const TDATA_STREAM* s = record->Streams; s; s = s->Next) {
        if (s->Name.isEmpty())
          continue;
        const VNode n = tree_->AddChild();
        tree_->SetCheckType(n, TCheckType::ctCheckBox);
        auto* d = tree_->GetNodeData<TADSNodeData>(n);
        d->StreamName = s->Name;
        d->RawName = s->RawName;
        d->Size = AsInt64(s->Size);
        d->Folder = path;
        d->FileName = name;
        d->Known = is_Known_Stream(d->StreamName.trimmed());
        // DeleteStream refuses any row with this flag set.
        d->UnsafeName = s->NameUnreadable || !f.safe || !win::IsSafeDiskName(name) || !win::IsSafeDiskName(s->Name);
        // The identity is kept only when the record has a device.
        if (record->Device)
          d->Identity = {record->Device, record->FileReference};
      }
    }
    // The record != f.dir test keeps a folder entry that links to itself from pushing it again.
    if (record->IsDir && record != f.dir) {
      const bool safe = f.safe && win::IsSafeDiskName(name);
      const bool skipped = f.skipped;
      const qsizetype from = path.size();
      path += name + QLatin1Char('\\');
      upper += UpperCase_Ascii(name) + QLatin1Char('\\');
      enter(record, from, safe, skipped);   // may move `f`
    }
  }
}

// Only top-level siblings are counted; every row that is not Known adds one.
int TADS_Scanner::ADS_Count_UnknownStreams() const {
  int n = 0;
  if (tree_)
    for (VNode v = tree_->GetFirst(); v; v = tree_->GetNextSibling(v))
      n += tree_->GetNodeData<TADSNodeData>(v)->Known ? 0 : 1;
  return n;
}

void TADS_Scanner::GetCurrent_Checked_Values(std::int64_t& checkedItems, std::int64_t& checkedBytes) const {
  checkedItems = checkedBytes = 0;
  if (!tree_)
    return;
  for (VNode n = tree_->GetFirst(); n; n = tree_->GetNextSibling(n))
    if (VTreeStore::IsChecked(tree_->CheckState(n))) {
      ++checkedItems;
      const std::int64_t size = std::max<std::int64_t>(0, tree_->GetNodeData<TADSNodeData>(n)->Size);
      // The sum saturates at INT64_MAX, and negative sizes count as 0.
      checkedBytes = size > std::numeric_limits<std::int64_t>::max() - checkedBytes
                         ? std::numeric_limits<std::int64_t>::max() : checkedBytes + size;
    }
}

bool TADS_Scanner::DeleteStream(const TADSNodeData& row) {
  if (row.UnsafeName) {
    // The error is set so the caller's GetLastError reports this as a failure.
    SetLastError(ERROR_INVALID_NAME);
    return false;
  }
  // A folder's stream goes by the bytes it was listed with: its name as text may be another's.
  return row.RawName.isEmpty() ? win::DeleteNamedStream(row.FilePath(), row.StreamName, row.Identity)
                               : win::DeleteNamedStreamRaw(row.FilePath(), row.StreamName, row.RawName, row.Identity);
}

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
    // The bar's maximum is the checked count, and its position is the number of attempts so far.
    ProgressBar->Max = checked;
    ProgressBar->Position = 0;
    ProgressBar->Visible = true;
    ProgressBar->Changed();
  }
  std::int64_t attempts = 0;
  VNode n = firstChecked(tree_->GetFirst());
  while (n && !Stopped()) {
    // The row is copied because DeleteNode frees its data, which the callback and the delete still
    // need.
    const TADSNodeData row = *tree_->GetNodeData<TADSNodeData>(n);
    // A row with an empty name or path is passed over without being attempted or counted.
    if (row.ShownName().isEmpty() || row.FilePath().isEmpty()) {
      n = firstChecked(tree_->GetNextSibling(n));
      continue;
    }
    if (deleting)
      deleting(row);
    scan_.ProgressBar = ProgressBar;
    scan_.SetProgress(++attempts);
    // Events are pumped so Stop can be pressed; the flag is then tested again before anything is
    // deleted.
    ProcessEventsOnMainThread();
    if (Stopped())
      break;
    if (DeleteStream(row)) {
      ++result.Deleted;
      tree_->DeleteNode(n);
      // `n` has been freed, so the search for the next checked row starts again from the first
      // row.
      n = firstChecked(tree_->GetFirst());
    } else {
      ++result.Failed;
      // ReadOnly is a subset of Failed: only failures whose last error is write protection.
      result.ReadOnly += GetLastError() == DWORD(ERROR_WRITE_PROTECT) ? 1 : 0;
      n = firstChecked(tree_->GetNextSibling(n));
    }
  }
  // The bar is hidden on every exit from the loop, stopped runs included.
  if (ProgressBar) {
    ProgressBar->Visible = false;
    ProgressBar->Changed();
  }
  return result;
}
