#include "platform/win/registry_wow64.h"

namespace win::reg {
namespace {

// Keys below HKLM\SOFTWARE that 32-bit and 64-bit programs share on Windows 7 and later.
const QList<QStringList>& SharedSoftwareKeys() {
  static const QList<QStringList> keys = [] {
    const char* const list[] = {
        "Clients",
        "Microsoft\\COM3",
        "Microsoft\\Cryptography\\Calais\\Current",
        "Microsoft\\Cryptography\\Calais\\Readers",
        "Microsoft\\Cryptography\\Services",
        "Microsoft\\CTF\\SystemShared",
        "Microsoft\\CTF\\TIP",
        "Microsoft\\DFS",
        "Microsoft\\Driver Signing",
        "Microsoft\\EnterpriseCertificates",
        "Microsoft\\EventSystem",
        "Microsoft\\MSMQ",
        "Microsoft\\Non-Driver Signing",
        "Microsoft\\Notepad\\DefaultFonts",
        "Microsoft\\OLE",
        "Microsoft\\RAS",
        "Microsoft\\RPC",
        "Microsoft\\Shared Tools\\MSInfo",
        "Microsoft\\SystemCertificates",
        "Microsoft\\TermServLicensing",
        "Microsoft\\Transaction Server",
        "Microsoft\\Windows\\CurrentVersion\\App Paths",
        "Microsoft\\Windows\\CurrentVersion\\Control Panel\\Cursors\\Schemes",
        "Microsoft\\Windows\\CurrentVersion\\Explorer\\AutoplayHandlers",
        "Microsoft\\Windows\\CurrentVersion\\Explorer\\DriveIcons",
        "Microsoft\\Windows\\CurrentVersion\\Explorer\\KindMap",
        "Microsoft\\Windows\\CurrentVersion\\Group Policy",
        "Microsoft\\Windows\\CurrentVersion\\Policies",
        "Microsoft\\Windows\\CurrentVersion\\PreviewHandlers",
        "Microsoft\\Windows\\CurrentVersion\\Setup",
        "Microsoft\\Windows\\CurrentVersion\\Telephony\\Locations",
        "Microsoft\\Windows NT\\CurrentVersion\\Console",
        "Microsoft\\Windows NT\\CurrentVersion\\FontDpi",
        "Microsoft\\Windows NT\\CurrentVersion\\FontLink",
        "Microsoft\\Windows NT\\CurrentVersion\\FontMapper",
        "Microsoft\\Windows NT\\CurrentVersion\\Fonts",
        "Microsoft\\Windows NT\\CurrentVersion\\FontSubstitutes",
        "Microsoft\\Windows NT\\CurrentVersion\\Gre_Initialize",
        "Microsoft\\Windows NT\\CurrentVersion\\LanguagePack",
        "Microsoft\\Windows NT\\CurrentVersion\\NetworkCards",
        "Microsoft\\Windows NT\\CurrentVersion\\Perflib",
        "Microsoft\\Windows NT\\CurrentVersion\\Ports",
        "Microsoft\\Windows NT\\CurrentVersion\\Print",
        "Microsoft\\Windows NT\\CurrentVersion\\ProfileList",
        "Microsoft\\Windows NT\\CurrentVersion\\Time Zones",
        "Policies",
        "RegisteredApplications",
    };
    QList<QStringList> out;
    for (const char* k : list)
      out << QString::fromLatin1(k).split(QLatin1Char('\\'));
    return out;
  }();
  return keys;
}

// Subkeys of a classes root that WOW64 gives 32-bit programs their own copy of.
bool IsRedirectedClassesKey(const QString& name) {
  static const char* const list[] = {"CLSID", "DirectShow", "Interface", "Media Type", "MediaFoundation"};
  for (const char* k : list)
    if (Same(name, QLatin1String(k)))
      return true;
  return false;
}

const QString kWow6432Node = QStringLiteral("WOW6432Node");

bool IsSharedSoftwarePath(const QStringList& path, int from) {
  for (const QStringList& shared : SharedSoftwareKeys()) {
    if (path.size() - from < shared.size())
      continue;
    bool match = true;
    for (int i = 0; i < shared.size() && match; ++i)
      match = Same(path[from + i], shared[i]);
    if (match)
      return true;
  }
  return false;
}

}  // namespace

QStringList Redirect32(Space space, QStringList path) {
  auto at = [&](int i) { return i < path.size() ? path[i] : QString(); };
  switch (space) {
    case Space::Machine:
      if (path.size() >= 2 && Same(path[0], QStringLiteral("SOFTWARE"))) {
        if (Same(path[1], kWow6432Node))
          break;
        if (Same(path[1], QStringLiteral("Classes"))) {
          if (path.size() >= 3 && IsRedirectedClassesKey(path[2]))
            path.insert(2, kWow6432Node);
          break;
        }
        if (!IsSharedSoftwarePath(path, 1))
          path.insert(1, kWow6432Node);
      }
      break;
    case Space::Users:
      if (path.size() >= 4 && Same(path[1], QStringLiteral("Software")) && Same(path[2], QStringLiteral("Classes")) &&
          IsRedirectedClassesKey(path[3]))
        path.insert(3, kWow6432Node);
      else if (path.size() >= 2 && at(0).endsWith(QStringLiteral("_Classes"), Qt::CaseInsensitive) &&
               IsRedirectedClassesKey(path[1]))
        path.insert(1, kWow6432Node);
      break;
    case Space::Classes:
      if (!path.isEmpty() && IsRedirectedClassesKey(path[0]))
        path.insert(0, kWow6432Node);
      break;
  }
  return path;
}

}  // namespace win::reg
