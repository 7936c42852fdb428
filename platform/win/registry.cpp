// The Windows registry API over the hive files of the system tree.
//
// Every open key is a logical path below one of three namespaces (HKEY_LOCAL_MACHINE,
// HKEY_USERS and the merged HKEY_CLASSES_ROOT); HKEY_CURRENT_USER and HKEY_CURRENT_CONFIG are
// rewritten into them when opened. Each call maps the logical path to the hive file that
// holds it, as Windows mounts them, and walks it through the hive's cached lookups, so a
// handle never holds a stale cell.
#include "platform/win/registry.h"

#include "platform/win/debugout.h"
#include "platform/win/machine.h"
#include "platform/win/paths.h"
#include "platform/win/registry_mount.h"
#include "platform/win/registry_wow64.h"

#include <QDir>
#include <QFileInfo>
#include <QStringList>

#include <algorithm>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <unordered_map>

using win::reg::Hive;
using win::reg::Node;
namespace reg = win::reg;

namespace {

using reg::Backing;
using reg::TheStore;
using reg::Same;
using reg::Space;
using reg::Store;
using reg::Target;

// Rights that make opening or creating a key fail early when its hive cannot be written.
constexpr REGSAM kWriteRights = KEY_SET_VALUE | KEY_CREATE_SUB_KEY | KEY_CREATE_LINK | DELETE;
// Limit for each key name component, enforced in SplitSubKey.
constexpr int kMaxKeyName = 255;
// Limit in characters for value names, enforced in RegSetValueExW.
constexpr int kMaxValueName = 16383;

// The state a handle stands for: a namespace, the component path below it, and the access with its
// view bits. Predefined roots are synthesized per call by KeyOf.
struct KeyObject {
  Space space = Space::Machine;
  QStringList path;   // logical, after WOW64 redirection
  REGSAM access = 0;
  // Merged or virtual subkey lists, rebuilt when the layout changed.
  std::uint64_t namesGeneration = ~0ULL;
  // Caches SubKeyNames for RegEnumKeyExW; it is reused only while `namesGeneration` equals the
  // store's generation.
  QStringList names;
};

// Open keys by handle value. Handle values count up and are never given out twice, so a
// closed or stale handle is refused and never names another key.
struct HandleTable {
  // Map from handle value to key. Removing a key drops its shared_ptr; handle values are not taken
  // back.
  std::unordered_map<std::uintptr_t, std::shared_ptr<KeyObject>> open;
  // Handles go 0x1000, 0x1004, 0x1008 and so on, because `next` only grows.
  std::uintptr_t next = kFirstHandle;
  static constexpr std::uintptr_t kFirstHandle = 0x1000;
  static constexpr std::uintptr_t kStep = 4;   // aligned like Windows handle values
};

// Every caller shown holds TheStore().mu when it touches this table.
HandleTable& Handles() {
  static HandleTable table;
  return table;
}

std::uintptr_t HandleValue(HKEY k) {
  return reinterpret_cast<std::uintptr_t>(k);
}

bool IsPredefined(HKEY k) {
  const std::uintptr_t v = HandleValue(k);
  // Covers the predefined root handle values from HKEY_CLASSES_ROOT (0x80000000) through
  // 0x80000006.
  return v >= 0x80000000u && v <= 0x80000006u;
}

// A null name becomes empty, which the value calls treat as the key's default value.
QString FromW(LPCWSTR s) {
  return s ? QString::fromUtf16(s) : QString();
}

std::shared_ptr<KeyObject> HandleObject(HKEY k);

// The key a handle stands for; false for an unknown handle.
bool KeyOf(HKEY k, KeyObject* out, LSTATUS* status) {
  *status = ERROR_SUCCESS;
  // Predefined roots carry KEY_ALL_ACCESS; the write check against the hive happens later, per
  // call.
  if (k == HKEY_LOCAL_MACHINE) {
    *out = {Space::Machine, {}, KEY_ALL_ACCESS};
  } else if (k == HKEY_USERS) {
    *out = {Space::Users, {}, KEY_ALL_ACCESS};
  } else if (k == HKEY_CLASSES_ROOT) {
    *out = {Space::Classes, {}, KEY_ALL_ACCESS};
  } else if (k == HKEY_CURRENT_USER) {
    // HKEY_CURRENT_USER maps to HKEY_USERS\<process SID>; with no SID set, it does not exist.
    if (TheStore().processSid().isEmpty()) {
      *status = ERROR_FILE_NOT_FOUND;
      return false;
    }
    *out = {Space::Users, {TheStore().processSid()}, KEY_ALL_ACCESS};
  } else if (k == HKEY_CURRENT_CONFIG) {
    *out = {Space::Machine,
            {QStringLiteral("SYSTEM"), QStringLiteral("CurrentControlSet"), QStringLiteral("Hardware Profiles"),
             QStringLiteral("0001")},
            KEY_ALL_ACCESS};
  } else {
    // Any other value, including the predefined values that are not handled above, goes to the
    // handle table; an unknown handle gives ERROR_INVALID_HANDLE.
    const std::shared_ptr<KeyObject> obj = HandleObject(k);
    if (!obj) {
      *status = ERROR_INVALID_HANDLE;
      return false;
    }
    // Copies only the key fields, so the caller's copy never shares the handle's name cache.
    out->space = obj->space;
    out->path = obj->path;
    out->access = obj->access;
    return true;
  }
  return true;
}

// Splits a subkey path; a leading backslash or an empty component is a bad path name.
bool SplitSubKey(const QString& sub, QStringList* parts, LSTATUS* status) {
  parts->clear();
  if (sub.isEmpty())
    return true;
  if (sub.startsWith(QLatin1Char('\\'))) {
    *status = ERROR_BAD_PATHNAME;
    return false;
  }
  QStringList p = sub.split(QLatin1Char('\\'));
  // One trailing backslash is allowed: "A\B\" gives A, B. "A\\B", or "A\B\\" with two trailing
  // backslashes, still contains an empty component and is refused.
  if (p.last().isEmpty())
    p.removeLast();
  for (const QString& part : p) {
    if (part.isEmpty()) {
      *status = ERROR_BAD_PATHNAME;
      return false;
    }
    // A component longer than 255 characters gives ERROR_INVALID_PARAMETER, not
    // ERROR_BAD_PATHNAME.
    if (part.size() > kMaxKeyName) {
      *status = ERROR_INVALID_PARAMETER;
      return false;
    }
  }
  *parts = p;
  return true;
}

// True only on a WOW64 tree, and there it is the default: either KEY_WOW64_32KEY or no view flag
// selects the 32-bit view, and only KEY_WOW64_64KEY avoids it.
bool View32(REGSAM sam) {
  if (!TheStore().wow64())
    return false;
  if (sam & KEY_WOW64_32KEY)
    return true;
  return !(sam & KEY_WOW64_64KEY);
}

// The logical key that a handle and a subkey path name, under the view the access asks for.
bool Combine(HKEY k, LPCWSTR sub, REGSAM sam, KeyObject* out, LSTATUS* status) {
  // Asking for both views at once is invalid.
  if ((sam & KEY_WOW64_32KEY) && (sam & KEY_WOW64_64KEY)) {
    *status = ERROR_INVALID_PARAMETER;
    return false;
  }
  if (!KeyOf(k, out, status))
    return false;
  // A call that names no view works in the view its handle was opened in.
  if (!IsPredefined(k) && !(sam & (KEY_WOW64_32KEY | KEY_WOW64_64KEY)))
    sam |= out->access & (KEY_WOW64_32KEY | KEY_WOW64_64KEY);
  // The resulting key keeps the handle's other rights, but its view bits are replaced by the view
  // this call settled on.
  out->access = (out->access & ~REGSAM(KEY_WOW64_32KEY | KEY_WOW64_64KEY)) | (sam & (KEY_WOW64_32KEY | KEY_WOW64_64KEY));
  QStringList parts;
  if (!SplitSubKey(FromW(sub), &parts, status))
    return false;
  out->path += parts;
  // Redirection runs on the full joined path, after the handle's path and the subkey are combined.
  if (View32(sam))
    out->path = Redirect32(out->space, out->path);
  return true;
}

// The new handle keeps `sam` as its access, so later KeyCall checks test the rights asked for
// here.
HKEY NewHandle(const KeyObject& key, REGSAM sam) {
  auto obj = std::make_shared<KeyObject>(key);
  // The view a key was opened in stays with its handle, also when this open named none.
  if (!(sam & (KEY_WOW64_32KEY | KEY_WOW64_64KEY)))
    sam |= key.access & (KEY_WOW64_32KEY | KEY_WOW64_64KEY);
  obj->access = sam;
  HandleTable& t = Handles();
  std::uintptr_t id = t.next;
  t.next += HandleTable::kStep;
  // If the counter ever reaches the predefined range, it jumps past it, to 0x80000008, so no key
  // handle equals a root handle.
  if (IsPredefined(reinterpret_cast<HKEY>(id))) {   // never collide with the predefined roots
    id = 0x80000008u;
    t.next = id + HandleTable::kStep;
  }
  t.open.emplace(id, std::move(obj));
  return reinterpret_cast<HKEY>(id);
}

std::shared_ptr<KeyObject> HandleObject(HKEY k) {
  // Predefined handles are not in the table, so this returns null for them; KeyOf handles them
  // before calling this.
  if (!k || IsPredefined(k))
    return nullptr;
  const auto it = Handles().open.find(reinterpret_cast<std::uintptr_t>(k));
  return it == Handles().open.end() ? nullptr : it->second;
}

// A key that a handle names, found again; a handle whose key was deleted gives
// ERROR_KEY_DELETED.
Target Locate(HKEY k, KeyObject* key, LSTATUS* status) {
  Target t;
  if (!KeyOf(k, key, status))
    return t;
  t = TheStore().resolve(key->space, key->path);
  if (!t.exists())
    *status = IsPredefined(k) ? t.status : (t.status == ERROR_FILE_NOT_FOUND ? ERROR_KEY_DELETED : t.status);
  return t;
}

bool WritableTarget(const Target& t) {
  // Virtual keys count as writable here; the write calls below still need a real backing.
  if (t.isVirtual)
    return true;
  // Only the first backing decides, which is the one that writes go to.
  return !t.backs.empty() && t.backs.front().hive->writable();
}

// Subkey names of a key: the backing key's own, or the merged and virtual lists.
QStringList SubKeyNames(const Target& t) {
  QStringList names;
  if (t.isVirtual) {
    names = t.virtualChildren;
  } else {
    // Keyed by folded name, and emplace keeps the first backing's spelling: user "Foo" and machine
    // "FOO" list once, as "Foo".
    std::map<QString, QString> merged;
    for (const Backing& b : t.backs)
      for (const reg::ChildEntry& e : b.hive->children(b.node))
        merged.emplace(e.folded, e.name);
    for (const auto& [folded, name] : merged)
      names << name;
  }
  // Sorts by folded name so virtual lists match the order of the merged ones.
  std::sort(names.begin(), names.end(), [](const QString& a, const QString& b) {
    return reg::FoldName(a) < reg::FoldName(b);
  });
  return names;
}

// Finds a value in the first backing that has it.
bool FindValue(const Target& t, const QString& name, Backing* where, int* index) {
  // The first backing that holds the value wins, so in the merged view the user's value hides the
  // machine's.
  for (const Backing& b : t.backs) {
    const int i = b.hive->findValue(b.node, name);
    if (i >= 0) {
      *where = b;
      *index = i;
      return true;
    }
  }
  return false;
}

void Changed() {
  TheStore().changed();
}

LSTATUS CopyName(const QString& name, LPWSTR buffer, LPDWORD cch) {
  if (!cch)
    return ERROR_INVALID_PARAMETER;
  // Sizes are in characters, with room for the terminator: a 5-character name needs *cch of at
  // least 6 and returns 5. When the buffer is too small, *cch is left unchanged.
  if (!buffer || *cch < DWORD(name.size()) + 1)
    return ERROR_MORE_DATA;
  std::memcpy(buffer, name.utf16(), size_t(name.size()) * sizeof(WCHAR));
  buffer[name.size()] = 0;
  *cch = DWORD(name.size());
  return ERROR_SUCCESS;
}

LSTATUS CopyData(const QByteArray& data, LPBYTE buffer, LPDWORD cb) {
  // With neither a size pointer nor a buffer, there is nothing to report.
  if (!cb)
    return buffer ? ERROR_INVALID_PARAMETER : ERROR_SUCCESS;
  const DWORD need = DWORD(data.size());
  // A null buffer only asks for the size and still succeeds.
  if (!buffer) {
    *cb = need;
    return ERROR_SUCCESS;
  }
  if (*cb < need) {
    *cb = need;
    return ERROR_MORE_DATA;
  }
  if (need)
    std::memcpy(buffer, data.constData(), need);
  *cb = need;
  return ERROR_SUCCESS;
}

// One call on an open key: the layer locked, the key found again, the handle's access checked.
struct KeyCall {
  // Declared first, so the lock is taken before the key is located and held until the call object
  // is destroyed.
  std::unique_lock<std::mutex> lock{TheStore().mu};
  KeyObject key;
  Target target;
  LSTATUS status = ERROR_SUCCESS;

