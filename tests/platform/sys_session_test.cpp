// Sessions, processes, SIDs and the program's token.
#include "platform/win/kernel.h"
#include "platform/win/security.h"
#include "platform/win/wtsapi.h"
#include "testkit/demo_system.h"
#include "testkit/system_fixture.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using testkit::DemoMachine;

QString SidText(PSID sid) {
  LPWSTR text = nullptr;
  if (!ConvertSidToStringSidW(sid, &text))
    return QStringLiteral("<failed>");
  const QString s = QString::fromUtf16(text);
  LocalFree(text);
  return s;
}

TEST(SysSid, TextAndBinaryFormsRoundTrip) {
  for (const char* text : {"S-1-5-32-544", "S-1-5-18", "S-1-1-0", "S-1-5-21-1004336348-1177238915-682003330-1001"}) {
    PSID sid = nullptr;
    ASSERT_TRUE(ConvertStringSidToSidW(QString::fromLatin1(text).toStdU16String().c_str(), &sid)) << text;
    EXPECT_EQ(SidText(sid), QLatin1String(text));
    LocalFree(sid);
  }
  PSID admins = nullptr;
  ASSERT_TRUE(AllocateAndInitializeSid(&SECURITY_NT_AUTHORITY, 2, SECURITY_BUILTIN_DOMAIN_RID,
                                       DOMAIN_ALIAS_RID_ADMINS, 0, 0, 0, 0, 0, 0, &admins));
  EXPECT_EQ(SidText(admins), QStringLiteral("S-1-5-32-544"));
  EXPECT_EQ(GetLengthSid(admins), 16u);
  FreeSid(admins);
  for (const char* bad : {"S-2-5-18", "X-1-5", "S-1", "S-1-5-abc", "S-1-5-4294967296"}) {
    PSID sid = nullptr;
    EXPECT_FALSE(ConvertStringSidToSidW(QString::fromLatin1(bad).toStdU16String().c_str(), &sid)) << bad;
  }
  BYTE broken[8] = {2, 0, 0, 0, 0, 0, 0, 5};  // revision 2 does not exist
  LPWSTR text = nullptr;
  EXPECT_FALSE(ConvertSidToStringSidW(broken, &text));
}

TEST(SysSession, ConsoleSessionHoldsTheInteractiveUsersShell) {
  DemoMachine m;
  ASSERT_TRUE(m.ok());
  struct Case {
    const char* console;
    bool hasSession;
    QString sid;
  };
  const Case cases[] = {
      {"", true, testkit::DemoAccounts()[0].sid},      // LogonUI's last user
      {"Sam", true, testkit::DemoAccounts()[1].sid},   // the machine settings win
      {"Nobody", false, QString()},                    // no such account: nobody at the console
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.console);
    testkit::UseAccounts(m, QLatin1String(c.console), {});
    const DWORD session = WTSGetActiveConsoleSessionId();
    EXPECT_EQ(session != 0xFFFFFFFFu, c.hasSession);
    WTS_PROCESS_INFOW* list = nullptr;
    DWORD count = 0;
    ASSERT_TRUE(WTSEnumerateProcessesW(WTS_CURRENT_SERVER_HANDLE, 0, 1, &list, &count));
    QString shellSid;
    bool ownProcess = false;
    for (DWORD i = 0; i < count; ++i) {
      const QString name = QString::fromUtf16(list[i].pProcessName);
      if (name == QLatin1String("explorer.exe") && list[i].SessionId == session)
        shellSid = SidText(list[i].pUserSid);
      ownProcess |= list[i].ProcessId == GetCurrentProcessId();
    }
    WTSFreeMemory(list);
    EXPECT_EQ(shellSid, c.sid);
    EXPECT_TRUE(ownProcess);
  }
  WTS_PROCESS_INFOW* list = nullptr;
  DWORD count = 0;
  EXPECT_FALSE(WTSEnumerateProcessesW(WTS_CURRENT_SERVER_HANDLE, 0, 2, &list, &count));
}

// Reads the token's groups as the administrator test does.
std::vector<QString> TokenGroupSids(HANDLE token, DWORD* error) {
  std::vector<QString> out;
  DWORD size = 0;
  EXPECT_FALSE(GetTokenInformation(token, TokenGroups, nullptr, 0, &size));
  *error = GetLastError();
  if (*error != static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER))
    return out;
  std::vector<BYTE> buf(size);
  EXPECT_TRUE(GetTokenInformation(token, TokenGroups, buf.data(), size, &size));
  const auto* g = reinterpret_cast<const TOKEN_GROUPS*>(buf.data());
  for (DWORD i = 0; i < g->GroupCount; ++i)
    out.push_back(SidText(g->Groups[i].Sid));
  return out;
}

TEST(SysToken, ProgramTokenListsItsGroups) {
  DemoMachine m;
  ASSERT_TRUE(m.ok());
  HANDLE thread = nullptr;
  EXPECT_FALSE(OpenThreadToken(GetCurrentThread(), TOKEN_QUERY, TRUE, &thread));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_TOKEN));

  HANDLE token = nullptr;
  ASSERT_TRUE(OpenProcessToken(nullptr, TOKEN_QUERY, &token));
  DWORD error = 0;
  const std::vector<QString> groups = TokenGroupSids(token, &error);
  // The tests run with the right to change the hives, as an administrator has.
  EXPECT_EQ(win::MayWriteSystemHives(), std::find(groups.begin(), groups.end(), QStringLiteral("S-1-5-32-544")) != groups.end());
  EXPECT_NE(std::find(groups.begin(), groups.end(), QStringLiteral("S-1-5-32-545")), groups.end());
  EXPECT_TRUE(CloseHandle(token));
  EXPECT_FALSE(CloseHandle(token));

  // An account this Windows does not know has no groups to read.
  testkit::UseAccounts(m, {}, QStringLiteral("Nobody"));
  ASSERT_TRUE(OpenProcessToken(nullptr, TOKEN_QUERY, &token));
  EXPECT_TRUE(TokenGroupSids(token, &error).empty());
  EXPECT_EQ(error, static_cast<DWORD>(ERROR_NO_SUCH_USER));
  CloseHandle(token);
}

}  // namespace
