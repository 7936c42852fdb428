#pragma once
// The user accounts that have a profile folder under "C:\Users\".
#include <QStringList>

// Filled once at start-up by BuildUserList; read by the browser profiles and the pages.
extern QStringList MultiUser_List;

// The folder names under "C:\Users\" (names starting with "." skipped, listing order), without
// DEFAULT, DEFAULT USER, PUBLIC and ALL USERS in any letter case; empty on failure.
// Profiles kept elsewhere (ProfilesDirectory moved, roaming profiles) are not found.
void BuildUserList();
