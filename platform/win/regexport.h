#pragma once
// The registry editor's export format (version 5.00) and reg.exe's "export" command, which
// writes it: a UTF-16LE byte-order mark, the header, then one section per key, the key
// before its subkeys (depth first, in enumeration order), each value on its own line and an
// empty line behind every section. Lines end in CR LF.
#include "platform/win/winreg.h"

#include <QByteArray>
#include <QString>

namespace win {

// "Windows Registry Editor Version 5.00" with the two line ends behind it, as UTF-16LE
// after the byte-order mark (the 41 code units that open every export).
QByteArray RegExportHeader();

// A value name or text in the format's quoting (\ and " escaped).
QString RegExportQuote(const QString& text);

// The bytes as "01,ab,ff" (upper case on request). With `wrapColumn` > 0 the list is broken
// behind a comma once the line (which starts at `startColumn`) reaches that column: "\" ends
// the line and the next one starts with two blanks.
QString RegExportHex(const QByteArray& data, bool upperCase, int startColumn = 0, int wrapColumn = 0);

// One value line as the registry editor exports it ("name" or @, "=", then the data by type:
// a quoted text for a well-formed REG_SZ, dword:xxxxxxxx, hex:, hex(n): for the rest), with
// the editor's wrapping of hex lists at 80 columns.
QString RegExportValueLine(const QString& name, DWORD type, const QByteArray& data);

// The export of a key and its subkeys below `root` ("SOFTWARE\\X"), in the view `view`
// (KEY_WOW64_64KEY or KEY_WOW64_32KEY or 0), header included, as UTF-16LE bytes; with `out`
// null the tree is only checked. ERROR_FILE_NOT_FOUND when the key does not exist;
// ERROR_INVALID_DATA (and no export) when a key or value name in it is one the format cannot
// carry as it is: `refused` then names that key (and value).
LSTATUS ExportRegistryKey(HKEY root, const QString& subKey, REGSAM view, QByteArray* out, QString* refused = nullptr);

// Whether a section line "[...]" carries the key path as it is: no name in it empty or holding
// CR, LF or NUL. Whether a value name can be written quoted on one line (no CR, LF or NUL).
bool RegExportCarries(const QString& keyPath);
bool RegExportCarriesValueName(const QString& name);

// Registers reg.exe (System32, also answering as SysWOW64) with its "export KEY FILE [/y]
// [/reg:32|/reg:64]" command. An existing file is replaced only with /y (there is no console
// to ask on); exit code 0 on success, 1 on any failure.
void RegisterRegExe();

}  // namespace win
