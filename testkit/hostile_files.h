#pragma once
// What a crafted tree may hold where a browser keeps a small file: a FIFO, links that lead out
// of the tree, a file far larger than it is (sparse), and JSON nested or widened past reason.
// A host file outside the tree serves as the bait a link points at: `HostBait` tells whether
// it is still there, unchanged.
#include <QByteArray>
#include <QString>

#include <sys/stat.h>

namespace testkit {

enum class Hostile {
  Fifo,            // a FIFO: opening it for reading would wait for a writer
  LinkToDevZero,   // a symbolic link to /dev/zero: reads without end
  LinkToHostFile,  // a symbolic link to the bait, a file of this machine
  Sparse6G,        // a sparse file of 6 GB, no block written
};
const char* HostileName(Hostile kind);

// Puts the entry at `hostPath` (its folder made, an entry already there replaced); `bait` is
// the host file a LinkToHostFile points at.
bool PutHostile(const QString& hostPath, Hostile kind, const QString& bait = {});

// `depth` arrays one in the other around `inner`: "[[…inner…]]".
QByteArray NestedJson(int depth, const QByteArray& inner = {});
// One object with `members` members "m0":0, "m1":1, … in that order.
QByteArray WideJsonObject(int members);

// A file of this machine, outside every tree: its bytes and its times as they were made.
class HostBait {
 public:
  // `folder` is a host folder outside the tree; the bait holds `bytes`.
  HostBait(const QString& folder, const QByteArray& bytes);
  const QString& path() const { return path_; }
  // Still there with the same bytes, size and change time, and not read since (the access
  // time, where the file system keeps one).
  bool intact() const;

 private:
  QString path_;
  QByteArray bytes_;
  struct stat made_ {};
};

}  // namespace testkit
