#include "testkit/demo_activity.h"

#include "testkit/demo_system.h"
#include "testkit/evtx_writer.h"
#include "testkit/hive_builder.h"
#include "testkit/lnk_builder.h"
#include "testkit/prefetch_builder.h"

#include <QFile>

namespace testkit {
namespace {

EvtxEvent At(const char* isoUtc, std::uint16_t id, const char* provider, const QStringList& data = {},
             std::uint8_t level = 4) {
  EvtxEvent e;
  e.EventId = id;
  e.Provider = QString::fromLatin1(provider);
  e.Level = level;
  e.Data = data;
  e.FileTime = FileTimeFromIso(QString::fromLatin1(isoUtc));
  return e;
}

QByteArray Utf16z(const QString& s) {
  QByteArray b(reinterpret_cast<const char*>(s.utf16()), s.size() * 2);
  b.append("\0\0", 2);
  return b;
}

QByteArray U32s(std::initializer_list<std::uint32_t> values) {
  QByteArray b;
  for (std::uint32_t v : values)
    for (int i = 0; i < 4; ++i)
      b.append(char((v >> (8 * i)) & 0xFF));
  return b;
}

}  // namespace

bool BuildDemoActivity(const QString& root, QString* error) {
  const QString logs = root + QStringLiteral("/Windows/System32/winevt/Logs/");
  const QString user = DemoAccounts().first().name;
  const QStringList crash = {"notepad.exe", "10.0.19041.1", "5f6a1c2e", "ntdll.dll", "10.0.19041.2", "8a1b2c3d",
                             "c0000005",   "000000000009e9f1", "1a2c", "01da6bb0c0ffee00",
                             "C:\\Windows\\System32\\notepad.exe", "C:\\Windows\\SYSTEM32\\ntdll.dll"};
  const bool ok =
      WriteEvtx(logs + "System.evtx", {At("2024-03-01T07:58:00Z", 6009, "EventLog"),
                                       At("2024-03-01T12:01:00Z", 42, "Microsoft-Windows-Kernel-Power"),
                                       At("2024-03-01T13:15:00Z", 1, "Microsoft-Windows-Power-Troubleshooter"),
                                       At("2024-03-01T18:40:00Z", 6006, "EventLog"),
                                       At("2024-03-02T08:02:00Z", 41, "Microsoft-Windows-Kernel-Power", {}, 1)}) &&
      WriteEvtx(logs + "Security.evtx",
                {At("2024-03-01T08:00:00Z", 4648, "Microsoft-Windows-Security-Auditing",
                    {"S-1-5-18", "DESKTOP-QX$", "WORKGROUP", "0x3e7", "{00000000-0000-0000-0000-000000000000}", user,
                     "DESKTOP-QX"}),
                 At("2024-03-01T18:39:00Z", 4647, "Microsoft-Windows-Security-Auditing",
                    {DemoAccounts().first().sid, user, "DESKTOP-QX", "0x1a2b3c"})}) &&
      WriteEvtx(logs + "Application.evtx", {At("2024-03-01T10:20:00Z", 1000, "Application Error", crash, 2)});
  if (!ok) {
    if (error)
      *error = QStringLiteral("cannot write the demo event logs");
    return false;
  }

  const QString explorer = QStringLiteral("Software\\Microsoft\\Windows\\CurrentVersion\\Explorer");
  {
    HiveBuilder h(UserHive(root, user));
    if (!h.ok()) {
      if (error)
        *error = h.error();
      return false;
    }
    h.setSz(explorer + "\\RunMRU", "a", "notepad\\1");
    h.setSz(explorer + "\\RunMRU", "b", "cmd\\1");
    h.setSz(explorer + "\\RunMRU", "MRUList", "ba");
    h.setBinary(explorer + "\\RecentDocs", "0", Utf16z("plan.txt") + IdListForPath("C:\\Users\\" + user + "\\Documents\\plan.txt"));
    h.setBinary(explorer + "\\RecentDocs\\.txt", "0", Utf16z("plan.txt"));
    const QString apps = QStringLiteral("Software\\Microsoft\\Windows\\CurrentVersion\\Search\\RecentApps\\{6A1C}");
    h.setSz(apps, "AppId", "Microsoft.Windows.Explorer");
    h.setSz(apps, "AppPath", "C:\\Windows\\explorer.exe");
    h.setDword(apps, "LaunchCount", 12);
    const QString txt = explorer + "\\ComDlg32\\OpenSavePidlMRU\\txt";
    h.setBinary(txt, "0", IdListForPath("C:\\Users\\" + user + "\\Documents\\plan.txt"));
    h.setBinary(txt, "MRUListEx", U32s({0, 0xFFFFFFFFu}));
    if (!h.commit()) {
      if (error)
        *error = h.error();
      return false;
    }
  }
  {
    // One installed program.
    HiveBuilder h(SoftwareHive(root));
    if (!h.ok()) {
      if (error)
        *error = h.error();
      return false;
    }
    const QString app = QStringLiteral("Microsoft\\Windows\\CurrentVersion\\Uninstall\\QxEditor");
    h.setSz(app, "DisplayName", "Qx Editor");
    h.setSz(app, "DisplayVersion", "2.1");
    h.setSz(app, "InstallDate", "20240301");
    h.setSz(app, "InstallLocation", "C:\\Program Files\\Qx Editor");
    if (!h.commit()) {
      if (error)
        *error = h.error();
      return false;
    }
  }
  {
    HiveBuilder h(ClassesHive(root, user));
    if (!h.ok()) {
      if (error)
        *error = h.error();
      return false;
    }
    const QString bags = QStringLiteral("Local Settings\\Software\\Microsoft\\Windows\\Shell\\BagMRU");
    h.setBinary(bags, "0", IdList({ShellItemMyComputer()}));
    h.setBinary(bags, "MRUListEx", U32s({0, 0xFFFFFFFFu}));
    h.setBinary(bags + "\\0", "0", IdList({ShellItemDrive('C')}));
    h.setBinary(bags + "\\0\\0", "0", IdList({ShellItemEntry("Users", true)}));
    h.key(bags + "\\0\\0\\0");
    if (!h.commit()) {
      if (error)
        *error = h.error();
      return false;
    }
  }
  for (const PrefetchSpec& desc : DemoPrefetchFiles()) {
    QFile f(root + QStringLiteral("/Windows/Prefetch/") + PrefetchFileName(desc));
    const QByteArray bytes = desc.version >= 30 ? BuildPrefetchFile(desc) : BuildPrefetchRecord(desc);
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size()) {
      if (error)
        *error = QStringLiteral("cannot write the demo prefetch file ") + f.fileName();
      return false;
    }
  }
  // What the second account deleted lies in its own Recycle Bin.
  if (DemoAccounts().size() > 1) {
    const DemoAccount& other = DemoAccounts().at(1);
    const QString home = QStringLiteral("C:\\Users\\") + other.name + u'\\';
    if (FillRecycleBin(root, other.sid, {{home + QStringLiteral("Documents\\old letter.txt"), "Dear landlord, ..."},
                                         {home + QStringLiteral("Pictures\\party.jpg"), QByteArray(2048, '\x7f')}})
            .size() != 4) {
      if (error)
        *error = QStringLiteral("cannot fill the second account's Recycle Bin");
      return false;
    }
  }
  return true;
}

