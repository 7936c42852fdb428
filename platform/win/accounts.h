#pragma once
// Who is who on the Windows system: the account that runs the program, the interactive
// (console) account, their SIDs and profile folders, read from the machine settings and the
// SOFTWARE hive (ProfileList, LogonUI).
#include "platform/win/winreg.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace win {

// Small registry reads for the layer itself (no WOW64 view, no HKCU mapping).
std::optional<QString> RegText(HKEY root, const QString& key, const QString& name);
std::optional<DWORD> RegDword(HKEY root, const QString& key, const QString& name);
QStringList RegSubKeys(HKEY root, const QString& key);

// The interactive account: the machine settings' console account, else the last logged-on
// user of the SOFTWARE hive (without its domain part). Empty when neither is known.
QString ConsoleAccountName();
// The account that runs the program: the machine settings' process account, else the console account.
QString ProcessAccountName();
// SID text of an account from ProfileList (the profile folder's name), empty when unknown.
QString AccountSid(const QString& account);
// The account of a SID from ProfileList (its profile folder's name), empty when unknown.
QString AccountNameOfSid(const QString& sid);
// Windows path of the account's profile folder ("C:\Users\Alex"), empty when unknown.
QString AccountProfilePath(const QString& account);

}  // namespace win
