#include "platform/win/security.h"

#include "platform/win/accounts.h"
#include "platform/win/kernel.h"
#include "platform/win/machine.h"
#include "platform/win/paths.h"

#include <QFile>
#include <QList>

#include <cstdlib>
#include <cstring>

#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace {

constexpr std::size_t kSidHeader = 8;

std::size_t SidLength(const BYTE* sid) { return kSidHeader + 4u * sid[1]; }

bool SidOk(PSID p) {
  const auto* s = static_cast<const BYTE*>(p);
  return s && s[0] == 1 && s[1] <= 15;
}

// Allocates a copy that LocalFree/FreeSid release.
PSID CopySid(const QByteArray& bytes) {
  void* p = std::malloc(static_cast<std::size_t>(bytes.size()));
  if (p)
    std::memcpy(p, bytes.constData(), static_cast<std::size_t>(bytes.size()));
  return p;
}

QByteArray MakeSid(const SID_IDENTIFIER_AUTHORITY& authority, const QList<DWORD>& subs) {
  QByteArray b(static_cast<qsizetype>(kSidHeader + 4u * static_cast<std::size_t>(subs.size())), '\0');
  b[0] = 1;
  b[1] = static_cast<char>(subs.size());
  std::memcpy(b.data() + 2, authority.Value, 6);
  for (qsizetype i = 0; i < subs.size(); ++i) {
    const DWORD v = subs[i];  // little-endian on disk and in memory
    std::memcpy(b.data() + kSidHeader + 4 * static_cast<std::size_t>(i), &v, 4);
  }
  return b;
}

class Token final : public win::KernelObject {
 public:
  QByteArray user;  // empty when the account is unknown
  QList<QPair<QByteArray, DWORD>> groups;
};

}  // namespace

BOOL AllocateAndInitializeSid(const SID_IDENTIFIER_AUTHORITY* pIdentifierAuthority, BYTE nSubAuthorityCount,
                              DWORD s0, DWORD s1, DWORD s2, DWORD s3, DWORD s4, DWORD s5, DWORD s6, DWORD s7,
                              PSID* pSid) {
  if (!pIdentifierAuthority || !pSid || nSubAuthorityCount == 0 || nSubAuthorityCount > 8) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  const DWORD all[8] = {s0, s1, s2, s3, s4, s5, s6, s7};
  QList<DWORD> subs(all, all + nSubAuthorityCount);
  *pSid = CopySid(MakeSid(*pIdentifierAuthority, subs));
  if (!*pSid) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return FALSE;
  }
  return TRUE;
}

PVOID FreeSid(PSID pSid) {
  std::free(pSid);
  return nullptr;
}

BOOL IsValidSid(PSID pSid) { return SidOk(pSid) ? TRUE : FALSE; }

BOOL EqualSid(PSID a, PSID b) {
  if (!SidOk(a) || !SidOk(b)) {
    SetLastError(ERROR_INVALID_SID);
    return FALSE;
  }
  const auto* x = static_cast<const BYTE*>(a);
  const auto* y = static_cast<const BYTE*>(b);
  SetLastError(ERROR_SUCCESS);
  return SidLength(x) == SidLength(y) && std::memcmp(x, y, SidLength(x)) == 0;
}

DWORD GetLengthSid(PSID pSid) { return SidOk(pSid) ? static_cast<DWORD>(SidLength(static_cast<BYTE*>(pSid))) : 0; }

BOOL ConvertSidToStringSidW(PSID Sid, LPWSTR* StringSid) {
  if (!StringSid || !SidOk(Sid)) {
    SetLastError(ERROR_INVALID_SID);
    return FALSE;
  }
  const auto* s = static_cast<const BYTE*>(Sid);
  quint64 authority = 0;
  for (int i = 0; i < 6; ++i)
    authority = (authority << 8) | s[2 + i];
  QString text = QStringLiteral("S-1-") + (authority >= (1ull << 32)
                                                ? QStringLiteral("0x%1").arg(authority, 12, 16, QLatin1Char('0')).toUpper()
                                                : QString::number(authority));
  for (int i = 0; i < s[1]; ++i) {
    DWORD v = 0;
    std::memcpy(&v, s + kSidHeader + 4 * i, 4);
    text += QLatin1Char('-') + QString::number(v);
  }
  auto* out = static_cast<WCHAR*>(std::malloc(static_cast<std::size_t>(text.size() + 1) * sizeof(WCHAR)));
  if (!out) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return FALSE;
  }
  std::memcpy(out, text.utf16(), static_cast<std::size_t>(text.size()) * sizeof(WCHAR));
  out[text.size()] = 0;
  *StringSid = out;
  return TRUE;
}

BOOL ConvertStringSidToSidW(LPCWSTR StringSid, PSID* Sid) {
  const QByteArray b = StringSid && Sid ? win::SidFromText(QString::fromUtf16(StringSid)) : QByteArray();
  if (b.isEmpty()) {
    SetLastError(ERROR_INVALID_SID);
    return FALSE;
  }
  *Sid = CopySid(b);
  return *Sid ? TRUE : FALSE;
}

HANDLE LocalFree(HANDLE hMem) {
  std::free(hMem);
  return nullptr;
}

HANDLE GetCurrentThread() { return reinterpret_cast<HANDLE>(static_cast<std::intptr_t>(-2)); }

BOOL OpenThreadToken(HANDLE, DWORD, BOOL, HANDLE* TokenHandle) {
  // The program's threads never impersonate: they have no token of their own.
  if (TokenHandle)
    *TokenHandle = nullptr;
  SetLastError(ERROR_NO_TOKEN);
  return FALSE;
}

