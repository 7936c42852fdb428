#include "testkit/compound_file.h"

#include "platform/win/gsf.h"
#include "testkit/lnk_builder.h"

#include <QFile>
#include <QtEndian>


namespace testkit {
namespace {

void Put16(QByteArray& b, qsizetype at, std::uint16_t v) { qToLittleEndian(v, b.data() + at); }
void Put32(QByteArray& b, qsizetype at, std::uint32_t v) { qToLittleEndian(v, b.data() + at); }
void Put64(QByteArray& b, qsizetype at, std::uint64_t v) { qToLittleEndian(v, b.data() + at); }

QByteArray Utf16(const QString& s) { return QByteArray(reinterpret_cast<const char*>(s.utf16()), s.size() * 2); }

}  // namespace

bool WriteCompoundFile(const QString& hostPath, const QList<QPair<QString, QByteArray>>& streams) {
  GError* error = nullptr;
  GsfOutput* sink = gsf_output_stdio_new(QFile::encodeName(hostPath).constData(), &error);
  if (!sink) {
    if (error)
      g_error_free(error);
    return false;
  }
  GsfOutfile* storage = gsf_outfile_msole_new(sink);
  g_object_unref(sink);
  if (!storage)
    return false;
  bool ok = true;
  for (const auto& [name, data] : streams) {
    GsfOutput* child = gsf_outfile_new_child(storage, name.toUtf8().constData(), FALSE);
    if (!child) {
      ok = false;
      break;
    }
    ok = gsf_output_write(child, gsize(data.size()), reinterpret_cast<const guint8*>(data.constData())) &&
         gsf_output_close(child);
    g_object_unref(child);
    if (!ok)
      break;
  }
  ok = gsf_output_close(GSF_OUTPUT(storage)) && ok;
  g_object_unref(storage);
  return ok;
}

QByteArray BuildDestList(std::uint32_t version, const QList<DestListEntry>& entries) {
  QByteArray out(32, '\0');
  Put32(out, 0, version);
  Put32(out, 4, std::uint32_t(entries.size()));
  Put64(out, 16, std::uint64_t(entries.size()));  // last issued entry number
  std::uint32_t number = 0;
  for (const DestListEntry& e : entries) {
    ++number;
    const bool v1 = version == 1;
    const qsizetype fixed = v1 ? 114 : 130;
    QByteArray entry(fixed, '\0');
    // Object ids (volume and file, birth volume and file) stay zero; the host name is ASCII.
    entry.replace(72, std::min<qsizetype>(16, e.host.size()), e.host.toLatin1().left(16));
    if (v1) {
      Put64(entry, 88, number);
    } else {
      Put32(entry, 88, number);
      Put32(entry, 108, 0xFFFFFFFFu);  // not pinned
      Put32(entry, 116, e.count);
    }
    qToLittleEndian(e.floatCount, entry.data() + 96);
    Put64(entry, 100, e.fileTime);
    if (v1)
      Put32(entry, 108, 0xFFFFFFFFu);
    Put16(entry, fixed - 2, std::uint16_t(e.path.size()));
    entry += Utf16(e.path);
    if (!v1 && !e.path.isEmpty())
      entry += QByteArray(4, '\0');
    out += entry;
  }
  return out;
}

bool WriteJumpListFile(const QString& hostPath, std::uint32_t version, const QList<DestListEntry>& entries) {
  QList<QPair<QString, QByteArray>> streams;
  int n = 0;
  for (const DestListEntry& e : entries) {
    LnkSpec link;
    const qsizetype slash = e.path.lastIndexOf(u'\\');
    if (e.path.size() > 2 && e.path.at(1) == u':' && slash >= 2) {
      link.localBasePath = e.path.left(slash + 1);
      link.commonPathSuffix = e.path.mid(slash + 1);
    } else {
      link.arguments = e.path;
    }
    streams.append({QString::number(++n, 16), BuildLnk(link)});
  }
  streams.append({QStringLiteral("DestList"), BuildDestList(version, entries)});
  return WriteCompoundFile(hostPath, streams);
}

}  // namespace testkit
