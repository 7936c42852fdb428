#pragma once
// The INI routines: each opens the file for the one call. Reads never raise and give a
// neutral result; Ini_WriteDateTime and Ini_ReadColor let their errors reach the caller.
#include "frame/lib/EConvertError.h"

#include <QDateTime>
#include <QString>

#include <cstdint>
#include <stdexcept>

using TColor = std::int32_t;

// Raised by a failed INI write (Ini_WriteDateTime).
class EIniFileException : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};
// EConvertError (frame/lib/EConvertError.h) is raised by a colour text that the colour
// conversion rejects (such as "#RRGGBB").

bool Ini_SectionExists(const QString& file, const QString& section);
bool Ini_ValueExists(const QString& file, const QString& section, const QString& key);
bool Ini_IntegerEquals(const QString& file, const QString& section, const QString& key, std::int32_t value);
// The file must exist. Attributes are cleared for the write and restored afterwards; true only
// when the key now exists and reads back exactly as written.
bool Ini_WriteIntegerVerified(const QString& file, const QString& section, const QString& key, std::int32_t value);
bool Ini_WriteStringVerified(const QString& file, const QString& section, const QString& key, const QString& text);
std::int32_t Ini_ReadInteger(const QString& file, const QString& section, const QString& key);  // -1 when missing
QString Ini_ReadString(const QString& file, const QString& section, const QString& key);
// False when the file is missing; raises EIniFileException when the write fails.
bool Ini_WriteDateTime(const QString& file, const QString& section, const QString& key, const QDateTime& when);

// "clRed", decimal, "$BBGGRR" in the platform's order, and the web orders "$RRGGBB" and
// "$AARRGGBB" (see the .cpp). Raises EConvertError on any other text.
TColor ColorTextToColor(const QString& text);
// 0 when the file or the value is missing or empty; raises EConvertError on a rejected text.
TColor Ini_ReadColor(const QString& file, const QString& section, const QString& key);

// The platform's colour conversion alone (names, decimal, "$" hexadecimal as is).
TColor StringToColor(const QString& text);
