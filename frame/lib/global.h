#pragma once
// Process-wide values of the frame, set by their owners at start-up and read everywhere.
#include "platform/win/winreg.h"

#include <QString>

#include <cstdint>

extern QString ProductTitle;          // "Velmoran Quintrel 3"
extern QString ConsoleUserSid;        // interactive console user's SID; empty when unknown
extern std::int32_t UI_LCID;
extern QString UI_LanguageName;       // base name of the translation file in use
extern QString SkinFolder;
extern bool ShowAnimations_Enabled;   // initially true

// The vendor key under HKEY_LOCAL_MACHINE and its subkeys.
inline const QString kVendorKey = QStringLiteral("SOFTWARE\\Velmoran\\Velmoran Quintrel 3");
inline const QString kOptionsKey = kVendorKey + QStringLiteral("\\Options");
inline const QString kStatsKey = kVendorKey + QStringLiteral("\\Stats");

// Sends HKEY_CURRENT_USER accesses to the console user's hive (HKEY_USERS\<SID>\...).
void MapCurrentUserRoot(HKEY& root, QString& key);
bool ReadShowAnimations();
