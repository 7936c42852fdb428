/*
 * Serializes a list of events into an EVTX byte image: a 4096-byte file header followed by 64 KiB
 * chunks of records. ChunkXml writes binary XML straight into the chunk buffer, so every offset it
 * stores is a chunk offset. WriteRecordXml emits each record as a template instance, defining the
 * template inline the first time a chunk needs it and referencing that definition afterwards.
 * BuildEvtx starts a new chunk when a record would overflow, which resets the per-chunk
 * definitions while TemplateIds keeps identifiers stable across chunks. FinishChunk pads the chunk
 * and fills its counters and CRC32 checksums last, once its content is fixed.
 */
#include "testkit/evtx_writer.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QTimeZone>

#include <array>

namespace testkit {
namespace {

// The file header is padded to 4096 bytes and each chunk to exactly 65536 bytes; the first record
// of a chunk starts right after its 512-byte header.
constexpr int kFileHeaderBlock = 4096;
constexpr int kChunkSize = 65536;
constexpr int kChunkHeader = 512;

// Binary XML tokens.
constexpr char kEof = 0x00;
constexpr char kOpenStartElement = 0x01;
constexpr char kOpenStartElementWithAttributes = 0x41;
constexpr char kCloseStartElement = 0x02;
constexpr char kCloseEmptyElement = 0x03;
constexpr char kEndElement = 0x04;
constexpr char kValueText = 0x05;
constexpr char kAttribute = 0x06;
constexpr char kTemplateInstance = 0x0C;
constexpr char kNormalSubstitution = 0x0D;
constexpr char kOptionalSubstitution = 0x0E;
constexpr char kFragmentHeader = 0x0F;

// Value types of substitutions.
constexpr std::uint8_t kTypeString = 0x01;
constexpr std::uint8_t kTypeUInt8 = 0x04;
constexpr std::uint8_t kTypeUInt16 = 0x06;
constexpr std::uint8_t kTypeUInt64 = 0x0A;
constexpr std::uint8_t kTypeFileTime = 0x11;

// Little-endian appenders; the fields they write are read back by offset, so their widths must
// match the layout exactly.
void PutU8(QByteArray& b, std::uint8_t v) { b.append(char(v)); }
void PutU16(QByteArray& b, std::uint16_t v) {
  b.append(char(v & 0xFF));
  b.append(char(v >> 8));
}
void PutU32(QByteArray& b, std::uint32_t v) {
  for (int i = 0; i < 4; ++i)
    b.append(char((v >> (8 * i)) & 0xFF));
}
void PutU64(QByteArray& b, std::uint64_t v) {
  for (int i = 0; i < 8; ++i)
    b.append(char((v >> (8 * i)) & 0xFF));
}
// The Set variants overwrite bytes already in the buffer, used to patch size, offset and checksum
// fields after the content they describe exists.
void SetU32(QByteArray& b, int at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i)
    b[at + i] = char((v >> (8 * i)) & 0xFF);
}
void SetU64(QByteArray& b, int at, std::uint64_t v) {
  for (int i = 0; i < 8; ++i)
    b[at + i] = char((v >> (8 * i)) & 0xFF);
}
// Code units only, with no length or terminator; callers write those themselves where the format
// needs them.
void PutUtf16(QByteArray& b, const QString& s) {
  for (QChar c : s)
    PutU16(b, c.unicode());
}

// Windows' name hash: hash * 65599 + code unit, low 16 bits kept.
std::uint16_t NameHash(const QString& name) {
  // Unsigned overflow wraps, which only disturbs high bits that are dropped; e.g. "AB" gives
  // 65*65599+66 = 4264001 = 0x411041, kept as 0x1041.
  std::uint32_t h = 0;
  for (QChar c : name)
    h = h * 65599u + c.unicode();
  return std::uint16_t(h & 0xFFFF);
}

// Builds the binary XML of one chunk; offsets written into it are chunk offsets, so the
// writer knows where its buffer will start in the chunk.
class ChunkXml {
 public:
  // Holds a reference to the chunk buffer, which must outlive it; pos() is an absolute chunk
  // offset because the buffer begins with the chunk header.
  ChunkXml(QByteArray& chunk) : c_(chunk) {}

  int pos() const { return int(c_.size()); }