  KeyCall(HKEY k, REGSAM need) {
    TheStore().ensureMachine();
    target = Locate(k, &key, &status);
    // A `need` of 0 skips the access check.
    if (status == ERROR_SUCCESS && need && !(key.access & need))
      status = ERROR_ACCESS_DENIED;
  }
};

// Type and data of a value as RegQueryValueExW and RegEnumValueW give them.
LSTATUS ReturnValue(const Backing& b, int index, LPDWORD type, LPBYTE buffer, LPDWORD cb) {
  // The size comes from the value entry, so a size query or a too-small buffer never reads the
  // data.
  const reg::ValueEntry& v = b.hive->values(b.node)[size_t(index)];
  if (type)
    *type = v.type;
  if (!cb)
    return ERROR_SUCCESS;
  if (!buffer || *cb < v.size) {
    const bool small = buffer != nullptr;
    *cb = v.size;
    // A null buffer is a size query and succeeds; a buffer that is too small gives ERROR_MORE_DATA
    // with the needed size.
    return small ? ERROR_MORE_DATA : ERROR_SUCCESS;
  }
  QByteArray data;
  if (!b.hive->readValue(b.node, index, nullptr, &data))
    return ERROR_REGISTRY_CORRUPT;
  return CopyData(data, buffer, cb);
}

// Creates every missing key of a logical path in the hive that holds it.
LSTATUS CreatePath(Space space, const QStringList& path, bool* created) {
  *created = false;
  Target t = TheStore().resolve(space, path);
  if (t.exists())
    return ERROR_SUCCESS;
  // Mount points and the paths above them are fixed by the mount layout and cannot be created,
  // except in the merged classes namespace.
  const int fixed = TheStore().mountDepth(space, path);
  if (path.size() <= fixed && space != Space::Classes)
    return t.status == ERROR_FILE_NOT_FOUND ? ERROR_ACCESS_DENIED : t.status;
  // Walk down to the deepest existing key, then add the rest there.
  int have = path.size() - 1;
  Target parent;
  // Example: for A\B\C with only A present, A\B fails, A is found at have = 1, and the loop below
  // adds B and then C.
  for (; have >= 0; --have) {
    parent = TheStore().resolve(space, path.mid(0, have));
    if (parent.exists())
      break;
    // Any error other than a missing key stops the search with that error.
    if (parent.status != ERROR_FILE_NOT_FOUND)
      return parent.status;
  }
  // Below a virtual key there is no hive to add keys to.
  if (have < 0 || parent.isVirtual)
    return ERROR_ACCESS_DENIED;
  // In the merged classes view a new key goes beside its parent's user copy, and to the
  // machine's classes when it is a key of the root itself.
  if (space == Space::Classes && have == 0)
    parent.backs.erase(parent.backs.begin(), parent.backs.end() - 1);
  // Elsewhere the first backing takes the new key, which in the merged view is the user's copy.
  Backing b = parent.backs.front();
  if (!b.hive->writable())
    return ERROR_ACCESS_DENIED;
  for (int i = have; i < path.size(); ++i) {
    const Node n = b.hive->addChild(b.node, path[i]);
    if (!n)
      return ERROR_CANTWRITE;
    b.node = n;
  }
  // Called whenever keys are added or removed; handles compare their cached name lists against the
  // store's generation.
  TheStore().layoutChanged();
  Changed();
  *created = true;
  return ERROR_SUCCESS;
}

}  // namespace

