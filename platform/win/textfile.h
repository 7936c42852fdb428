#pragma once
// Text files as Windows programs read and write them: a UTF-16LE, UTF-16BE or UTF-8 byte-order
// mark says the encoding; without one the text is in the ANSI code page (Windows-1252).
// The writer writes back in the encoding that was read, through a temporary file beside the
// old one that is renamed over it.
#include <QByteArray>
#include <QString>

#include <cstdint>

namespace win {

// What a file read whole may hold when its reader names no bound of its own: past it the file
// is refused unread (a sparse file of the tree claims any size it likes).
constexpr std::int64_t kReadWholeBound = std::int64_t(64) << 20;

enum class TextEncoding { Ansi, Utf8Bom, Utf16LE, Utf16BE };

// Decodes bytes (byte-order mark detection as above).
QString DecodeText(const QByteArray& bytes, TextEncoding* encoding = nullptr);
// Encodes with the encoding's byte-order mark. Text that the ANSI code page cannot hold is
// written as UTF-16LE instead (`encoding` then tells so), never with replaced characters.
QByteArray EncodeText(const QString& text, TextEncoding* encoding);

// Windows-1252 of one character, or -1 when the code page has none for it.
int AnsiByte(QChar c);
QChar AnsiChar(unsigned char b);

// `path` is a Windows or host path. Below a drive it is reached without following a link or
// crossing a mount (the file layer's contained resolution); anywhere, only a regular file is
// read, opening never waits (a FIFO is refused, not opened for good), and a file of more than
// `maxBytes` is refused (also one that grows past it while it is read). False when it cannot
// be read; `failure` then says why in a few words ("is a link, which is not followed", …).
bool ReadTextFile(const QString& path, QString* text, TextEncoding* encoding = nullptr, QString* failure = nullptr,
                  std::int64_t maxBytes = kReadWholeBound);
// Replaces the file atomically (a temporary file in the same folder, renamed over it), keeping
// its permissions and stored attributes, reached as the reader reaches it. False (nothing
// changed) when it cannot be written; a read-only file, a link, a FIFO or a device is refused.
bool WriteTextFile(const QString& path, const QString& text, TextEncoding encoding, QString* failure = nullptr);

// The same for bytes as they stand (a file in an encoding of its own, such as UTF-8 without a
// mark): read whole, and replaced atomically. Every file of the tree that is read whole is
// read through here.
bool ReadFileBytes(const QString& path, QByteArray* bytes, QString* failure = nullptr,
                   std::int64_t maxBytes = kReadWholeBound);
bool WriteFileBytes(const QString& path, const QByteArray& bytes, QString* failure = nullptr);

}  // namespace win
