#pragma once
// Text files as Windows programs read and write them: a UTF-16LE, UTF-16BE or UTF-8 byte-order
// mark says the encoding; without one the text is in the ANSI code page (Windows-1252).
// The writer writes back in the encoding that was read, through a temporary file beside the
// old one that is renamed over it.
#include <QByteArray>
#include <QString>

namespace win {

enum class TextEncoding { Ansi, Utf8Bom, Utf16LE, Utf16BE };

// Decodes bytes (byte-order mark detection as above).
QString DecodeText(const QByteArray& bytes, TextEncoding* encoding = nullptr);
// Encodes with the encoding's byte-order mark. Text that the ANSI code page cannot hold is
// written as UTF-16LE instead (`encoding` then tells so), never with replaced characters.
QByteArray EncodeText(const QString& text, TextEncoding* encoding);

// Windows-1252 of one character, or -1 when the code page has none for it.
int AnsiByte(QChar c);
QChar AnsiChar(unsigned char b);

// `path` is a Windows or host path. False when it cannot be read.
bool ReadTextFile(const QString& path, QString* text, TextEncoding* encoding = nullptr);
// Replaces the file atomically, keeping its permissions and stored attributes. False (nothing
// changed) when it cannot be written; a read-only file is refused.
bool WriteTextFile(const QString& path, const QString& text, TextEncoding encoding);

}  // namespace win
