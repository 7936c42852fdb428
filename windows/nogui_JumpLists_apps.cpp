// Application names of jump-list files: the AppID is the CRC-64 of the application's path with
// the known Windows folders replaced by their known-folder IDs.
#include "windows/nogui_JumpLists.h"

#include "frame/lib/ProjectMessages.h"
#include "frame/lib/global.h"
#include "frame/lib/tosk_REG.h"
#include "frame/lib/tosk_Utils.h"
#include "frame/lib/tosk_apptools2.h"
#include "platform/win/fileapi.h"
#include "platform/win/filebytes.h"
#include "platform/win/debugout.h"
#include "platform/win/indirectstring.h"
#include "platform/win/winver.h"

#include <QXmlStreamReader>

#include <vector>

namespace {

struct KnownApp {
  const char* appId;
  const char* name;
};
constexpr KnownApp kKnownApps[] = {
    {"5f7b5f1e01b83767", "Quick Access"},
    {"f18460fded109990", "Windows Settings"},
    {"9d1f905ce5044aee", "Edge Browser"},
    {"9a165f62edbfa161", "Microsoft Store"},
    {"7e4dca80246863e3", "Control Panel"},
    {"573770283dc3d854", "Windows Defender"},
    {"6824f4a902c78fbd", "Mozilla FireFox"},
    {"5d696d521de238c3", "Google Chrome"},
    {"4cb9c5750d51c07f", "Microsoft Movies & TV"},
    {"ae6df75df512bd06", "Microsoft Groove Music"},
    {"a52b0784bd667468", "Microsoft Photos"},
    {"012dc1ea8e34b5a6", "Microsoft Paint"},
    {"642ee0996c83de4d", "Microsoft Visual Studio"},
    {"ccba5a5986c77e43", "Microsoft Edge Chromium"},
    {"f01b4d95cf55d32a", "Windows Explorer"},
    {"918e0ecb43d17e23", "Notepad (32-bit)"},
    {"9b9cdc69c1c24e2b", "Notepad (64-bit)"},
    {"0a61657a5e5dfbdc", "Notepad"},
    {"baacb5294867b833", "Notepad++"},
};

const QString kSystemAppData = QStringLiteral(
    "Software\\Classes\\Local Settings\\Software\\Microsoft\\Windows\\CurrentVersion\\AppModel\\SystemAppData");
const QString kPackages = QStringLiteral(
    "Software\\Classes\\Local Settings\\Software\\Microsoft\\Windows\\CurrentVersion\\AppModel\\Repository\\Packages");

QString Cut(const QString& text) { return text.left(kHashListTextLength); }

// Replaces the first occurrence of `folder` (already upper-cased), without regard to case.
void ReplaceFirst(QString& path, const QString& folder, const char* knownFolderId) {
  if (folder.isEmpty())
    return;
  const qsizetype at = path.indexOf(folder, 0, Qt::CaseInsensitive);
  if (at >= 0)
    path.replace(at, folder.size(), QLatin1String(knownFolderId));
}

QString EnvironmentFolder(const char* name) {
  QString value;
  Get_EnvironmentVariable(QLatin1String(name), value, false);
  return value.toUpper();
}

// The "FileDescription" of the file's first translation, trimmed; empty when it has none.
QString FileDescription(const QString& file) {
  const std::u16string path = file.toStdU16String();
  DWORD handle = 0;
  const DWORD size = GetFileVersionInfoSizeW(path.c_str(), &handle);
  if (size == 0)
    return {};
  std::vector<std::uint8_t> block(size);
  if (!GetFileVersionInfoW(path.c_str(), handle, size, block.data()))
    return {};
  void* value = nullptr;
  UINT length = 0;
  if (!VerQueryValueW(block.data(), u"\\VarFileInfo\\Translation", &value, &length) || length < 4)
    return {};
  const auto* pair = static_cast<const std::uint8_t*>(value);
  const unsigned language = pair[0] | unsigned(pair[1]) << 8;
  const unsigned codePage = pair[2] | unsigned(pair[3]) << 8;
  const QString sub = QStringLiteral("\\StringFileInfo\\%1%2\\FileDescription")
                          .arg(language, 4, 16, QLatin1Char('0'))
                          .arg(codePage, 4, 16, QLatin1Char('0'));
  if (!VerQueryValueW(block.data(), reinterpret_cast<LPCWSTR>(sub.utf16()), &value, &length) || length == 0)
    return {};
  const auto* text = static_cast<const char16_t*>(value);
  qsizetype n = 0;
  while (n < qsizetype(length) && text[n] != 0)
    ++n;
  return QString::fromUtf16(text, n).trimmed();
}

QString LoadIndirect(const QString& source) {
  std::vector<WCHAR> buffer(2048, 0);
  if (SHLoadIndirectString(reinterpret_cast<LPCWSTR>(source.utf16()), buffer.data(), UINT(buffer.size()), nullptr) !=
      S_OK)
    return {};
  return QString::fromUtf16(buffer.data()).trimmed();
}

// The "Executable" of the first Package/Applications/Application element; empty when the
// manifest cannot be read or has none.
QString ManifestExecutable(const QString& manifest) {
  const auto bytes = win::ReadWholeFile(manifest, 16 * 1024 * 1024);
  if (!bytes)
    return {};
  QXmlStreamReader xml(*bytes);
  int depth = 0;
  // Matching levels: Package (1), Applications (2), Application (3).
  static const QString kPath[] = {QStringLiteral("Package"), QStringLiteral("Applications"),
                                  QStringLiteral("Application")};
  int matched = 0;
  while (!xml.atEnd()) {
    const auto token = xml.readNext();
    if (token == QXmlStreamReader::StartElement) {
      ++depth;
      if (depth == matched + 1 && matched < 3 && xml.name() == kPath[matched]) {
        ++matched;
        if (matched == 3)
          return xml.attributes().value(QLatin1String("Executable")).toString();
      }
    } else if (token == QXmlStreamReader::EndElement) {
      if (depth == matched)
        --matched;
      --depth;
    }
  }
  return {};
}

}  // namespace

