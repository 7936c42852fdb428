// The reader follows the public descriptions of the format: a header, a table of sections, and
// the sections that take a name to its value: the hierarchical schema (names of scopes and
// items), the decision info (qualifiers of the candidates), the resource map (items to their
// candidates) and the data items (the stored strings). Every offset and count comes from the
// file and is checked before it is used.
#include "platform/win/pri.h"

#include <QHash>
#include <QList>
#include <QStringList>
#include <QtEndian>

#include <cstdint>
#include <vector>

namespace win {
namespace {

// Each section ends with this value followed by its length again (checked in PriString).
constexpr std::uint32_t kSectionFooter = 0xDEF5FADE;
// The qualifier type that languageOf takes as a language.
constexpr int kQualifierLanguage = 0;
// Only these three value types are decoded; DecodeString rejects any other.
enum ValueType : std::uint32_t { kString = 0, kAsciiString = 3, kUtf8String = 4 };

// A bounds-checked view of a byte range; a read outside it fails the whole view.
class View {
 public:
  View() = default;
  View(const char* data, qsizetype size) : data_(data), size_(size) {}
  bool ok() const { return ok_; }
  qsizetype size() const { return size_; }
  // Written as n > size_ - at so nothing overflows: with size 10, at 8 and n 4, the check 4 > 2
  // fails. Once ok_ is false it stays false, and every later read returns 0 or empty, so callers
  // check ok() once after a batch of reads.
  bool has(qsizetype at, qsizetype n) {
    if (at < 0 || n < 0 || at > size_ || n > size_ - at)
      ok_ = false;
    return ok_;
  }
  std::uint8_t u8(qsizetype at) { return has(at, 1) ? std::uint8_t(data_[at]) : 0; }
  std::uint16_t u16(qsizetype at) { return has(at, 2) ? qFromLittleEndian<std::uint16_t>(data_ + at) : 0; }
  std::uint32_t u32(qsizetype at) { return has(at, 4) ? qFromLittleEndian<std::uint32_t>(data_ + at) : 0; }
  QByteArray bytes(qsizetype at, qsizetype n) { return has(at, n) ? QByteArray(data_ + at, n) : QByteArray(); }
  // The sub-view has its own flag and starts out ok. When the range does not fit, this view
  // records the failure and an empty view is returned.
  View sub(qsizetype at, qsizetype n) { return has(at, n) ? View(data_ + at, n) : View(); }
  // UTF-16 text from `at` up to its NUL or `max` characters.
  QString utf16z(qsizetype at, qsizetype max) {
    QString s;
    for (qsizetype i = 0; i < max; ++i) {
      const std::uint16_t c = u16(at + 2 * i);
      if (!ok_ || c == 0)
        break;
      s += QChar(c);
    }
    return s;
  }
  // Each byte becomes the code point of the same value.
  QString asciiz(qsizetype at, qsizetype max) {
    QString s;
    for (qsizetype i = 0; i < max; ++i) {
      const std::uint8_t c = u8(at + i);
      if (!ok_ || c == 0)
        break;
      s += QLatin1Char(char(c));
    }
    return s;
  }

