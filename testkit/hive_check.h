#pragma once
// Verdicts on a hive file written by a test: the structure checker with every rule by which
// Windows writes hives, and the independent readers regfinfo (libregf) and hivexml (hivex).
#include <QByteArray>
#include <QString>

#include <string>

namespace testkit {

// Empty when the file follows every rule: base block and checksum, bins, cell sizes and
// bounds, lh/lf hashes and order, big data in format 1.4 and later, value lists, security
// reference counts, no cycle. Else the first fault.
QString HiveFaults(const QString& path);

// Empty when regfinfo and hivexml both read the whole file; else what they said.
QString ExternalReaderFaults(const QString& path);

// Both of the above.
QString AllHiveFaults(const QString& path);

// Where two images differ (sizes and the first offset), for a short failure message; empty
// when they are equal.
std::string Diff(const QByteArray& got, const QByteArray& want);

}  // namespace testkit