namespace win {

bool RegFlushAll() {
  std::unique_lock lock(TheStore().mu);
  // Commits every hive, then delivers the failure reports queued under the lock.
  const bool ok = TheStore().commitAll(true);
  TheStore().deliverReports(lock);
  return ok;
}

void SetRegFailureReport(std::function<void(const QString& message)> report) {
  std::unique_lock lock(TheStore().mu);
  TheStore().setReport(std::move(report));
}

bool RegShutdown() {
  std::unique_lock lock(TheStore().mu);
  return TheStore().shutdown(lock);
}

void RegCloseAll() {
  std::unique_lock lock(TheStore().mu);
  TheStore().closeAll();
}

unsigned long long RegCommitCount() {
  std::unique_lock lock(TheStore().mu);
  return TheStore().commitCount();
}

// Sets the time only on the first backing's node. A virtual key gives ERROR_ACCESS_DENIED; a
// missing key gives its resolve status.
LSTATUS RegSetKeyLastWriteTime(HKEY hKey, LPCWSTR lpSubKey, REGSAM samDesired, const FILETIME& time) {
  std::unique_lock lock(TheStore().mu);
  TheStore().ensureMachine();
  KeyObject key;
  LSTATUS st = ERROR_SUCCESS;
  if (!Combine(hKey, lpSubKey, samDesired, &key, &st))
    return st;
  Target t = TheStore().resolve(key.space, key.path);
  if (t.backs.empty())
    return t.isVirtual ? ERROR_ACCESS_DENIED : t.status;
  t.backs.front().hive->setLastWriteTime(t.backs.front().node, std::uint64_t(win::FileTimeToInt(time)));
  Changed();
  return ERROR_SUCCESS;
}

// The logical key a call names; the caller holds the store's lock.
bool NamedKey(HKEY hKey, LPCWSTR lpSubKey, REGSAM samDesired, KeyObject* key) {
  TheStore().ensureMachine();
  LSTATUS st = ERROR_SUCCESS;
  return Combine(hKey, lpSubKey, samDesired, key, &st);
}

QString RegHivePath(HKEY hKey, LPCWSTR lpSubKey, REGSAM samDesired) {
  std::unique_lock lock(TheStore().mu);
  KeyObject key;
  if (!NamedKey(hKey, lpSubKey, samDesired, &key))
    return {};
  Target t = TheStore().resolve(key.space, key.path);
  // For an existing key, this is the hive of its first backing; otherwise it is the hive the path
  // would belong to.
  if (!t.backs.empty())
    return t.backs.front().hive->path();
  return TheStore().hivePathOf(key.space, key.path);
}

// Returns an empty string when no reason to refuse a write is known, including when the key cannot
// be named or maps to no hive.
QString RegWriteRefusal(HKEY hKey, LPCWSTR lpSubKey, REGSAM samDesired) {
  std::unique_lock lock(TheStore().mu);
  KeyObject key;
  if (!NamedKey(hKey, lpSubKey, samDesired, &key))
    return {};
  const QString path = TheStore().hivePathOf(key.space, key.path);
  if (path.isEmpty())
    return {};
  const reg::Hive* hive = TheStore().hive(path);
  if (!hive)
    return QStringLiteral("the hive %1 cannot be read: it is missing or damaged").arg(path);
  if (hive->writable())
    return {};
  if (!hive->readOnlyReason().isEmpty())
    return hive->readOnlyReason();
  return QStringLiteral("the hive %1 cannot be written: its file or its mount is read-only").arg(path);
}

}  // namespace win

