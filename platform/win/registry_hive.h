#pragma once
// One registry hive file, held open through hivex, with the lookups the registry layer needs
// cached (hivex walks children and values linearly) and the key last-write times that hivex
// does not keep. Changes stay in memory until commit(), which replaces the file atomically.
// Not thread-safe: the registry layer serialises every call.
#include "platform/win/wintypes.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <chrono>
#include <cstdint>
#include <memory>
#include <vector>

namespace win::reg {

using Node = std::uint64_t;

// The largest value data hivex can place in one cell (its allocation limit, less the header).
constexpr int kMaxValueSize = 1000000 - 8;   // hivex node handle: the file offset of the key's cell; 0 = none

// Windows compares registry names by upper-casing each UTF-16 unit on its own.
QString FoldName(const QString& name);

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
  std::uint64_t handle = 0;
};

class Hive final {
 public:
  ~Hive();
  Hive(const Hive&) = delete;
  Hive& operator=(const Hive&) = delete;

  // Opens the file; nullptr and a message naming the file when it is missing or no hive.
  static std::unique_ptr<Hive> open(const QString& path, QString* error);

  const QString& path() const;
  // False on a read-only mount, a file without write permission or without any write bit.
  bool writable() const;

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

  // Changes; each moves the last-write times that Windows moves.
  Node addChild(Node parent, const QString& name);
  bool deleteKey(Node node);   // the key with its whole subtree; never the root
  bool setValue(Node node, const QString& name, DWORD type, const QByteArray& data);
  bool deleteValue(Node node, int index);
  void setLastWriteTime(Node node, std::uint64_t fileTime);

  bool dirty() const;
  std::chrono::steady_clock::time_point lastChange() const;
  std::chrono::steady_clock::time_point firstChange() const;
  // Writes the hive to a new file beside the old one, syncs it and renames it over the old
  // one, under a lock shared by every process. The message names the file on failure.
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
