#pragma once
// Registry changes with a backup first. Every setter writes the state it is about to replace
// into a .reg file in the registry editor's format (newest entry first, right behind the
// header, so an import applies the oldest state last) and changes the registry only when that
// entry was written. An .ini file of the same base name describes the pair.
#include "platform/win/winreg.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>

enum class [[nodiscard]] TBackupResult {
  Unchanged,     // the registry already held what was asked: nothing written anywhere
  Changed,       // the old state was backed up, then the registry changed
  NotBackedUp,   // the backup entry could not be written: the registry was left alone
  WriteFailed,   // backed up, but the registry refused the change
};

// What the routines take from the system, replaceable by tests; an empty member keeps the
// default (local time, kernel Sleep, the account running the program, a 60 s limit for reg.exe).
struct TBackupHooks {
  std::function<QDateTime()> now;
  std::function<void(DWORD ms)> sleep;
  std::function<QString()> userName;
  DWORD exportTimeoutMs = 0;
};
void Backup_SetHooks(TBackupHooks hooks);

// <folder>\<module>_YYYY_MM_DD_HH_MM_SS_mmm.reg; the folder is created with its parents.
// Empty when the folder cannot be created. Resets the pending counts.
QString Backup_NewFileName(const QString& folder, const QString& module);
// The backup file name with its first ".reg" (any case) replaced by ".ini".
QString Backup_InfoFileName(const QString& backupFile);

TBackupResult Backup_SetDWord(const QString& backupFile, HKEY root, const QString& key, const QString& name,
                              std::uint32_t value);
TBackupResult Backup_SetString(const QString& backupFile, HKEY root, const QString& key, const QString& name,
                               const QString& text);
TBackupResult Backup_SetBinary(const QString& backupFile, HKEY root, const QString& key, const QString& name,
                               const QByteArray& bytes);
TBackupResult Backup_DeleteValue(const QString& backupFile, HKEY root, const QString& key, const QString& name);
TBackupResult Backup_DeleteKey(const QString& backupFile, HKEY root, const QString& key);

// Appends the value's entry (every type keeps its type; an absent value, or a value of an
// absent key, gives the entry that removes it again). The empty name is the default value.
bool Backup_SaveValue(HKEY root, const QString& key, const QString& name, const QString& backupFile);
// Appends the whole key as reg.exe exports it, or the absent-key entry. False for an empty key.
bool Backup_SaveKey(HKEY root, const QString& key, const QString& backupFile);
// Puts the text right behind the file's header; the file is replaced atomically.
bool Backup_AppendText(const QString& text, const QString& backupFile);

// Writes the .ini file and the usage counters; resets the pending counts. False when a value
// could not be written.
bool Backup_WriteInfo(const QString& backupFile, const QString& module, const QString& action, bool withDateTime,
                      const QString& display);
// Adds the pending counts to an existing .ini file and removes an .ini whose backup is empty.
void Backup_CloseInfo(const QString& backupFile);
QString Backup_UserName();

// The entries appended since the counts were last reset.
std::uint32_t Backup_PendingSavedKeys();
// The messages of the backups refused since Backup_NewFileName because a key or value name is
// one a .reg file cannot carry as it is (each names the key); the change was not made.
QStringList Backup_Refusals();
std::uint32_t Backup_PendingSavedValues();
