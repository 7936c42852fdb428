#pragma once
// One registry hive file: read through hivex (and the cell fields hivex does not offer) into
// a tree of keys that is filled as it is walked; changes go to that tree only, so a call
// either changes the hive as asked or leaves it as it was. commit() changes the file in place
// through its transaction log, as Windows does, or, where that does not fit, writes the whole
// tree, compacted by Windows' rules, to a new file that replaces the old one atomically.
// Not thread-safe: the registry layer serialises every call.
#include "platform/win/registry_format.h"
#include "platform/win/wintypes.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <chrono>
#include <cstdint>
#include <memory>
#include <vector>

namespace win::reg {

// A key of the tree; valid until a change deletes it, or the next reload or commit.
using Node = std::uint64_t;

// The largest value data the layer stores: Windows' limit for hives before format 1.4, and a
// bound on memory for the later ones (their big-data records would allow 1 GB).
constexpr int kMaxValueSizeV13 = 1024 * 1024;
constexpr int kMaxValueSize = 64 * 1024 * 1024;

using regf::FoldName;

// FILETIME of the current moment, as a 64-bit count.
std::uint64_t NowFileTime();

struct ChildEntry {
  QString name;
  QString folded;
  Node node = 0;
};

struct ValueEntry {
  QString name;
  DWORD type = 0;
  DWORD size = 0;
  std::uint64_t handle = 0;   // the value in the file; 0 when `data` holds it
  QByteArray data;
};

class Hive final {
 public:
  ~Hive();
  Hive(const Hive&) = delete;
  Hive& operator=(const Hive&) = delete;

  // Opens the file; nullptr and a message naming the file when it is missing or no hive.
  static std::unique_ptr<Hive> open(const QString& path, QString* error);

  const QString& path() const;
  // False on a read-only mount, a file without write permission or without any write bit,
  // and for a hive that Windows left with changes in its logs.
  bool writable() const;
  // Why a hive that could be written is opened read-only (its logs hold changes); empty otherwise.
  QString readOnlyReason() const;

  Node root() const;
  Node child(Node parent, const QString& name);
  // Subkeys in Windows order (by upper-cased name).
  const std::vector<ChildEntry>& children(Node parent);
  // Values in stored order.
  const std::vector<ValueEntry>& values(Node node);
  int findValue(Node node, const QString& name);   // index into values(), -1 when missing
  bool readValue(Node node, int index, DWORD* type, QByteArray* data);
  std::uint64_t lastWriteTime(Node node);
  QString className(Node node);
  int formatMinor() const;
  // The largest value data this hive's format stores.
  int maxValueSize() const;

  // Changes; each moves the last-write times that Windows moves. A call that fails changes
  // nothing.
  Node addChild(Node parent, const QString& name);
  bool deleteKey(Node node);   // the key with its whole subtree; never the root
  bool setValue(Node node, const QString& name, DWORD type, const QByteArray& data);
  bool deleteValue(Node node, int index);
  void setLastWriteTime(Node node, std::uint64_t fileTime);

  bool dirty() const;
  std::chrono::steady_clock::time_point lastChange() const;
  std::chrono::steady_clock::time_point firstChange() const;
  // Writes the changes in place through .LOG1, or the whole hive to a new file beside the old
  // one, synced and renamed over it; under a lock shared by every process. The message names
  // the file on failure.
  bool commit(QString* error);
  // True when the file on disk is no longer the one this hive was read from.
  bool replacedOnDisk() const;
  // Reads the file again and replays the changes not yet committed onto it.
  bool reload(QString* error);
  Node find(const QStringList& path);
  std::uint64_t commitCount() const;

 private:
  Hive();
  struct Impl;
  std::unique_ptr<Impl> d;
};

}  // namespace win::reg
