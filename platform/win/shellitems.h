#pragma once
// The layer's reading of shell item ID lists (what the shell calls of shobjidl.h name).
#include <QByteArray>
#include <QString>

#include <cstddef>
#include <optional>
#include <vector>

namespace win {

enum class ShellItemKind { RootFolder, Drive, FileEntry, Network, Other };
struct ShellItemName {
  ShellItemKind kind = ShellItemKind::Other;
  QString name;  // long name of an entry, "C:\" of a drive, the known folder's name, a UNC path
};

// Bytes of an item ID list up to and with its zero terminator; 0 when it does not end
// within `limit` bytes or holds an item shorter than its size field.
std::size_t IdListBytes(const void* pidl, std::size_t limit);
// Every item of a list (items with their sizes, then the zero item); nullopt when damaged.
std::optional<std::vector<ShellItemName>> NameShellItems(const QByteArray& idList);
// "C:\a\b" from computer, drive and entries; nullopt when the list leads through no drive or
// network share, or holds an item that is not part of a file-system path.
std::optional<QString> FileSystemPathOfItems(const std::vector<ShellItemName>& items);

}  // namespace win
