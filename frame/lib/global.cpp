#include "frame/lib/global.h"

#include "frame/lib/tosk_REG.h"

QString ProductTitle = QStringLiteral("Velmoran Quintrel 3");
QString ConsoleUserSid;
std::int32_t UI_LCID = 0;
QString UI_LanguageName;
QString SkinFolder;
bool ShowAnimations_Enabled = true;

void MapCurrentUserRoot(HKEY& root, QString& key) {
  if (ConsoleUserSid.isEmpty() || root != HKEY_CURRENT_USER)
    return;
  root = HKEY_USERS;
  key = ConsoleUserSid + QLatin1Char('\\') + key;
}

bool ReadShowAnimations() {
  ShowAnimations_Enabled = true;
  const QString name = QStringLiteral("ShowAnimations");
  if (Reg_ValueExists(HKEY_LOCAL_MACHINE, kOptionsKey, name) && Reg_ReadInteger(HKEY_LOCAL_MACHINE, kOptionsKey, name) == 0)
    ShowAnimations_Enabled = false;
  return ShowAnimations_Enabled;
}