// `ulOptions` is not read.
LSTATUS RegOpenKeyExW(HKEY hKey, LPCWSTR lpSubKey, DWORD ulOptions, REGSAM samDesired, PHKEY phkResult) {
  if (!phkResult)
    return ERROR_INVALID_PARAMETER;
  std::unique_lock lock(TheStore().mu);
  TheStore().ensureMachine();
  KeyObject key;
  LSTATUS st = ERROR_SUCCESS;
  if (!Combine(hKey, lpSubKey, samDesired, &key, &st))
    return st;
  const Target t = TheStore().resolve(key.space, key.path);
  if (!t.exists())
    return t.status;
  // Asking for any write right on a read-only hive fails here rather than at the first write.
  if ((samDesired & kWriteRights) && !WritableTarget(t))
    return ERROR_ACCESS_DENIED;
  *phkResult = NewHandle(key, samDesired);
  return ERROR_SUCCESS;
}

LSTATUS RegCreateKeyExW(HKEY hKey, LPCWSTR lpSubKey, DWORD Reserved, LPWSTR lpClass, DWORD dwOptions,
                        REGSAM samDesired, void* lpSecurityAttributes, PHKEY phkResult, LPDWORD lpdwDisposition) {
  if (!phkResult)
    return ERROR_INVALID_PARAMETER;
  // Only non-volatile keys are accepted; `lpClass` and the security attributes are not used.
  if (dwOptions != REG_OPTION_NON_VOLATILE)
    return ERROR_INVALID_PARAMETER;   // a hive file holds no volatile keys
  std::unique_lock lock(TheStore().mu);
  TheStore().ensureMachine();
  KeyObject key;
  LSTATUS st = ERROR_SUCCESS;
  if (!Combine(hKey, lpSubKey, samDesired, &key, &st))
    return st;
  bool created = false;
  // Creation happens before the handle is made, so the key exists even if `phkResult` ends up not
  // being set for another reason.
  st = CreatePath(key.space, key.path, &created);
  if (st != ERROR_SUCCESS)
    return st;
  const Target t = TheStore().resolve(key.space, key.path);
  if (!t.exists())
    return t.status;
  if ((samDesired & kWriteRights) && !WritableTarget(t))
    return ERROR_ACCESS_DENIED;
  *phkResult = NewHandle(key, samDesired);
  if (lpdwDisposition)
    *lpdwDisposition = created ? REG_CREATED_NEW_KEY : REG_OPENED_EXISTING_KEY;
  return ERROR_SUCCESS;
}