std::uint64_t TJumpList::CRC64_for_JumpLists(const void* Buffer, std::size_t Length) {
  std::uint64_t crc = ~std::uint64_t(0);
  const auto* p = static_cast<const std::uint8_t*>(Buffer);
  for (std::size_t i = 0; i < Length; ++i) {
    crc ^= p[i];
    for (int bit = 0; bit < 8; ++bit)
      crc = (crc & 1) ? (crc >> 1) ^ 0x92C64265D32139A4ull : crc >> 1;
  }
  return crc;
}

std::uint64_t TJumpList::CRC64_of_Path(const QString& normalizedPath) {
  // UTF-16LE, two bytes per character, no terminator.
  QByteArray bytes;
  bytes.reserve(normalizedPath.size() * 2);
  for (const QChar c : normalizedPath) {
    bytes.append(char(c.unicode() & 0xFF));
    bytes.append(char(c.unicode() >> 8));
  }
  return CRC64_for_JumpLists(bytes.constData(), std::size_t(bytes.size()));
}

QString TJumpList::App_Hashes_NormalizePath(const QString& uppedFullPath) {
  QString p = uppedFullPath;
  ReplaceFirst(p, SysDir.toUpper(), "{1AC14E77-02E7-4E5D-B744-2EB1AE5198B7}");
  ReplaceFirst(p, WinDir.toUpper(), "{F38BF404-1D43-42F2-9305-67DE0B28FC23}");
  ReplaceFirst(p, EnvironmentFolder("COMMONPROGRAMFILES(x86)"), "{DE974D24-D9C6-4D3E-BF91-F4455120B917}");
  ReplaceFirst(p, EnvironmentFolder("COMMONPROGRAMFILES"), "{6365D5A7-0F0D-45E5-87F6-0DA56B6A4F7D}");
  ReplaceFirst(p, EnvironmentFolder("PROGRAMFILES(X86)"), "{7C5A40EF-A0FB-4BFC-874A-C0F2E0B9FA8E}");
  ReplaceFirst(p, EnvironmentFolder("ProgramW6432"), "{6D809377-6AF0-444B-8957-A3773F02200E}");
  return p;
}

PHashListEntry TJumpList::App_Hashes_Find_FullPath(const QString& uppedFullPath) const {
  for (const auto& e : HashList)
    if (e->exePath == uppedFullPath)
      return e.get();
  return nullptr;
}

QString TJumpList::AppIdToName(const QString& AppID) {
  const QString lower = AppID.toLower();
  for (const KnownApp& app : kKnownApps)
    if (lower == QLatin1String(app.appId))
      return QString::fromUtf8(app.name);
  const QString upper = AppID.toUpper();
  for (const auto& e : HashList) {
    if (QStringLiteral("%1").arg(e->CRC64, 16, 16, QLatin1Char('0')).toUpper() != upper)
      continue;
    if (!e->DescriptionRead) {
      const QString description = FileDescription(e->exePath);
      if (!description.isEmpty()) {
        e->Description = Cut(description);
        e->DescriptionRead = true;
      }
    }
    return e->Description;
  }
  return MESSAGE_UNKNOWN;
}