  // Element name inline at the current position (each template defines its own names).
  void name(const QString& n) {
    PutU32(c_, std::uint32_t(pos() + 4));  // name offset: right here, after this field
    PutU32(c_, 0);                         // next name in the hash chain
    PutU16(c_, NameHash(n));
    // The length counts UTF-16 code units, not bytes, and excludes the zero terminator written
    // after the text.
    PutU16(c_, std::uint16_t(n.size()));
    PutUtf16(c_, n);
    PutU16(c_, 0);
  }

  // Opens an element; returns the size field's position for close().
  int open(const QString& n, bool withAttributes) {
    c_.append(withAttributes ? kOpenStartElementWithAttributes : kOpenStartElement);
    PutU16(c_, 0xFFFF);  // dependency identifier: none
    // The size field's position is returned so end() or endEmpty() can patch it once the
    // attributes, content and closing token are written.
    const int sizeAt = pos();
    PutU32(c_, 0);
    name(n);
    return sizeAt;
  }
  // Reserves the attribute list's 4-byte size; endAttributes patches it with the byte count
  // written since, excluding the field itself.
  int beginAttributes() {
    const int at = pos();
    PutU32(c_, 0);
    return at;
  }
  void endAttributes(int at) { SetU32(c_, at, std::uint32_t(pos() - at - 4)); }
  void attributeSubstitution(const QString& n, std::uint16_t index, std::uint8_t type) {
    c_.append(kAttribute);
    name(n);
    substitution(index, type, false);
  }
  // name="literal" (a text fixed in the template, not substituted).
  void attributeText(const QString& n, const QString& value) {
    c_.append(kAttribute);
    name(n);
    c_.append(kValueText);
    PutU8(c_, kTypeString);
    PutU16(c_, std::uint16_t(value.size()));
    PutUtf16(c_, value);
  }
  // The index selects an entry of the record's value array and must match the order ValuesOf
  // produces; the type is the one the template declares for it.
  void substitution(std::uint16_t index, std::uint8_t type, bool optional) {
    c_.append(optional ? kOptionalSubstitution : kNormalSubstitution);
    PutU16(c_, index);
    PutU8(c_, type);
  }
  void closeStart() { c_.append(kCloseStartElement); }
  // The size counts everything after the size field through the end token, e.g. a field at 100
  // with pos() at 150 after the token stores 150-100-4 = 46.
  void end(int sizeAt) {
    c_.append(kEndElement);
    SetU32(c_, sizeAt, std::uint32_t(pos() - sizeAt - 4));
  }
  void endEmpty(int sizeAt) {
    c_.append(kCloseEmptyElement);
    SetU32(c_, sizeAt, std::uint32_t(pos() - sizeAt - 4));
  }

  // <Name>{substitution}</Name>
  void valueElement(const QString& n, std::uint16_t index, std::uint8_t type, bool optional) {
    const int e = open(n, false);
    closeStart();
    substitution(index, type, optional);
    end(e);
  }