LSTATUS RegCloseKey(HKEY hKey) {
  std::unique_lock lock(TheStore().mu);
  // Closing a predefined root always succeeds; an unknown or already closed handle gives
  // ERROR_INVALID_HANDLE.
  if (IsPredefined(hKey))
    return ERROR_SUCCESS;
  if (!HandleObject(hKey))
    return ERROR_INVALID_HANDLE;
  Handles().open.erase(reinterpret_cast<std::uintptr_t>(hKey));
  return ERROR_SUCCESS;
}

LSTATUS RegQueryValueExW(HKEY hKey, LPCWSTR lpValueName, LPDWORD lpReserved, LPDWORD lpType, LPBYTE lpData,
                         LPDWORD lpcbData) {
  // A buffer with no size to check it against is invalid.
  if (lpData && !lpcbData)
    return ERROR_INVALID_PARAMETER;
  KeyCall call(hKey, KEY_QUERY_VALUE);
  if (call.status != ERROR_SUCCESS)
    return call.status;
  Backing b;
  int index = -1;
  if (!FindValue(call.target, FromW(lpValueName), &b, &index))
    return ERROR_FILE_NOT_FOUND;
  return ReturnValue(b, index, lpType, lpData, lpcbData);
}

LSTATUS RegSetValueExW(HKEY hKey, LPCWSTR lpValueName, DWORD Reserved, DWORD dwType, const BYTE* lpData,
                       DWORD cbData) {
  // The global size limit is checked first; the target hive's own, possibly smaller, limit is
  // checked at 851.
  if ((!lpData && cbData) || cbData > DWORD(reg::kMaxValueSize))
    return ERROR_INVALID_PARAMETER;
  const QString name = FromW(lpValueName);
  if (name.size() > kMaxValueName)
    return ERROR_INVALID_PARAMETER;
  KeyCall call(hKey, KEY_SET_VALUE);
  if (call.status != ERROR_SUCCESS)
    return call.status;
  if (call.target.backs.empty())
    return ERROR_ACCESS_DENIED;
  // Writes go to the first backing, so in the merged view a value is set in the user's copy.
  Backing b = call.target.backs.front();
  if (!b.hive->writable())
    return ERROR_ACCESS_DENIED;
  if (cbData > DWORD(b.hive->maxValueSize()))
    return ERROR_INVALID_PARAMETER;
  const QByteArray data(reinterpret_cast<const char*>(lpData), qsizetype(cbData));
  if (!b.hive->setValue(b.node, name, dwType, data))
    return ERROR_CANTWRITE;
  Changed();
  return ERROR_SUCCESS;
}