 private:
  const char* data_ = nullptr;
  qsizetype size_ = 0;
  bool ok_ = true;
};

struct Section {
  QByteArray id;
  View data;
};

// "/Resources/App/" becomes "RESOURCES\APP". Both the schema keys and the wanted path pass through
// here, so lookups ignore case and outer separators.
QString NormalPath(QString path) {
  path.replace(u'/', u'\\');
  while (path.startsWith(u'\\'))
    path.remove(0, 1);
  while (path.endsWith(u'\\'))
    path.chop(1);
  return path.toUpper();
}

// Item names of the schema by their normalised full path, mapped to the item's index.
bool ReadSchema(View s, bool extended, QHash<QString, std::uint32_t>& items) {
  // An empty schema succeeds with no items.
  if (s.size() == 0)
    return true;
  // Two header strings, counted in UTF-16 units, are skipped at 2 bytes per unit (see below).
  const qsizetype uniqueLength = s.u16(2), nameLength = s.u16(4);
  qsizetype at = 8;
  bool namesX = false;
  if (extended) {
    const QByteArray marker = s.bytes(at, 16);
    // The "x" variant of the names marker adds 4 bytes to the header further on.
    namesX = marker == QByteArray("[def_hnamesx]  \0", 16);
    if (!namesX && marker != QByteArray("[def_hnames]   \0", 16))
      return false;
    at += 16;
  }
  const std::uint32_t scopes = s.u32(at + 12), itemCount = s.u32(at + 16);
  at += 20 + 2 * (uniqueLength + nameLength);
  at += 6;  // zero, longest full path, zero
  const std::uint32_t names = s.u32(at);
  // The repeated counts must agree, and the scopes plus the items must equal the number of names.
  if (s.u32(at + 4) != scopes || s.u32(at + 8) != itemCount || std::uint64_t(scopes) + itemCount != names)
    return false;
  const std::uint32_t unicodeLength = s.u32(at + 12);
  at += 20 + (namesX ? 4 : 0);
  const qsizetype entries = at;
  // The entries take 12 bytes per name, followed by 8 bytes per scope and 2 per item, then the
  // UTF-16 name block and then the ASCII block. All sizes are computed in qsizetype, so has() sees
  // the true extent.
  const qsizetype unicodeBlock = entries + 12 * qsizetype(names) + 8 * qsizetype(scopes) + 2 * qsizetype(itemCount);
  const qsizetype asciiBlock = unicodeBlock + 2 * qsizetype(unicodeLength);
  if (!s.ok() || !s.has(entries, unicodeBlock - entries) || !s.has(unicodeBlock, asciiBlock - unicodeBlock))
    return false;

  struct Entry {
    std::uint16_t parent;
    bool scope;
    std::uint16_t index;
    QString name;
  };
  std::vector<Entry> list(names);
  for (std::uint32_t i = 0; i < names; ++i) {
    const qsizetype e = entries + 12 * qsizetype(i);
    Entry& n = list[i];
    n.parent = s.u16(e);
    const std::uint16_t fullLength = s.u16(e + 2);
    const std::uint8_t flags = s.u8(e + 7);
    // The name offset takes 20 bits: 16 at +8, plus the low 4 flag bits. It counts characters, so
    // it is doubled for the UTF-16 block and used as is for the ASCII block.
    const std::uint32_t offset = s.u16(e + 8) | std::uint32_t(flags & 0x0F) << 16;
    n.index = s.u16(e + 10);
    n.scope = flags & 0x10;
    if (fullLength != 0)
      n.name = flags & 0x20 ? s.asciiz(asciiBlock + offset, 0x10000) : s.utf16z(unicodeBlock + 2 * qsizetype(offset), 0x10000);
    // Keeping every parent index below names makes list[p] valid in the walk below.
    if (!s.ok() || n.parent >= names)
      return false;
  }
  for (const Entry& n : list) {
    if (n.scope)
      continue;
    // Up the parents to the root scope, whose parent is itself; a cycle ends the walk.
    QStringList parts{n.name};
    std::uint32_t p = n.parent;
    // The walk runs at most names+1 steps. Reaching depth == names without meeting a self-parented
    // scope counts as a cycle and rejects the schema, as does a parent that is not a scope. Scopes
    // with empty names add no component, so "App" under "Resources" under the root gives
    // "RESOURCES\APP".
    for (std::uint32_t depth = 0; depth <= names; ++depth) {
      const Entry& parent = list[p];
      if (!parent.scope)
        return false;
      if (!parent.name.isEmpty())
        parts.prepend(parent.name);
      if (parent.parent == p)
        break;
      p = parent.parent;
      if (depth == names)
        return false;
    }
    // A repeated path replaces the earlier item index.
    items.insert(NormalPath(parts.join(u'\\')), n.index);
  }
  return true;
}

struct Decisions {
  View s;
  std::uint16_t qualifierSets = 0, decisions = 0, distinct = 0, qualifiers = 0, indexEntries = 0;
  qsizetype decisionTable = 0, setTable = 0, qualifierTable = 0, distinctTable = 0, indexTable = 0, values = 0;