void TJumpList::App_Hashes_Init() {
  HashList.clear();
  App_Hashes_Init_Apps();
  QStringList types;
  Reg_ListSubKeys(HKEY_CLASSES_ROOT, QString(), types);
  for (const QString& type : std::as_const(types)) {
    const QString command = Reg_ReadString(HKEY_CLASSES_ROOT, type + QStringLiteral("\\shell\\open\\command"), QString());
    if (command.isEmpty() || command == QLatin1String(".bat"))
      continue;
    const QString path = Resolve_CommandLine_ToFile(command).remove(u'"').toUpper();
    if (path.isEmpty() || App_Hashes_Find_FullPath(path))
      continue;
    auto e = std::make_unique<THashListEntry>();
    e->DescriptionRead = false;
    e->exePath = Cut(path);
    e->Description = Cut(type);
    e->NormalizedPath = Cut(App_Hashes_NormalizePath(path));
    e->CRC64 = CRC64_of_Path(e->NormalizedPath);
    HashList.push_back(std::move(e));
  }
}

void TJumpList::App_Hashes_Init_Apps() {
  HKEY root = HKEY_CURRENT_USER;
  QString appData = kSystemAppData;
  MapCurrentUserRoot(root, appData);
  HKEY packagesRoot = HKEY_CURRENT_USER;
  QString packages = kPackages;
  MapCurrentUserRoot(packagesRoot, packages);
  QStringList families;
  Reg_ListSubKeys(root, appData, families);
  for (const QString& family : std::as_const(families)) {
    const QString fullName =
        Reg_ReadString(root, appData + u'\\' + family + QStringLiteral("\\Schemas"), QStringLiteral("PackageFullName"));
    if (fullName.isEmpty())
      continue;
    const QString package = packages + u'\\' + fullName;
    if (Reg_ReadInteger(packagesRoot, package, QStringLiteral("Framework")) != 0)
      continue;
    QString display = Reg_ReadString(packagesRoot, package, QStringLiteral("DisplayName"));
    const QString folder = Reg_ReadString(packagesRoot, package, QStringLiteral("PackageRootFolder"));
    if (display.isEmpty() || folder.isEmpty())
      continue;
    const QString manifest = folder + QStringLiteral("\\AppxManifest.xml");
    if (!win::FileExists(manifest))
      continue;
    const QString executable = ManifestExecutable(manifest);

    if (display.startsWith(u'@')) {
      const QString resolved = LoadIndirect(display);
      if (!resolved.isEmpty())
        display = resolved;
    }
    if (display.toLower().startsWith(QLatin1String("ms-resource:"))) {
      const QString rest = display.mid(12);
      display = rest;
      const qsizetype underscore = fullName.indexOf(u'_');
      if (underscore >= 0) {
        // The documented form "@{<full name>?ms-resource://<name>/resources/<key>}"; a rest that
        // is already a full or absolute resource path keeps its own.
        const QString name = fullName.left(underscore);
        QString uri;
        if (rest.startsWith(QLatin1String("//")))
          uri = QStringLiteral("ms-resource:") + rest;
        else if (rest.startsWith(u'/'))
          uri = QStringLiteral("ms-resource://") + name + rest;
        else
          uri = QStringLiteral("ms-resource://") + name + QStringLiteral("/resources/") + rest;
        display = LoadIndirect(QStringLiteral("@{") + fullName + u'?' + uri + u'}');
        if (display.isEmpty())
          win::DebugLine(QStringLiteral("**JumpLists: no \"") + uri + QStringLiteral("\" in the resource index of ") +
                         fullName);
      }
    }
    if (display.isEmpty())
      continue;
    const QString path = folder.toUpper() + u'\\' + executable.toUpper();
    if (App_Hashes_Find_FullPath(path))
      continue;
    auto e = std::make_unique<THashListEntry>();
    e->DescriptionRead = true;
    e->exePath = Cut(path);
    e->Description = Cut(display);
    e->NormalizedPath = Cut(App_Hashes_NormalizePath(path));
    e->CRC64 = CRC64_of_Path(e->NormalizedPath);
    HashList.push_back(std::move(e));
  }
}