LSTATUS RegDeleteValueW(HKEY hKey, LPCWSTR lpValueName) {
  KeyCall call(hKey, KEY_SET_VALUE);
  if (call.status != ERROR_SUCCESS)
    return call.status;
  Backing b;
  int index = -1;
  // The value is deleted from the backing where it was found, which can be the machine's copy when
  // the user's copy lacks it.
  if (!FindValue(call.target, FromW(lpValueName), &b, &index))
    return ERROR_FILE_NOT_FOUND;
  if (!b.hive->writable())
    return ERROR_ACCESS_DENIED;
  if (!b.hive->deleteValue(b.node, index))
    return ERROR_CANTWRITE;
  Changed();
  return ERROR_SUCCESS;
}

namespace {

// Deletes one key (with its subtree when `tree`); hive roots and virtual keys cannot go.
LSTATUS DeleteKeyLocked(HKEY hKey, LPCWSTR lpSubKey, REGSAM sam, bool tree) {
  TheStore().ensureMachine();
  KeyObject key;
  LSTATUS st = ERROR_SUCCESS;
  if (!Combine(hKey, lpSubKey, sam, &key, &st))
    return st;
  // Mount points cannot be deleted, except in the merged classes namespace.
  if (key.path.size() <= TheStore().mountDepth(key.space, key.path) && key.space != Space::Classes)
    return ERROR_ACCESS_DENIED;
  // The namespace root itself cannot be deleted.
  if (key.path.isEmpty())
    return ERROR_ACCESS_DENIED;
  const Target t = TheStore().resolve(key.space, key.path);
  if (!t.exists())
    return t.status;
  if (t.isVirtual)
    return ERROR_ACCESS_DENIED;
  // Every backing must pass the checks, though only the first is deleted; without `tree`, a child
  // in any backing blocks the delete.
  for (const Backing& b : t.backs) {
    if (b.node == b.hive->root())
      return ERROR_ACCESS_DENIED;
    if (!b.hive->writable())
      return ERROR_ACCESS_DENIED;
    if (!tree && !b.hive->children(b.node).empty())
      return ERROR_ACCESS_DENIED;
  }
  // The merged classes view deletes the user's copy first, as Windows does.
  const Backing b = t.backs.front();
  if (!b.hive->deleteKey(b.node))
    return ERROR_CANTWRITE;
  TheStore().layoutChanged();
  Changed();
  return ERROR_SUCCESS;
}

}  // namespace

LSTATUS RegDeleteKeyW(HKEY hKey, LPCWSTR lpSubKey) {
  if (!lpSubKey)
    return ERROR_INVALID_PARAMETER;
  std::unique_lock lock(TheStore().mu);
  // A view of 0 means the default view, which is 32-bit on a WOW64 tree.
  return DeleteKeyLocked(hKey, lpSubKey, 0, false);
}