  // Five 16-bit counts come first, then the tables from offset 12. With 2 decisions, 3 sets, 1
  // qualifier, 1 distinct qualifier and 4 index entries, the tables start at 12, 20, 32, 40 and
  // 52, and the values at 60. Only the tables are checked here; the values are checked as they are
  // read.
  bool read(View v) {
    s = v;
    distinct = s.u16(0);
    qualifiers = s.u16(2);
    qualifierSets = s.u16(4);
    decisions = s.u16(6);
    indexEntries = s.u16(8);
    decisionTable = 12;
    setTable = decisionTable + 4 * qsizetype(decisions);
    qualifierTable = setTable + 4 * qsizetype(qualifierSets);
    distinctTable = qualifierTable + 8 * qsizetype(qualifiers);
    indexTable = distinctTable + 12 * qsizetype(distinct);
    values = indexTable + 2 * qsizetype(indexEntries);
    return s.ok() && s.has(0, values);
  }
  // An index out of range gives 0xFFFF. No set or qualifier index passes the range checks with it,
  // so a set reached that way has no language.
  std::uint16_t index(std::uint32_t i) { return i < indexEntries ? s.u16(indexTable + 2 * qsizetype(i)) : 0xFFFF; }
  // The qualifier sets of a decision, in candidate order.
  std::vector<std::uint16_t> setsOf(std::uint32_t decision) {
    std::vector<std::uint16_t> sets;
    if (decision >= decisions)
      return sets;
    // Each decision entry holds its first index entry and a count.
    const std::uint16_t first = s.u16(decisionTable + 4 * qsizetype(decision));
    const std::uint16_t count = s.u16(decisionTable + 4 * qsizetype(decision) + 2);
    for (std::uint32_t i = 0; i < count; ++i)
      sets.push_back(index(std::uint32_t(first) + i));
    return sets;
  }
  // The language value of a qualifier set ("de-DE"); empty when it has none.
  QString languageOf(std::uint16_t set) {
    if (set >= qualifierSets)
      return {};
    const std::uint16_t first = s.u16(setTable + 4 * qsizetype(set));
    const std::uint16_t count = s.u16(setTable + 4 * qsizetype(set) + 2);
    for (std::uint32_t i = 0; i < count; ++i) {
      const std::uint16_t q = index(std::uint32_t(first) + i);
      if (q >= qualifiers)
        continue;
      // Each qualifier entry holds its distinct qualifier at +0. The distinct entry holds its type
      // at +2 and a value offset at +8, counted in characters into the values area. The first
      // language qualifier found wins.
      const std::uint16_t d = s.u16(qualifierTable + 8 * qsizetype(q));
      if (d >= distinct || s.u16(distinctTable + 12 * qsizetype(d) + 2) != kQualifierLanguage)
        continue;
      const std::uint32_t offset = s.u32(distinctTable + 12 * qsizetype(d) + 8);
      return s.utf16z(values + 2 * qsizetype(offset), 256);
    }
    return {};
  }
};

// Scores a candidate's language against the wanted one: exact 3, main language 2, none 1.
int LanguageScore(const QString& candidate, const QString& wanted) {
  // An unqualified candidate scores 1 even when no language is wanted, while a qualified one then
  // scores 0, so neutral text is preferred. For wanted "de-AT", "de-DE" and "de" both score 2, and
  // "en" scores 0.
  if (candidate.isEmpty())
    return 1;
  if (wanted.isEmpty())
    return 0;
  if (candidate.compare(wanted, Qt::CaseInsensitive) == 0)
    return 3;
  const QString a = candidate.section(u'-', 0, 0), b = wanted.section(u'-', 0, 0);
  return a.compare(b, Qt::CaseInsensitive) == 0 ? 2 : 0;
}

std::optional<QString> DecodeString(const QByteArray& bytes, std::uint32_t type) {
  QString text;
  // An odd trailing byte of UTF-16 data is dropped by the division.
  if (type == kString)
    text = QString::fromUtf16(reinterpret_cast<const char16_t*>(bytes.constData()), bytes.size() / 2);
  else if (type == kAsciiString)
    text = QString::fromLatin1(bytes);
  else if (type == kUtf8String)
    text = QString::fromUtf8(bytes);
  else
    return std::nullopt;   // a path or binary data
  // Text ends at its first NUL, so a stored terminator does not become part of it.
  const qsizetype nul = text.indexOf(QChar(0));
  if (nul >= 0)
    text.truncate(nul);
  return text;
}

std::optional<QString> DataItemString(View s, std::uint16_t item, std::uint32_t type) {
  // The header holds the string count at +4, the blob count at +6 and the data length at +8.
  // String entries take 4 bytes and blob entries 8, and the data follows them. Item numbers run
  // through the strings first: with 3 strings and 2 blobs, item 4 is blob 1, whose entry is at 12
  // + 12 + 8 = 32.
  const std::uint16_t strings = s.u16(4), blobs = s.u16(6);
  const std::uint32_t total = s.u32(8);
  const qsizetype data = 12 + 4 * qsizetype(strings) + 8 * qsizetype(blobs);
  if (!s.ok() || !s.has(data, total))
    return std::nullopt;
  qsizetype offset = 0, length = 0;
  if (item < strings) {
    offset = s.u16(12 + 4 * qsizetype(item));
    length = s.u16(12 + 4 * qsizetype(item) + 2);
  } else if (item < strings + blobs) {
    const qsizetype e = 12 + 4 * qsizetype(strings) + 8 * qsizetype(item - strings);
    offset = s.u32(e);
    length = s.u32(e + 4);
  } else {
    return std::nullopt;
  }
  // Offsets are relative to the start of the data. The check is written so that offset plus length
  // cannot overflow.
  if (offset > qsizetype(total) || length > qsizetype(total) - offset)
    return std::nullopt;
  const QByteArray bytes = s.bytes(data + offset, length);
  return s.ok() ? DecodeString(bytes, type) : std::nullopt;
}

}  // namespace

std::optional<QString> PriString(const QByteArray& pri, const QString& path, const QString& language) {
  View f(pri.constData(), pri.size());
  if (pri.size() < 48 || !pri.startsWith("mrm_pri"))
    return std::nullopt;
  // The header holds the file length at +12, the table of contents at +16, the start of the
  // sections at +20 and the section count at +24.
  const std::uint32_t total = f.u32(12), toc = f.u32(16), first = f.u32(20);
  const std::uint16_t count = f.u16(24);
  if (total != std::uint32_t(pri.size()) || !f.has(toc, 32 * qsizetype(count)))
    return std::nullopt;
  std::vector<Section> sections(count);
  for (std::uint16_t i = 0; i < count; ++i) {
    const qsizetype e = toc + 32 * qsizetype(i);
    // Each 32-byte table entry gives the section's offset from `first` at +24 and its length at
    // +28.
    const qsizetype at = qsizetype(first) + f.u32(e + 24);
    const qsizetype length = f.u32(e + 28);
    if (!f.has(at, length) || length < 40)
      return std::nullopt;
    const std::uint32_t stored = f.u32(at + 24);
    // A section repeats its length at +24, and it ends with the footer and the length once more.
    // The data lies between the 32-byte header and the 8-byte trailer, so a section of 100 bytes
    // gives 60 bytes of data at +32.
    if (stored != std::uint32_t(length) || f.u32(at + length - 8) != kSectionFooter || f.u32(at + length - 4) != stored)
      return std::nullopt;
    sections[i].id = f.bytes(at, 16);
    sections[i].data = f.sub(at + 32, length - 40);
  }
  // The reads in the loop are not checked one by one; this single check covers them.
  if (!f.ok())
    return std::nullopt;

  const QString wanted = NormalPath(path);
  // Only resource-map sections are searched. The first map whose schema holds the path decides the
  // answer, and later maps are not consulted.
  for (std::uint16_t m = 0; m < count; ++m) {
    const QByteArray& id = sections[m].id;
    if (id != QByteArray("[mrm_res_map__]\0", 16) && id != QByteArray("[mrm_res_map2_]\0", 16))
      continue;
    View r = sections[m].data;
    const std::uint16_t environmentLength = r.u16(0), schemaSection = r.u16(4), schemaRefLength = r.u16(6),
                        decisionSection = r.u16(8), typeCount = r.u16(10), groupsOfItems = r.u16(12),
                        groupCount = r.u16(14);
    const std::uint32_t infoCount = r.u32(16), candidates = r.u32(20), extensionLength = r.u32(28);
    if (!r.ok() || schemaSection >= count || decisionSection >= count)
      continue;
    const QByteArray& schemaId = sections[schemaSection].id;
    const bool extended = schemaId == QByteArray("[mrm_hschemaex] ", 16);
    if (!extended && schemaId != QByteArray("[mrm_hschema]  \0", 16))
      continue;
    QHash<QString, std::uint32_t> items;
    // A schema that cannot be read ends the whole lookup, while a path that is merely absent moves
    // on to the next map. Each map reads its schema again.
    if (!ReadSchema(sections[schemaSection].data, extended, items))
      return std::nullopt;
    const auto found = items.constFind(wanted);
    if (found == items.constEnd())
      continue;
    const std::uint32_t item = *found;
    Decisions decisions;
    if (sections[decisionSection].id != QByteArray("[mrm_decn_info]\0", 16) || !decisions.read(sections[decisionSection].data))
      return std::nullopt;

    // After the 32-byte header and the environment and schema-reference blobs come the tables:
    // types (8 bytes each), item groups, groups and infos (4 each), the extension, and then the
    // candidates (8 each). With a 10-byte reference, 2 types, 1 item group, 0 groups, 5 infos and
    // no extension, the candidates start at 82.
    qsizetype at = 32 + environmentLength + schemaRefLength;
    const qsizetype types = at;
    at += 8 * qsizetype(typeCount);
    const qsizetype itemGroups = at;
    at += 4 * qsizetype(groupsOfItems);
    const qsizetype groups = at;
    at += 4 * qsizetype(groupCount);
    const qsizetype infos = at;
    at += 4 * qsizetype(infoCount);
    // Tables too large for 16-bit fields are not read; their items are not found.
    at += extensionLength;
    const qsizetype candidateTable = at;
    if (!r.has(0, candidateTable))
      return std::nullopt;

    // The item's info: the group whose run of items holds it.
    std::uint32_t info = 0xFFFFFFFF;
    // A group index past groupCount stands for a single item whose info is group - groupCount.
    // Otherwise the group gives the size of the run and its first info. With firstItem 10 and a
    // group of size 4 whose first info is 20, item 12 gets info 22. The item >= firstItem test
    // keeps the subtraction from wrapping.
    for (std::uint16_t g = 0; g < groupsOfItems && info == 0xFFFFFFFF; ++g) {
      const std::uint16_t firstItem = r.u16(itemGroups + 4 * qsizetype(g));
      const std::uint16_t group = r.u16(itemGroups + 4 * qsizetype(g) + 2);
      std::uint32_t size = 1, firstInfo = 0;
      if (group >= groupCount) {
        firstInfo = group - groupCount;
      } else {
        size = r.u16(groups + 4 * qsizetype(group));
        firstInfo = r.u16(groups + 4 * qsizetype(group) + 2);
      }
      if (item >= firstItem && item - firstItem < size)
        info = firstInfo + (item - firstItem);
    }
    // An item that no group covers keeps 0xFFFFFFFF and fails here.
    if (info >= infoCount)
      return std::nullopt;
    const std::uint16_t decision = r.u16(infos + 4 * qsizetype(info));
    const std::uint16_t firstCandidate = r.u16(infos + 4 * qsizetype(info) + 2);
    // The item's candidates are as many as its decision's qualifier sets, in the same order.
    const std::vector<std::uint16_t> sets = decisions.setsOf(decision);

    // Candidates are 8 bytes each, in order; the item's run starts at its first candidate.
    int best = -1, bestScore = -1;
    for (std::size_t c = 0; c < sets.size(); ++c) {
      if (firstCandidate + c >= candidates)
        return std::nullopt;
      // A strict > keeps the earliest candidate on a tie. With languages "", "de-DE" and "de" and
      // wanted "de-AT", the scores are 1, 2 and 2, so candidate 1 is chosen.
      const int score = LanguageScore(decisions.languageOf(sets[c]), language);
      if (score > bestScore) {
        bestScore = score;
        best = int(c);
      }
    }
    // Decisions holds its own copy of the view, so failed reads in languageOf show only in
    // decisions.s.ok().
    if (best < 0 || !decisions.s.ok())
      return std::nullopt;
    const qsizetype e = candidateTable + 8 * qsizetype(firstCandidate + std::uint32_t(best));
    // A candidate holds its kind at +0 and its type index at +1. The value type is the 32-bit
    // field at +4 of the type's 8-byte entry.
    const std::uint8_t kind = r.u8(e);
    const std::uint8_t typeIndex = r.u8(e + 1);
    if (typeIndex >= typeCount)
      return std::nullopt;
    const std::uint32_t type = r.u32(types + 8 * qsizetype(typeIndex) + 4);
    if (kind == 1) {
      // Only source file 0 is accepted, and the data section must carry the data-item id.
      const std::uint16_t sourceFile = r.u16(e + 2), dataItem = r.u16(e + 4), dataSection = r.u16(e + 6);
      if (!r.ok() || sourceFile != 0 || dataSection >= count ||
          sections[dataSection].id != QByteArray("[mrm_dataitem] \0", 16))
        return std::nullopt;
      return DataItemString(sections[dataSection].data, dataItem, type);
    }
    if (kind == 0) {
      // Embedded in the map, after the candidate table.
      const std::uint16_t length = r.u16(e + 2);
      const std::uint32_t offset = r.u32(e + 4);
      // The offset counts from the end of the candidate table, and r.bytes rejects a range past
      // the map.
      const QByteArray bytes = r.bytes(candidateTable + 8 * qsizetype(candidates) + offset, length);
      return r.ok() ? DecodeString(bytes, type) : std::nullopt;
    }
    // Any other candidate kind gives no string.
    return std::nullopt;
  }
  return std::nullopt;
}

}  // namespace win
