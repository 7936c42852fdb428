#pragma once
// Named streams of restored files ("file:name" on Windows). Linux files have none: a stream is
// kept as the user extended attribute "user.<name>", which an ntfs-3g mount stores as the
// file's real NTFS named stream; other file systems hold it as far as their attributes allow.
// The delete of one stream is the file layer's (win::DeleteNamedStream).
#include "platform/win/fileapi.h"
#include "platform/win/wintypes.h"

#include <QByteArray>
#include <QString>

namespace win {
// False (with the thread's last error set) when the file is missing, the name is not a valid
// stream name, or the file system refuses the attribute (too large, not supported).
bool WriteNamedStream(const QString& file, const QString& name, const QByteArray& data);
// The same on a file open through a handle of CreateFileW.
bool WriteNamedStream(HANDLE file, const QString& name, const QByteArray& data);
// The stream's bytes; false when the file or the stream is missing.
bool ReadNamedStream(const QString& file, const QString& name, QByteArray* data);
// DeleteNamedStream of the stream whose attribute name is `raw` (the bytes after "user." as a
// folder's listing gave them, which `name`, the same name as text, may not hold exactly): those
// bytes are what is removed, so that two names that decode alike stay two streams.
bool DeleteNamedStreamRaw(const QString& file, const QString& name, const QByteArray& raw,
                          const FileIdentity& expected);
}  // namespace win
