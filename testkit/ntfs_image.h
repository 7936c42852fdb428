#pragma once
// NTFS images with deleted files: files (with named streams) are written through an ntfs-3g
// mount, the ones marked deleted are removed again, and the volume is unmounted, so that its
// MFT holds the deleted records as Windows would leave them.
#include "testkit/ntfs_mount.h"

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>

namespace testkit {

struct NtfsEntry {
  QString path;   // "/"-separated below the volume root; a trailing "/" makes a folder
  QByteArray data;
  QList<QPair<QString, QByteArray>> streams;  // named streams
  bool deleted = false;
};

// Writes the entries in order, removes the deleted ones (files, then folders, deepest first)
// and unmounts. False when the mount or a write failed.
bool BuildNtfsImage(NtfsMount& volume, const QList<NtfsEntry>& entries);

// The recoverable files (100% recoverable content) that ntfsundelete lists for the image, by name.
QStringList NtfsUndeleteRecoverable(const QString& image);

}  // namespace testkit