 private:
  QByteArray& c_;
};

// Substitutions 0..6 describe the system part; 7.. the event data strings.
enum : std::uint16_t { kSubProvider, kSubEventId, kSubLevel, kSubTime, kSubRecordId, kSubChannel, kSubComputer, kSubData };

void WriteTemplateBody(ChunkXml& x, QByteArray& chunk, int dataCount, const QStringList& dataNames) {
  // The template body is a fragment of its own: the fragment header token, then major version 1,
  // minor version 1 and zero flags.
  chunk.append(kFragmentHeader);
  PutU8(chunk, 1);
  PutU8(chunk, 1);
  PutU8(chunk, 0);
  const int ev = x.open(QStringLiteral("Event"), false);
  x.closeStart();
  {
    const int sys = x.open(QStringLiteral("System"), false);
    x.closeStart();
    {
      const int prov = x.open(QStringLiteral("Provider"), true);
      const int a = x.beginAttributes();
      x.attributeSubstitution(QStringLiteral("Name"), kSubProvider, kTypeString);
      x.endAttributes(a);
      x.endEmpty(prov);
    }
    x.valueElement(QStringLiteral("EventID"), kSubEventId, kTypeUInt16, false);
    x.valueElement(QStringLiteral("Level"), kSubLevel, kTypeUInt8, false);
    {
      const int t = x.open(QStringLiteral("TimeCreated"), true);
      const int a = x.beginAttributes();
      x.attributeSubstitution(QStringLiteral("SystemTime"), kSubTime, kTypeFileTime);
      x.endAttributes(a);
      x.endEmpty(t);
    }
    x.valueElement(QStringLiteral("EventRecordID"), kSubRecordId, kTypeUInt64, false);
    x.valueElement(QStringLiteral("Channel"), kSubChannel, kTypeString, false);
    x.valueElement(QStringLiteral("Computer"), kSubComputer, kTypeString, false);
    x.end(sys);
  }
  {
    const int data = x.open(QStringLiteral("EventData"), false);
    x.closeStart();
    for (int i = 0; i < dataCount; ++i) {
      // Data elements past the end of the names list get no Name attribute, so an event without
      // names yields plain Data elements with optional substitutions only.
      if (i >= dataNames.size()) {
        x.valueElement(QStringLiteral("Data"), std::uint16_t(kSubData + i), kTypeString, true);
        continue;
      }
      const int d = x.open(QStringLiteral("Data"), true);
      const int a = x.beginAttributes();
      x.attributeText(QStringLiteral("Name"), dataNames[i]);
      x.endAttributes(a);
      x.closeStart();
      x.substitution(std::uint16_t(kSubData + i), kTypeString, true);
      x.end(d);
    }
    x.end(data);
  }
  x.end(ev);
  chunk.append(kEof);
}

// A substitution value: its type byte and its already-encoded little-endian bytes, whose length
// goes into the value descriptor.
struct Value {
  std::uint8_t type;
  QByteArray bytes;
};

QByteArray Utf16Bytes(const QString& s) {
  QByteArray b;
  PutUtf16(b, s);
  return b;
}

QList<Value> ValuesOf(const EvtxEvent& e, std::uint64_t recordId) {
  QList<Value> v;
  QByteArray b;
  // The order must match the kSub indices the template references: provider, event ID, level,
  // time, record ID, channel, computer, then each data string from index 7 on.
  v.append({kTypeString, Utf16Bytes(e.Provider)});
  b.clear(); PutU16(b, e.EventId); v.append({kTypeUInt16, b});
  b.clear(); PutU8(b, e.Level); v.append({kTypeUInt8, b});
  b.clear(); PutU64(b, e.FileTime); v.append({kTypeFileTime, b});
  b.clear(); PutU64(b, recordId); v.append({kTypeUInt64, b});
  v.append({kTypeString, Utf16Bytes(e.Channel)});
  v.append({kTypeString, Utf16Bytes(e.Computer)});
  for (const QString& d : e.Data)
    v.append({kTypeString, Utf16Bytes(d)});
  return v;
}

// One template per number of data strings and their names; its identifier stays the same in
// every chunk of the file.
struct TemplateIds {
  QMap<QString, std::uint32_t> ids;
  // Unnamed templates get an identifier from the data count alone; named ones get the next
  // sequential identifier the first time their key appears, so two name lists with the same count
  // stay distinct.
  std::uint32_t of(const QString& key, int dataCount, bool named) {
    if (!named)
      return 0x51580000u + std::uint32_t(dataCount);
    const auto it = ids.constFind(key);
    if (it != ids.constEnd())
      return *it;
    const std::uint32_t id = 0x51590000u + std::uint32_t(ids.size());
    ids.insert(key, id);
    return id;
  }
};

// The record's XML: fragment header, template instance (its definition inline when the chunk
// has not defined it yet), the substitution values.
void WriteRecordXml(QByteArray& chunk, const EvtxEvent& e, std::uint64_t recordId, QMap<QString, int>& templates,
                    TemplateIds& ids) {
  ChunkXml x(chunk);
  chunk.append(kFragmentHeader);
  PutU8(chunk, 1);
  PutU8(chunk, 1);
  PutU8(chunk, 0);
  const int dataCount = int(e.Data.size());
  const bool named = !e.DataNames.isEmpty();
  // e.g. two data strings named QueryName and QueryType give the key "2|QueryName|QueryType", and
  // two unnamed ones give "2|".
  const QString key = QString::number(dataCount) + QLatin1Char('|') + e.DataNames.join(QLatin1Char('|'));
  chunk.append(kTemplateInstance);
  PutU8(chunk, 1);
  const std::uint32_t templateId = ids.of(key, dataCount, named);
  PutU32(chunk, templateId);
  // templates maps each key to the offset of its definition within the current chunk; a key
  // already defined there is only referenced by that offset.
  const auto known = templates.constFind(key);
  if (known != templates.constEnd()) {
    PutU32(chunk, std::uint32_t(*known));
  } else {
    // The definition starts right after this 4-byte offset field, so the offset points inline, and
    // it is remembered for later records of the same chunk.
    const int defAt = x.pos() + 4;
    PutU32(chunk, std::uint32_t(defAt));
    templates.insert(key, defAt);
    PutU32(chunk, 0);  // next template definition
    // The 16-byte GUID embeds the template identifier so distinct templates get distinct GUIDs;
    // the remaining bytes are constant.
    PutU32(chunk, templateId);  // GUID: the identifier, then fixed bytes
    PutU16(chunk, 0x5158);
    PutU16(chunk, 0x4154);
    for (int i = 0; i < 8; ++i)
      PutU8(chunk, std::uint8_t(0xA0 + i));
    // Data size of the definition, patched once the body has been written.
    const int sizeAt = x.pos();
    PutU32(chunk, 0);
    WriteTemplateBody(x, chunk, dataCount, e.DataNames);
    SetU32(chunk, sizeAt, std::uint32_t(x.pos() - sizeAt - 4));
  }
  // Descriptors of all values (size, type, a zero byte) come first, then the value bytes in the
  // same order.
  const QList<Value> values = ValuesOf(e, recordId);
  PutU32(chunk, std::uint32_t(values.size()));
  for (const Value& v : values) {
    PutU16(chunk, std::uint16_t(v.bytes.size()));
    PutU8(chunk, v.type);
    PutU8(chunk, 0);
  }
  for (const Value& v : values)
    chunk.append(v.bytes);
  chunk.append(kEof);
}

void FinishChunk(QByteArray& chunk, std::uint64_t firstNumber, std::uint64_t lastNumber, int lastRecordAt) {
  const int freeAt = int(chunk.size());
  chunk.resize(kChunkSize, '\0');
  // The first and last numbers are stored twice, as event record numbers and as record
  // identifiers, which are the same numbers in this writer.
  SetU64(chunk, 8, firstNumber);
  SetU64(chunk, 16, lastNumber);
  SetU64(chunk, 24, firstNumber);
  SetU64(chunk, 32, lastNumber);
  SetU32(chunk, 40, 128);
  SetU32(chunk, 44, std::uint32_t(lastRecordAt));
  SetU32(chunk, 48, std::uint32_t(freeAt));
  // The records checksum covers only the bytes from 512 up to the free-space offset, not the zero
  // padding.
  SetU32(chunk, 52, Crc32(chunk.constData() + kChunkHeader, std::size_t(freeAt - kChunkHeader)));
  // The header checksum covers bytes 0 to 119 and 128 to 511, skipping the range holding the
  // checksum itself, so it must come after every other header field, including the records
  // checksum at 52.
  QByteArray covered = chunk.left(120) + chunk.mid(128, kChunkHeader - 128);
  SetU32(chunk, 124, Crc32(covered.constData(), std::size_t(covered.size())));
}

QByteArray NewChunk() {
  // The 8-byte literal includes the string's terminating zero; the rest of the 512-byte header
  // stays zero until FinishChunk fills it.
  QByteArray c("ElfChnk", 8);
  c.resize(kChunkHeader, '\0');
  return c;
}

}  // namespace

