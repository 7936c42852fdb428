#pragma once
// The registry routines: every registry access of the product goes through them. Each opens
// its key for the one call and closes it again; none raises; failures give a neutral result.
#include "platform/win/winreg.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <cstdint>

class QObject;

// Adds KEY_WOW64_64KEY to every open while set (under WOW64); a caller may clear it around one call.
extern bool Reg_Use64BitView;
// Filled by Reg_ReadBinaryToBuffer; holds the last binary value read.
constexpr int Reg_BinaryBufferSize = 8192;
extern BYTE Reg_BinaryBuffer[Reg_BinaryBufferSize];

// Decides the 64-bit view and looks up the key-delete entry; called once at start-up.
void Reg_Initialize();

bool Reg_IsWow64();
QString Reg_RootKeyName(HKEY root);
bool Reg_ValueInfo(HKEY root, const QString& key, const QString& name, DWORD& size, DWORD& type);
bool Reg_CreateKey(HKEY root, const QString& key);
bool Reg_ListValueNames(HKEY root, const QString& key, QStringList& list);
int Reg_ValueCount(HKEY root, const QString& key);
bool Reg_ListSubKeys(HKEY root, const QString& key, QStringList& list);
bool Reg_KeyExists(HKEY root, const QString& key);
bool Reg_ValueExists(HKEY root, const QString& key, const QString& name);
bool Reg_DeleteKey(HKEY root, const QString& key);
bool Reg_DeleteValue(HKEY root, const QString& key, const QString& name);
QString Reg_ReadString(HKEY root, const QString& key, const QString& name);
void Reg_WriteString(HKEY root, const QString& key, const QString& name, const QString& text);
std::int32_t Reg_ReadInteger(HKEY root, const QString& key, const QString& name);
int Reg_ReadBinaryToBuffer(HKEY root, const QString& key, const QString& name);
bool Reg_ValueEquals(HKEY root, const QString& key, const QString& name, std::int32_t value);
bool Reg_WriteValue(HKEY root, const QString& key, const QString& name, const void* data, DWORD size, DWORD type);
std::int64_t Reg_ReadInt64(HKEY root, const QString& key, const QString& name);
int Reg_ReadBinary(HKEY root, const QString& key, const QString& name, int capacity, void* buffer);
// Local time at two-second precision; an invalid QDateTime on failure.
QDateTime Reg_KeyLastWriteTime(HKEY root, const QString& key);
void Reg_ReadMultiString(HKEY root, const QString& key, const QString& name, QStringList& list);

void Stats_Add(const QString& counter, std::int64_t amount);
DWORD GetServiceStartType(const QString& service);

// Check-box state as a DWORD named like the control (objectName) or as the given value;
// works with any QObject that has a `checked` property.
void LoadCheckBoxFromRegistry(HKEY root, const QString& key, QObject* checkBox);
void SaveCheckBoxToRegistry(HKEY root, const QString& key, QObject* checkBox);
void LoadCheckBoxFromRegistryValue(HKEY root, const QString& key, const QString& name, bool inverted,
                                   QObject* checkBox);
void SaveCheckBoxToRegistryValue(HKEY root, const QString& key, const QString& name, bool inverted,
                                 QObject* checkBox);