BOOL OpenProcessToken(HANDLE, DWORD DesiredAccess, HANDLE* TokenHandle) {
  if (!TokenHandle || !(DesiredAccess & TOKEN_QUERY)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  auto token = std::make_unique<Token>();
  token->user = win::SidFromText(win::AccountSid(win::ProcessAccountName()));
  if (!token->user.isEmpty()) {
    const DWORD on = SE_GROUP_MANDATORY | SE_GROUP_ENABLED_BY_DEFAULT | SE_GROUP_ENABLED;
    token->groups.append({MakeSid(SECURITY_WORLD_SID_AUTHORITY, {0}), on});
    if (win::MayWriteSystemHives())
      token->groups.append({MakeSid(SECURITY_NT_AUTHORITY, {SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_ADMINS}),
                            on | 0x8 /* SE_GROUP_OWNER */});
    token->groups.append({MakeSid(SECURITY_NT_AUTHORITY, {SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_USERS}), on});
    token->groups.append({MakeSid(SECURITY_NT_AUTHORITY, {SECURITY_INTERACTIVE_RID}), on});
    token->groups.append({MakeSid(SECURITY_NT_AUTHORITY, {SECURITY_AUTHENTICATED_USER_RID}), on});
  }
  *TokenHandle = win::NewHandle(std::move(token));
  return TRUE;
}

BOOL GetTokenInformation(HANDLE TokenHandle, TOKEN_INFORMATION_CLASS TokenInformationClass,
                         LPVOID TokenInformation, DWORD TokenInformationLength, LPDWORD ReturnLength) {
  const std::shared_ptr<const Token> token = win::ObjectAs<Token>(TokenHandle);
  if (!token || !ReturnLength) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  if (token->user.isEmpty()) {
    // The account that runs the program is not one of this Windows' accounts.
    SetLastError(ERROR_NO_SUCH_USER);
    return FALSE;
  }
  QList<QPair<QByteArray, DWORD>> entries;
  std::size_t head = 0;
  if (TokenInformationClass == TokenGroups) {
    entries = token->groups;
    head = offsetof(TOKEN_GROUPS, Groups);
  } else if (TokenInformationClass == TokenUser) {
    entries = {{token->user, 0}};
    head = 0;
  } else {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  std::size_t total = head + sizeof(SID_AND_ATTRIBUTES) * static_cast<std::size_t>(entries.size());
  for (const auto& e : entries)
    total += static_cast<std::size_t>(e.first.size());
  *ReturnLength = static_cast<DWORD>(total);
  if (!TokenInformation || TokenInformationLength < total) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return FALSE;
  }
  auto* base = static_cast<BYTE*>(TokenInformation);
  if (TokenInformationClass == TokenGroups)
    reinterpret_cast<TOKEN_GROUPS*>(base)->GroupCount = static_cast<DWORD>(entries.size());
  auto* list = reinterpret_cast<SID_AND_ATTRIBUTES*>(base + head);
  BYTE* sids = base + head + sizeof(SID_AND_ATTRIBUTES) * static_cast<std::size_t>(entries.size());
  for (qsizetype i = 0; i < entries.size(); ++i) {
    std::memcpy(sids, entries[i].first.constData(), static_cast<std::size_t>(entries[i].first.size()));
    list[i].Sid = sids;
    list[i].Attributes = entries[i].second;
    sids += entries[i].first.size();
  }
  return TRUE;
}

namespace win {

QByteArray SidFromText(const QString& text) {
  const QStringList parts = text.split(QLatin1Char('-'));
  if (parts.size() < 3 || parts.size() > 18 || parts[0].compare(QLatin1String("S"), Qt::CaseInsensitive) != 0 ||
      parts[1] != QLatin1String("1"))
    return {};
  bool ok = false;
  const quint64 authority = parts[2].startsWith(QLatin1String("0x"), Qt::CaseInsensitive)
                                ? parts[2].mid(2).toULongLong(&ok, 16)
                                : parts[2].toULongLong(&ok, 10);
  if (!ok || authority >= (1ull << 48))
    return {};
  SID_IDENTIFIER_AUTHORITY a{};
  for (int i = 0; i < 6; ++i)
    a.Value[i] = static_cast<BYTE>(authority >> (8 * (5 - i)));
  QList<DWORD> subs;
  for (qsizetype i = 3; i < parts.size(); ++i) {
    const quint64 v = parts[i].toULongLong(&ok, 10);
    if (!ok || v > 0xFFFFFFFFull)
      return {};
    subs << static_cast<DWORD>(v);
  }
  return MakeSid(a, subs);
}

bool MayWriteSystemHives() {
  const QString root = Machine().systemRoot();
  if (root.isEmpty())
    return false;
  const QString config = ResolveHostPath(root, QStringLiteral("Windows/System32/config"));
  const QByteArray folder = QFile::encodeName(config);
  struct statvfs vfs {};
  if (::statvfs(folder.constData(), &vfs) == 0 && (vfs.f_flag & ST_RDONLY))
    return false;
  for (const char* name : {"SOFTWARE", "SYSTEM"}) {
    const QByteArray hive = QFile::encodeName(ResolveHostPath(config, QLatin1String(name)));
    struct stat st {};
    // A hive without write bits is read-only to everybody, root included, as the registry treats it.
    if (::stat(hive.constData(), &st) != 0 || (st.st_mode & 0222) == 0 || ::access(hive.constData(), R_OK | W_OK) != 0)
      return false;
  }
  // Hives are replaced by renaming a new file over them: the folder must be writable too.
  return ::access(folder.constData(), W_OK | X_OK) == 0;
}

}  // namespace win