std::uint32_t Crc32(const char* data, std::size_t size) {
  // Reflected CRC-32 as zlib computes it (polynomial 0xEDB88320, initial and final XOR
  // 0xFFFFFFFF); the table is built once on first use.
  static const auto table = [] {
    std::array<std::uint32_t, 256> t{};
    for (std::uint32_t i = 0; i < 256; ++i) {
      std::uint32_t c = i;
      for (int k = 0; k < 8; ++k)
        c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      t[i] = c;
    }
    return t;
  }();
  std::uint32_t crc = 0xFFFFFFFFu;
  for (std::size_t i = 0; i < size; ++i)
    crc = table[(crc ^ std::uint8_t(data[i])) & 0xFF] ^ (crc >> 8);
  return crc ^ 0xFFFFFFFFu;
}

std::uint64_t FileTimeFromIso(const QString& isoUtc) {
  const QDateTime t = QDateTime::fromString(isoUtc, Qt::ISODate).toUTC();
  const QDateTime epoch(QDate(1601, 1, 1), QTime(0, 0), QTimeZone::utc());
  // Milliseconds since 1601-01-01 UTC times 10000 give 100-ns ticks, e.g. one second past that
  // epoch gives 10000000; anything below a millisecond is lost.
  return std::uint64_t(epoch.msecsTo(t)) * 10000u;
}

