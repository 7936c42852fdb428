#pragma once
// Writes real EVTX event-log files: file header and chunks with their CRC32 checksums,
// event records in binary XML. Each record is an instance of a template (one per number of
// event-data strings, defined once per chunk, referenced by later records) filled by
// substitutions.
#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <cstdint>

namespace testkit {

struct EvtxEvent {
  std::uint16_t EventId = 0;
  std::uint8_t Level = 4;            // 1 critical, 2 error, 3 warning, 4 information
  QString Provider;                  // System/Provider@Name: the event's source
  QString Channel;                   // "System", "Application", "Microsoft-Windows-DNS-Client/Operational"
  QString Computer = QStringLiteral("DESKTOP-QX");
  std::uint64_t FileTime = 0;        // UTC FILETIME of TimeCreated and of the record header
  QStringList Data;                  // EventData/Data values (the insertion strings) in order
  // The Name attribute of each Data element, as providers of operational logs write them
  // (<Data Name="QueryName">); empty: unnamed Data elements, as classic logs hold them.
  QStringList DataNames;
};

// UTC FILETIME of a local-free UTC date-time given as ISO text ("2024-03-01T08:15:00Z").
std::uint64_t FileTimeFromIso(const QString& isoUtc);

QByteArray BuildEvtx(const QList<EvtxEvent>& events);
// Writes the file (folders created); false on an I/O error.
bool WriteEvtx(const QString& hostPath, const QList<EvtxEvent>& events);

std::uint32_t Crc32(const char* data, std::size_t size);

}  // namespace testkit
