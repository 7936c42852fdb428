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
// The same on a volume that stays mounted (a live ntfs-3g drive).
bool WriteNtfsEntries(NtfsMount& volume, const QList<NtfsEntry>& entries);

// Named streams as a Windows volume carries them, with what the stream page must leave out:
//  - live files with an unnamed stream plus Zone.Identifier, "\5SummaryInformation", the
//    {4C8CC155-...} property stream, an unknown "foo" and a 0-byte stream;
//  - a file whose name ends in a blank beside one without it, and streams "x " and "x";
//  - a deleted file with streams, a folder with a stream, Thumbs.db with a stream, and
//    streams in "$Recycle.Bin\..." and "Directory Opus\..." (both skipped whole).
struct StreamFixtureRow {
  QString file;    // Windows path below the drive root ("Users\\Anna\\setup.exe")
  QString stream;  // as written
  QByteArray data;
};
QList<NtfsEntry> StreamFixtureEntries();
// The rows the page lists for the fixture (live files outside the skipped folders).
QList<StreamFixtureRow> StreamFixtureListed();

// The recoverable files (100% recoverable content) that ntfsundelete lists for the image, by name.
QStringList NtfsUndeleteRecoverable(const QString& image);

}  // namespace testkit
