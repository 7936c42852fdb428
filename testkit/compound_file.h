#pragma once
// Compound (OLE structured storage) files written through libgsf, and the jump-list files of
// Windows built on them: a DestList stream and numbered shell-link streams.
#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>

#include <cstdint>

namespace testkit {

// Streams directly below the root, in the order given. Streams below 4096 bytes go to the mini
// stream, larger ones to the big sectors, as libgsf lays them out.
bool WriteCompoundFile(const QString& hostPath, const QList<QPair<QString, QByteArray>>& streams);

struct DestListEntry {
  QString path;
  std::uint64_t fileTime = 0;     // last access, FILETIME (UTC)
  std::uint32_t count = 1;        // version 3 and 4: access count
  float floatCount = 1.0f;        // version 1: access count
  QString host = QStringLiteral("desktop-alex");
};

// The DestList stream of `version` (1: the Windows 7 layout, 3 and 4: the Windows 10 one).
QByteArray BuildDestList(std::uint32_t version, const QList<DestListEntry>& entries);

// "<appId>.automaticDestinations-ms" content: the DestList plus one link stream per entry
// ("1", "2", ... in hexadecimal) pointing at its path.
bool WriteJumpListFile(const QString& hostPath, std::uint32_t version, const QList<DestListEntry>& entries);

}  // namespace testkit