QList<PrefetchSpec> DemoPrefetchFiles() {
  const QString volume = PrefetchVolumePath(DemoSystemSerial().remove(u'-'));
  auto desc = [&](std::uint32_t version, const char* exe, const char* folder, std::uint32_t runs,
                  std::initializer_list<const char*> times, bool longInformation) {
    PrefetchSpec s;
    s.version = version;
    s.executable = QString::fromLatin1(exe);
    s.hash = qChecksum(QByteArrayView(exe)) * 0x10001u;
    s.runCount = runs;
    s.longInformation = longInformation;
    s.files = {volume + QStringLiteral("\\WINDOWS\\SYSTEM32\\NTDLL.DLL"),
               volume + QString::fromLatin1(folder) + u'\\' + s.executable};
    int slot = 0;
    for (const char* t : times)
      s.runTimes[std::size_t(slot++)] = std::int64_t(FileTimeFromIso(QString::fromLatin1(t)));
    return s;
  };
  // Windows 10's two forms of version 30 (both compressed), and a plain version 26 as Windows 8.1
  // leaves it.
  return {desc(30, "NOTEPAD.EXE", "\\WINDOWS\\SYSTEM32", 5, {"2024-03-01T10:18:00Z", "2024-02-28T16:05:00Z"}, false),
          desc(30, "EXPLORER.EXE", "\\WINDOWS", 54, {"2024-03-01T08:01:00Z"}, true),
          desc(26, "CMD.EXE", "\\WINDOWS\\SYSTEM32", 3, {"2024-03-01T11:42:00Z"}, false)};
}

}  // namespace testkit