LSTATUS RegDeleteKeyExW(HKEY hKey, LPCWSTR lpSubKey, REGSAM samDesired, DWORD Reserved) {
  if (!lpSubKey)
    return ERROR_INVALID_PARAMETER;
  std::unique_lock lock(TheStore().mu);
  // Only the view bits of `samDesired` are passed on.
  return DeleteKeyLocked(hKey, lpSubKey, samDesired & (KEY_WOW64_32KEY | KEY_WOW64_64KEY), false);
}

LSTATUS RegDeleteTreeW(HKEY hKey, LPCWSTR lpSubKey) {
  // A null or empty subkey clears the key itself instead of deleting it.
  if (lpSubKey && *lpSubKey) {
    std::unique_lock lock(TheStore().mu);
    return DeleteKeyLocked(hKey, lpSubKey, 0, true);
  }
  // No subkey: every subkey and value of the key goes, the key stays.
  KeyCall call(hKey, 0);
  if (call.status != ERROR_SUCCESS)
    return call.status;
  if (call.target.backs.empty())
    return ERROR_ACCESS_DENIED;
  const Backing b = call.target.backs.front();
  if (!b.hive->writable())
    return ERROR_ACCESS_DENIED;
  // Deletes the first child until none remain, then deletes values from the last one down so the
  // remaining indices stay valid.
  while (!b.hive->children(b.node).empty())
    if (!b.hive->deleteKey(b.hive->children(b.node).front().node))
      return ERROR_CANTWRITE;
  while (!b.hive->values(b.node).empty())
    if (!b.hive->deleteValue(b.node, int(b.hive->values(b.node).size()) - 1))
      return ERROR_CANTWRITE;
  TheStore().layoutChanged();
  Changed();
  return ERROR_SUCCESS;
}

LSTATUS RegEnumKeyExW(HKEY hKey, DWORD dwIndex, LPWSTR lpName, LPDWORD lpcchName, LPDWORD lpReserved,
                      LPWSTR lpClass, LPDWORD lpcchClass, FILETIME* lpftLastWriteTime) {
  KeyCall call(hKey, KEY_ENUMERATE_SUB_KEYS);
  if (call.status != ERROR_SUCCESS)
    return call.status;
  const Target& t = call.target;
  const KeyObject& key = call.key;
  LSTATUS st = ERROR_SUCCESS;
  QString name;
  std::uint64_t ft = 0;
  // A single real backing is indexed directly, in the hive's own child order.
  if (t.backs.size() == 1 && !t.isVirtual) {
    const auto& children = t.backs.front().hive->children(t.backs.front().node);
    if (dwIndex >= children.size())
      return ERROR_NO_MORE_ITEMS;
    name = children[dwIndex].name;
    ft = t.backs.front().hive->lastWriteTime(children[dwIndex].node);
  } else {
    // Merged and virtual lists are kept on the handle while the layout stays the same.
    const std::shared_ptr<KeyObject> obj = HandleObject(hKey);
    QStringList local;
    const QStringList* names = &local;
    // A predefined root has no handle object, so its list is rebuilt on every call.
    if (obj) {
      if (obj->namesGeneration != TheStore().generation()) {
        obj->names = SubKeyNames(t);
        obj->namesGeneration = TheStore().generation();
      }
      names = &obj->names;
    } else {
      local = SubKeyNames(t);
    }
    if (dwIndex >= DWORD(names->size()))
      return ERROR_NO_MORE_ITEMS;
    name = names->at(int(dwIndex));
    QStringList childPath = key.path;
    childPath << name;
    // The child's write time comes from its first backing; a virtual child reports 0.
    const Target c = TheStore().resolve(key.space, childPath);
    if (!c.backs.empty())
      ft = c.backs.front().hive->lastWriteTime(c.backs.front().node);
  }
  st = CopyName(name, lpName, lpcchName);
  if (st != ERROR_SUCCESS)
    return st;
  // Class names are always returned empty.
  if (lpClass && lpcchClass && *lpcchClass > 0) {
    lpClass[0] = 0;
    *lpcchClass = 0;
  }
  if (lpftLastWriteTime)
    *lpftLastWriteTime = win::FileTimeFromInt(std::int64_t(ft));
  return ERROR_SUCCESS;
}