QByteArray BuildEvtx(const QList<EvtxEvent>& events) {
  QList<QByteArray> chunks;
  QByteArray chunk = NewChunk();
  QMap<QString, int> templates;
  TemplateIds ids;
  // Record numbers start at 1 and double as record identifiers; chunkFirst is the first number in
  // the current chunk.
  std::uint64_t number = 1;
  std::uint64_t chunkFirst = 1;
  int lastRecordAt = 0;
  for (const EvtxEvent& e : events) {
    QByteArray record;
    for (int attempt = 0; attempt < 2; ++attempt) {
      // Build into the chunk itself (offsets are chunk offsets), then check that it fits.
      const int at = int(chunk.size());
      // The loop works on a copy of the template map, so a record that does not fit leaves no
      // definition offsets pointing into discarded bytes.
      QMap<QString, int> t = templates;
      // Record header: a 4-byte signature, a size patched below, the record number and the event
      // time.
      chunk.append("\x2a\x2a\x00\x00", 4);
      PutU32(chunk, 0);
      PutU64(chunk, number);
      PutU64(chunk, e.FileTime);
      WriteRecordXml(chunk, e, number, t, ids);
      // The size includes the trailing 4-byte copy written next, so both copies hold the full
      // record length.
      const std::uint32_t size = std::uint32_t(chunk.size() - at + 4);
      PutU32(chunk, size);
      SetU32(chunk, at + 4, size);
      // A record is kept if the chunk still fits or if it is the chunk's first record; the second
      // attempt always starts at 512, so the loop ends after at most two tries.
      if (chunk.size() <= kChunkSize || at == kChunkHeader) {
        templates = t;
        lastRecordAt = at;
        break;
      }
      // Otherwise the partial record is cut off, the chunk is closed with the previous record as
      // its last, and a fresh chunk is started in which templates must be defined again, because
      // their offsets are per chunk.
      chunk.truncate(at);
      FinishChunk(chunk, chunkFirst, number - 1, lastRecordAt);
      chunks.append(chunk);
      chunk = NewChunk();
      templates.clear();
      chunkFirst = number;
    }
    ++number;
  }
  // Closes the last chunk if it holds records; with no events at all, one empty chunk is still
  // written, its last number 0 below its first number 1.
  if (number > chunkFirst || chunks.isEmpty()) {
    FinishChunk(chunk, chunkFirst, number - 1, lastRecordAt);
    chunks.append(chunk);
  }

  // The file header checksum is taken over the first 120 bytes only, after the flags are in place,
  // and the header is padded to 4096 bytes before the chunks.
  QByteArray file("ElfFile", 8);
  PutU64(file, 0);                                  // first chunk number
  PutU64(file, std::uint64_t(chunks.size() - 1));   // last chunk number
  PutU64(file, number);                             // next record identifier
  PutU32(file, 128);                                // header size
  PutU16(file, 1);                                  // minor version
  PutU16(file, 3);                                  // major version
  PutU16(file, kFileHeaderBlock);
  PutU16(file, std::uint16_t(chunks.size()));
  file.resize(120, '\0');
  PutU32(file, 0);                                  // flags: clean
  PutU32(file, Crc32(file.constData(), 120));
  file.resize(kFileHeaderBlock, '\0');
  for (const QByteArray& c : chunks)
    file.append(c);
  return file;
}

bool WriteEvtx(const QString& hostPath, const QList<EvtxEvent>& events) {
  QDir().mkpath(QFileInfo(hostPath).absolutePath());
  QFile f(hostPath);
  // Truncate drops the tail of any longer existing file; success requires the whole image to be
  // written.
  if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
    return false;
  const QByteArray data = BuildEvtx(events);
  return f.write(data) == data.size();
}

}  // namespace testkit