LSTATUS RegEnumValueW(HKEY hKey, DWORD dwIndex, LPWSTR lpValueName, LPDWORD lpcchValueName, LPDWORD lpReserved,
                      LPDWORD lpType, LPBYTE lpData, LPDWORD lpcbData) {
  if (lpData && !lpcbData)
    return ERROR_INVALID_PARAMETER;
  KeyCall call(hKey, KEY_QUERY_VALUE);
  if (call.status != ERROR_SUCCESS)
    return call.status;
  const Target& t = call.target;
  // The merged view lists the user's values first, then the machine's that the user lacks.
  DWORD index = dwIndex;
  // Example: if the user has A and the machine has A and B, index 0 is the user's A, index 1 is
  // the machine's B, and index 2 gives ERROR_NO_MORE_ITEMS.
  for (size_t bi = 0; bi < t.backs.size(); ++bi) {
    const Backing& b = t.backs[bi];
    const auto& vals = b.hive->values(b.node);
    for (size_t i = 0; i < vals.size(); ++i) {
      bool shadowed = false;
      for (size_t prev = 0; prev < bi && !shadowed; ++prev)
        shadowed = t.backs[prev].hive->findValue(t.backs[prev].node, vals[i].name) >= 0;
      if (shadowed)
        continue;
      // Only values that are not shadowed count toward the index.
      if (index-- != 0)
        continue;
      const LSTATUS st = CopyName(vals[i].name, lpValueName, lpcchValueName);
      if (st != ERROR_SUCCESS)
        return st;
      return ReturnValue(b, int(i), lpType, lpData, lpcbData);
    }
  }
  return ERROR_NO_MORE_ITEMS;
}

LSTATUS RegQueryInfoKeyW(HKEY hKey, LPWSTR lpClass, LPDWORD lpcchClass, LPDWORD lpReserved, LPDWORD lpcSubKeys,
                         LPDWORD lpcbMaxSubKeyLen, LPDWORD lpcbMaxClassLen, LPDWORD lpcValues,
                         LPDWORD lpcbMaxValueNameLen, LPDWORD lpcbMaxValueLen, LPDWORD lpcbSecurityDescriptor,
                         FILETIME* lpftLastWriteTime) {
  KeyCall call(hKey, 0);
  if (call.status != ERROR_SUCCESS)
    return call.status;
  const Target& t = call.target;
  DWORD subKeys = 0, maxSub = 0, values = 0, maxName = 0, maxData = 0;
  std::uint64_t ft = 0;
  if (t.backs.size() == 1 && !t.isVirtual) {
    const Backing& b = t.backs.front();
    const auto& children = b.hive->children(b.node);
    subKeys = DWORD(children.size());
    // Lengths are counted in characters, not bytes.
    for (const auto& c : children)
      maxSub = std::max(maxSub, DWORD(c.name.size()));
  } else {
    const QStringList names = SubKeyNames(t);
    subKeys = DWORD(names.size());
    for (const QString& n : names)
      maxSub = std::max(maxSub, DWORD(n.size()));
  }
  std::set<QString> seen;
  for (const Backing& b : t.backs) {
    for (const auto& v : b.hive->values(b.node)) {
      // With several backings, a value is counted once by folded name, and the first backing's
      // entry gives its sizes.
      if (t.backs.size() > 1 && !seen.insert(reg::FoldName(v.name)).second)
        continue;
      ++values;
      maxName = std::max(maxName, DWORD(v.name.size()));
      maxData = std::max(maxData, v.size);
    }
    // The write time is the latest among the backings.
    ft = std::max(ft, b.hive->lastWriteTime(b.node));
  }
  if (lpClass && lpcchClass && *lpcchClass > 0)
    lpClass[0] = 0;
  if (lpcchClass)
    *lpcchClass = 0;
  if (lpcSubKeys)
    *lpcSubKeys = subKeys;
  if (lpcbMaxSubKeyLen)
    *lpcbMaxSubKeyLen = maxSub;
  if (lpcbMaxClassLen)
    *lpcbMaxClassLen = 0;
  if (lpcValues)
    *lpcValues = values;
  if (lpcbMaxValueNameLen)
    *lpcbMaxValueNameLen = maxName;
  if (lpcbMaxValueLen)
    *lpcbMaxValueLen = maxData;
  if (lpcbSecurityDescriptor)
    *lpcbSecurityDescriptor = 0;
  if (lpftLastWriteTime)
    *lpftLastWriteTime = win::FileTimeFromInt(std::int64_t(ft));
  return ERROR_SUCCESS;
}

HANDLE GetCurrentProcess() {
  // Returns the pseudo-handle -1 that stands for the current process.
  return reinterpret_cast<HANDLE>(static_cast<std::intptr_t>(-1));
}

BOOL IsWow64Process(HANDLE hProcess, BOOL* Wow64Process) {
  // Only the current process can be asked about; any other handle, or a null output pointer, makes
  // the call fail.
  if (hProcess != GetCurrentProcess() || !Wow64Process)
    return FALSE;
  std::unique_lock lock(TheStore().mu);
  TheStore().ensureMachine();
  // The program is a 32-bit process; on a 64-bit Windows tree it runs under WOW64.
  *Wow64Process = TheStore().wow64() ? TRUE : FALSE;
  return TRUE;
}
