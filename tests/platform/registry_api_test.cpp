#include "platform/win/debugout.h"
#include "platform/win/registry.h"
#include "testkit/hive_builder.h"
#include "testkit/hive_check.h"
#include "testkit/registry_fixture.h"

#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <unistd.h>

#include <string>
#include <vector>

namespace {

// Reads a text value through the API; empty when it fails.
QString ReadText(HKEY root, const QString& key, const QString& name, REGSAM sam = KEY_READ) {
  HKEY h = nullptr;
  if (RegOpenKeyExW(root, W(key), 0, sam, &h) != ERROR_SUCCESS)
    return QStringLiteral("<no key>");
  DWORD type = 0, size = 0;
  QString out = QStringLiteral("<no value>");
  if (RegQueryValueExW(h, W(name), nullptr, &type, nullptr, &size) == ERROR_SUCCESS) {
    std::vector<BYTE> data(size + 2, 0);
    if (RegQueryValueExW(h, W(name), nullptr, &type, data.data(), &size) == ERROR_SUCCESS)
      out = QString::fromUtf16(reinterpret_cast<const char16_t*>(data.data()));
  }
  RegCloseKey(h);
  return out;
}

LSTATUS SetDword(HKEY root, const QString& key, const QString& name, DWORD v, REGSAM view = 0) {
  HKEY h = nullptr;
  LSTATUS st = RegCreateKeyExW(root, W(key), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS | view,
                               nullptr, &h, nullptr);
  if (st != ERROR_SUCCESS)
    return st;
  st = RegSetValueExW(h, W(name), 0, REG_DWORD, reinterpret_cast<const BYTE*>(&v), sizeof v);
  RegCloseKey(h);
  return st;
}

// A user's hive that the tree replaced by a link to a hive elsewhere is not mounted: nothing
// of the other file is read, and it stays as it was.
TEST(RegistryMapping, AHiveThatIsALinkIsNotMounted) {
  testkit::DemoMachine m({}, QStringLiteral("Sam"));
  ASSERT_TRUE(m.ok());
  const QString hive = m.userHive(QStringLiteral("Sam"));
  const QString outside = m.root() + QStringLiteral("/../outside-NTUSER.DAT");
  QFile::remove(outside);
  ASSERT_TRUE(QFile::rename(hive, outside));
  ASSERT_EQ(::symlink(QFile::encodeName(outside).constData(), QFile::encodeName(hive).constData()), 0);
  const QByteArray before = [&] {
    QFile f(outside);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
  }();
  EXPECT_EQ(ReadText(HKEY_CURRENT_USER, QStringLiteral("Volatile Environment"), QStringLiteral("USERNAME")),
            QStringLiteral("<no key>"));
  EXPECT_NE(SetDword(HKEY_CURRENT_USER, QStringLiteral("Software\\Planted"), QStringLiteral("V"), 1), ERROR_SUCCESS);
  QFile after(outside);
  ASSERT_TRUE(after.open(QIODevice::ReadOnly));
  EXPECT_EQ(after.readAll(), before);
  after.close();
  QFile::remove(hive);
  QFile::remove(outside);
}

TEST(RegistryMapping, RootsReachTheHivesWindowsMountsThere) {
  testkit::DemoMachine m({}, QStringLiteral("Sam"));
  ASSERT_TRUE(m.ok());
  const QString sam = testkit::DemoMachine::sid(QStringLiteral("Sam"));
  struct Case {
    HKEY root;
    QString key, name, expect;
    REGSAM view = KEY_WOW64_64KEY;
  };
  const Case cases[] = {
      {HKEY_LOCAL_MACHINE, QStringLiteral("SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion"), QStringLiteral("ProductName"),
       QStringLiteral("Windows 10 Pro")},
      {HKEY_LOCAL_MACHINE, QStringLiteral("software\\MICROSOFT\\windows nt\\currentversion"), QStringLiteral("productname"),
       QStringLiteral("Windows 10 Pro")},
      {HKEY_LOCAL_MACHINE, QStringLiteral("SYSTEM\\CurrentControlSet\\Control\\ComputerName\\ComputerName"),
       QStringLiteral("ComputerName"), QStringLiteral("DESKTOP-QX7DEMO")},
      {HKEY_USERS, QStringLiteral(".DEFAULT\\Control Panel\\International"), QStringLiteral("LocaleName"),
       QStringLiteral("en-US")},
      {HKEY_CURRENT_USER, QStringLiteral("Volatile Environment"), QStringLiteral("USERNAME"), QStringLiteral("Sam")},
      {HKEY_USERS, testkit::DemoMachine::sid() + QStringLiteral("\\Volatile Environment"), QStringLiteral("USERNAME"),
       QStringLiteral("Alex")},
      {HKEY_CLASSES_ROOT, QStringLiteral(".txt"), QString(), QStringLiteral("txtfile")},
      {HKEY_LOCAL_MACHINE, QStringLiteral("SOFTWARE\\Microsoft\\Windows\\CurrentVersion"), QStringLiteral("ProgramFilesDir"),
       QStringLiteral("C:\\Program Files (x86)"), 0},
      {HKEY_LOCAL_MACHINE, QStringLiteral("SOFTWARE\\NoSuchVendor"), QStringLiteral("x"), QStringLiteral("<no key>")},
      {HKEY_LOCAL_MACHINE, QStringLiteral("SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion"), QStringLiteral("Nothing"),
       QStringLiteral("<no value>")},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ReadText(c.root, c.key, c.name, KEY_READ | c.view), c.expect) << c.key.toStdString() << " " << c.name.toStdString();

  // The user's classes: HKCU\Software\Classes and HKU\<SID>_Classes are one hive.
  ASSERT_EQ(SetDword(HKEY_CURRENT_USER, QStringLiteral("Software\\Classes\\.qx"), QStringLiteral("V"), 7), ERROR_SUCCESS);
  EXPECT_EQ(win::RegHivePath(HKEY_USERS, W(sam + QStringLiteral("_Classes\\.qx")), 0),
            m.classesHive(QStringLiteral("Sam")));
  HKEY h = nullptr;
  EXPECT_EQ(RegOpenKeyExW(HKEY_CLASSES_ROOT, u".qx", 0, KEY_READ, &h), ERROR_SUCCESS);   // merged view sees it
  RegCloseKey(h);
  ASSERT_TRUE(win::RegFlushAll());
  std::uint32_t type = 0;
  QByteArray data;
  EXPECT_TRUE(testkit::ReadHiveValue(m.classesHive(QStringLiteral("Sam")), QStringLiteral(".qx"), QStringLiteral("V"), &type, &data));
}

TEST(RegistryApi, QueryReportsTypeSizeAndMoreData) {
  testkit::DemoMachine m;
  ASSERT_TRUE(testkit::PutTypeFixtures(m.software(), QStringLiteral("Fixture")));
  HKEY h = nullptr;
  ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Fixture", 0, KEY_READ | KEY_WOW64_64KEY, &h), ERROR_SUCCESS);
  DWORD type = 0, size = 0;
  ASSERT_EQ(RegQueryValueExW(h, u"szlong", nullptr, &type, nullptr, &size), ERROR_SUCCESS);
  EXPECT_EQ(type, REG_SZ);
  EXPECT_EQ(size, 12u);
  BYTE small[4] = {1, 2, 3, 4};
  DWORD cb = sizeof small;
  EXPECT_EQ(RegQueryValueExW(h, u"SzLong", nullptr, &type, small, &cb), ERROR_MORE_DATA);
  EXPECT_EQ(cb, 12u);
  EXPECT_EQ(small[0], 1);   // untouched
  BYTE big[16] = {};
  cb = sizeof big;
  EXPECT_EQ(RegQueryValueExW(h, u"SzLong", nullptr, &type, big, &cb), ERROR_SUCCESS);
  EXPECT_EQ(cb, 12u);
  EXPECT_EQ(QString::fromUtf16(reinterpret_cast<const char16_t*>(big)), QStringLiteral("12345"));
  EXPECT_EQ(RegQueryValueExW(h, u"Missing", nullptr, &type, nullptr, &size), ERROR_FILE_NOT_FOUND);
  ASSERT_EQ(RegQueryValueExW(h, u"Type99", nullptr, &type, nullptr, &size), ERROR_SUCCESS);
  EXPECT_EQ(type, 99u);
  ASSERT_EQ(RegQueryValueExW(h, u"SzEmpty", nullptr, &type, nullptr, &size), ERROR_SUCCESS);
  EXPECT_EQ(size, 0u);
  EXPECT_EQ(RegQueryValueExW(h, u"x", nullptr, &type, big, nullptr), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(RegCloseKey(h), ERROR_SUCCESS);
  EXPECT_EQ(RegCloseKey(h), ERROR_INVALID_HANDLE);
}

TEST(RegistryApi, WrittenValuesReachTheFileForHivexTools) {
  testkit::DemoMachine m;
  HKEY h = nullptr;
  DWORD disposition = 0;
  ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Velmoran\\Test", 0, nullptr, REG_OPTION_NON_VOLATILE,
                            KEY_ALL_ACCESS | KEY_WOW64_64KEY, nullptr, &h, &disposition),
            ERROR_SUCCESS);
  EXPECT_EQ(disposition, DWORD(REG_CREATED_NEW_KEY));
  struct Case {
    const char16_t* name;
    DWORD type;
    QByteArray data;
  };
  const Case cases[] = {
      {u"Text", REG_SZ, testkit::RegSz(QStringLiteral("hello"))},
      {u"Empty", REG_SZ, QByteArray()},
      {u"Odd", REG_BINARY, QByteArray("abc", 3)},
      {u"NoZero", REG_SZ, QByteArray("h\0i\0", 4)},
      {u"Type42", 42, QByteArray("\x01", 1)},
      {u"C:\\Users\\Alex\\folder", REG_DWORD, testkit::RegDword(1)},
      {u"", REG_SZ, testkit::RegSz(QStringLiteral("default"))},
  };
  for (const Case& c : cases)
    ASSERT_EQ(RegSetValueExW(h, c.name, 0, c.type, reinterpret_cast<const BYTE*>(c.data.constData()), DWORD(c.data.size())),
              ERROR_SUCCESS);
  // Data too large for one cell is refused and costs the key none of its values.
  const QByteArray huge(2'000'000, 'x');
  EXPECT_EQ(RegSetValueExW(h, u"Huge", 0, REG_BINARY, reinterpret_cast<const BYTE*>(huge.constData()), DWORD(huge.size())),
            ERROR_INVALID_PARAMETER);
  // A second write with other letter case replaces the value and keeps the stored name.
  const QByteArray again = testkit::RegSz(QStringLiteral("again"));
  ASSERT_EQ(RegSetValueExW(h, u"TEXT", 0, REG_SZ, reinterpret_cast<const BYTE*>(again.constData()), DWORD(again.size())),
            ERROR_SUCCESS);
  RegCloseKey(h);
  ASSERT_TRUE(win::RegFlushAll());
  const QString key = QStringLiteral("Velmoran\\Test");
  EXPECT_EQ(testkit::HiveValueNames(m.software(), key),
            (QStringList{QStringLiteral("Text"), QStringLiteral("Empty"), QStringLiteral("Odd"), QStringLiteral("NoZero"),
                         QStringLiteral("Type42"), QStringLiteral("C:\\Users\\Alex\\folder"), QString()}));
  for (const Case& c : cases) {
    std::uint32_t type = 0;
    QByteArray data;
    const QString name = QString::fromUtf16(c.name);
    ASSERT_TRUE(testkit::ReadHiveValue(m.software(), key, name, &type, &data)) << name.toStdString();
    EXPECT_EQ(type, c.type);
    EXPECT_EQ(data, name == QStringLiteral("Text") ? again : c.data) << name.toStdString();
  }
  int code = 0;
  EXPECT_EQ(testkit::HivexGet(m.software(), key, QStringLiteral("Text"), &code), QStringLiteral("again"));
  EXPECT_EQ(code, 0);
  EXPECT_EQ(testkit::AllHiveFaults(m.software()), QString());
}

TEST(RegistryApi, EnumerationAndKeyInfo) {
  testkit::DemoMachine m;
  HKEY h = nullptr;
  ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Velmoran\\Enum", 0, nullptr, 0, KEY_ALL_ACCESS | KEY_WOW64_64KEY,
                            nullptr, &h, nullptr),
            ERROR_SUCCESS);
  for (const char16_t* sub : {u"b", u"C", u"a", u"Longest_Name"}) {
    HKEY c = nullptr;
    ASSERT_EQ(RegCreateKeyExW(h, sub, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &c, nullptr), ERROR_SUCCESS);
    RegCloseKey(c);
  }
  for (const char16_t* name : {u"z", u"y", u"xxxxx"})
    ASSERT_EQ(RegSetValueExW(h, name, 0, REG_BINARY, reinterpret_cast<const BYTE*>("12345678"), 8), ERROR_SUCCESS);
  DWORD subKeys = 0, maxSub = 0, values = 0, maxName = 0, maxData = 0;
  FILETIME ft;
  ASSERT_EQ(RegQueryInfoKeyW(h, nullptr, nullptr, nullptr, &subKeys, &maxSub, nullptr, &values, &maxName, &maxData, nullptr, &ft),
            ERROR_SUCCESS);
  EXPECT_EQ(subKeys, 4u);
  EXPECT_EQ(maxSub, 12u);
  EXPECT_EQ(values, 3u);
  EXPECT_EQ(maxName, 5u);
  EXPECT_EQ(maxData, 8u);
  QStringList keys, vals;
  WCHAR name[64];
  for (DWORD i = 0;; ++i) {
    DWORD len = 64;
    const LSTATUS st = RegEnumKeyExW(h, i, name, &len, nullptr, nullptr, nullptr, nullptr);
    if (st == ERROR_NO_MORE_ITEMS)
      break;
    ASSERT_EQ(st, ERROR_SUCCESS);
    keys << QString::fromUtf16(name, len);
  }
  for (DWORD i = 0;; ++i) {
    DWORD len = 64, type = 0, cb = 4;
    BYTE data[4];
    const LSTATUS st = RegEnumValueW(h, i, name, &len, nullptr, &type, data, &cb);
    if (st == ERROR_NO_MORE_ITEMS)
      break;
    EXPECT_EQ(st, ERROR_MORE_DATA);
    EXPECT_EQ(cb, 8u);
    vals << QString::fromUtf16(name, len);
  }
  EXPECT_EQ(keys, (QStringList{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("C"), QStringLiteral("Longest_Name")}));
  EXPECT_EQ(vals, (QStringList{QStringLiteral("z"), QStringLiteral("y"), QStringLiteral("xxxxx")}));
  DWORD tiny = 3;
  EXPECT_EQ(RegEnumKeyExW(h, 3, name, &tiny, nullptr, nullptr, nullptr, nullptr), ERROR_MORE_DATA);
  RegCloseKey(h);
}

TEST(RegistryApi, DeleteLeafTreeAndRoots) {
  testkit::DemoMachine m;
  ASSERT_EQ(SetDword(HKEY_LOCAL_MACHINE, QStringLiteral("SOFTWARE\\Velmoran\\Tree\\Sub\\Deeper"), QStringLiteral("v"), 1,
                     KEY_WOW64_64KEY),
            ERROR_SUCCESS);
  EXPECT_EQ(RegDeleteKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Velmoran\\Tree", KEY_WOW64_64KEY, 0), ERROR_ACCESS_DENIED);
  EXPECT_EQ(RegDeleteKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Velmoran\\Nothing", KEY_WOW64_64KEY, 0), ERROR_FILE_NOT_FOUND);
  HKEY open = nullptr;
  ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Velmoran\\Tree\\Sub", 0, KEY_READ | KEY_WOW64_64KEY, &open),
            ERROR_SUCCESS);
  HKEY tree = nullptr;
  ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Velmoran", 0, KEY_ALL_ACCESS | KEY_WOW64_64KEY, &tree), ERROR_SUCCESS);
  EXPECT_EQ(RegDeleteTreeW(tree, u"Tree"), ERROR_SUCCESS);
  RegCloseKey(tree);
  DWORD n = 0;
  EXPECT_EQ(RegQueryInfoKeyW(open, nullptr, nullptr, nullptr, &n, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr),
            ERROR_KEY_DELETED);
  RegCloseKey(open);
  for (const auto& [root, key] : std::vector<std::pair<HKEY, const char16_t*>>{
           {HKEY_LOCAL_MACHINE, u"SOFTWARE"}, {HKEY_LOCAL_MACHINE, u"SYSTEM"}, {HKEY_USERS, u".DEFAULT"}})
    EXPECT_EQ(RegDeleteKeyExW(root, key, 0, 0), ERROR_ACCESS_DENIED);
  ASSERT_TRUE(win::RegFlushAll());
  EXPECT_FALSE(testkit::HiveKeyExists(m.software(), QStringLiteral("Velmoran\\Tree")));
  EXPECT_TRUE(testkit::HiveKeyExists(m.software(), QStringLiteral("Velmoran")));
  EXPECT_TRUE(testkit::HiveKeyExists(m.software(), QStringLiteral("Microsoft\\Windows NT\\CurrentVersion")));
}

TEST(RegistryWow64, RedirectionFollowsTheSystemTree) {
  struct Case {
    bool wow64;
    REGSAM view;
    const char* expectProgramFiles;
    const char* hiveKeyOfWrite;
  };
  const Case cases[] = {
      {true, 0, "C:\\Program Files (x86)", "WOW6432Node\\Velmoran"},
      {true, KEY_WOW64_32KEY, "C:\\Program Files (x86)", "WOW6432Node\\Velmoran"},
      {true, KEY_WOW64_64KEY, "C:\\Program Files", "Velmoran"},
      {false, 0, "C:\\Program Files", "Velmoran"},
  };
  for (const Case& c : cases) {
    testkit::DemoOptions o;
    o.wow64 = c.wow64;
    testkit::DemoMachine m(o);
    BOOL wow = 2;
    EXPECT_TRUE(IsWow64Process(GetCurrentProcess(), &wow));
    EXPECT_EQ(wow, c.wow64 ? TRUE : FALSE);
    EXPECT_EQ(ReadText(HKEY_LOCAL_MACHINE, QStringLiteral("SOFTWARE\\Microsoft\\Windows\\CurrentVersion"),
                       QStringLiteral("ProgramFilesDir"), KEY_READ | c.view),
              QLatin1String(c.expectProgramFiles));
    ASSERT_EQ(SetDword(HKEY_LOCAL_MACHINE, QStringLiteral("SOFTWARE\\Velmoran"), QStringLiteral("v"), 1, c.view), ERROR_SUCCESS);
    // Shared keys and explicit Wow6432Node paths are never redirected.
    ASSERT_EQ(SetDword(HKEY_LOCAL_MACHINE, QStringLiteral("SOFTWARE\\Policies\\Q"), QStringLiteral("v"), 1, c.view), ERROR_SUCCESS);
    ASSERT_EQ(SetDword(HKEY_LOCAL_MACHINE, QStringLiteral("SOFTWARE\\Wow6432Node\\Explicit"), QStringLiteral("v"), 1, c.view),
              ERROR_SUCCESS);
    ASSERT_TRUE(win::RegFlushAll());
    EXPECT_TRUE(testkit::HiveKeyExists(m.software(), QLatin1String(c.hiveKeyOfWrite))) << c.hiveKeyOfWrite;
    EXPECT_TRUE(testkit::HiveKeyExists(m.software(), QStringLiteral("Policies\\Q")));
    EXPECT_TRUE(testkit::HiveKeyExists(m.software(), QStringLiteral("Wow6432Node\\Explicit")));
    EXPECT_FALSE(testkit::HiveKeyExists(m.software(), QStringLiteral("Wow6432Node\\Wow6432Node")));
  }
}

TEST(RegistryFailures, BrokenOrMissingHivesFailWithOneDiagnosticAndStayUntouched) {
  struct Case {
    const char* what;
    QByteArray content;   // empty = the file is removed
  };
  const QByteArray hive = [] {
    testkit::DemoMachine m;
    QFile f(m.software());
    f.open(QIODevice::ReadOnly);
    return f.readAll();
  }();
  const Case cases[] = {{"missing", QByteArray()},
                        {"not a hive", QByteArray("MZ this is no hive")},
                        {"truncated", hive.left(hive.size() / 2)}};
  for (const Case& c : cases) {
    testkit::DemoMachine m;
    QFile f(m.software());
    if (c.content.isEmpty()) {
      ASSERT_TRUE(f.remove());
    } else {
      ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
      f.write(c.content);
      f.close();
    }
    win::DebugCapture capture;
    HKEY h = nullptr;
    EXPECT_NE(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Microsoft", 0, KEY_READ, &h), ERROR_SUCCESS) << c.what;
    EXPECT_NE(SetDword(HKEY_LOCAL_MACHINE, QStringLiteral("SOFTWARE\\Velmoran"), QStringLiteral("v"), 1), ERROR_SUCCESS);
    EXPECT_NE(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE", 0, KEY_READ, &h), ERROR_SUCCESS);
    EXPECT_TRUE(win::RegFlushAll());
    int diagnostics = 0;
    for (const QString& line : capture.lines())
      if (line.startsWith(QStringLiteral("***")) && line.contains(m.software()))
        ++diagnostics;
    EXPECT_EQ(diagnostics, 1) << c.what << ": " << capture.lines().join(QLatin1Char('\n')).toStdString();
    if (c.content.isEmpty()) {
      EXPECT_FALSE(QFileInfo::exists(m.software()));
    } else {
      ASSERT_TRUE(f.open(QIODevice::ReadOnly));
      EXPECT_EQ(f.readAll(), c.content);
    }
    // The other hives keep working.
    HKEY sys = nullptr;
    EXPECT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"SYSTEM\\Select", 0, KEY_READ, &sys), ERROR_SUCCESS);
    RegCloseKey(sys);
  }
}

TEST(RegistryFailures, ReadOnlyHiveRefusesWritesWithAccessDenied) {
  testkit::DemoMachine m;
  const QByteArray before = [&] {
    QFile f(m.software());
    f.open(QIODevice::ReadOnly);
    return f.readAll();
  }();
  ASSERT_TRUE(QFile::setPermissions(m.software(), QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther));
  HKEY h = nullptr;
  EXPECT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Microsoft", 0, KEY_ALL_ACCESS, &h), ERROR_ACCESS_DENIED);
  EXPECT_EQ(SetDword(HKEY_LOCAL_MACHINE, QStringLiteral("SOFTWARE\\Velmoran\\Options"), QStringLiteral("CheckRights"), 1),
            ERROR_ACCESS_DENIED);
  ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Microsoft", 0, KEY_READ, &h), ERROR_SUCCESS);
  RegCloseKey(h);
  EXPECT_EQ(SetDword(HKEY_CURRENT_USER, QStringLiteral("Software\\Q"), QStringLiteral("v"), 1), ERROR_SUCCESS);
  EXPECT_TRUE(win::RegFlushAll());
  QFile f(m.software());
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  EXPECT_EQ(f.readAll(), before);
}

}  // namespace

namespace {

QString DefaultValue(HKEY root, const QString& key, REGSAM view = 0) {
  return ReadText(root, key, QString(), KEY_READ | view);
}

LSTATUS SetDefault(HKEY root, const QString& key, const QString& text, REGSAM view = 0) {
  HKEY h = nullptr;
  LSTATUS st = RegCreateKeyExW(root, W(key), 0, nullptr, 0, KEY_ALL_ACCESS | view, nullptr, &h, nullptr);
  if (st != ERROR_SUCCESS)
    return st;
  const QByteArray data = testkit::RegSz(text);
  st = RegSetValueExW(h, u"", 0, REG_SZ, reinterpret_cast<const BYTE*>(data.constData()), DWORD(data.size()));
  RegCloseKey(h);
  return st;
}

TEST(RegistryClasses, MergedViewPrefersTheUsersClasses) {
  testkit::DemoMachine m;
  EXPECT_EQ(DefaultValue(HKEY_CLASSES_ROOT, QStringLiteral(".txt")), QStringLiteral("txtfile"));
  ASSERT_EQ(SetDefault(HKEY_CURRENT_USER, QStringLiteral("Software\\Classes\\.txt"), QStringLiteral("userfile")), ERROR_SUCCESS);
  EXPECT_EQ(DefaultValue(HKEY_CLASSES_ROOT, QStringLiteral(".TXT")), QStringLiteral("userfile"));
  // A value written through the merged view goes where the key is: the user's copy.
  ASSERT_EQ(SetDefault(HKEY_CLASSES_ROOT, QStringLiteral(".txt"), QStringLiteral("again")), ERROR_SUCCESS);
  // A new key of the root goes to the machine's classes; 32-bit COM keys to their WOW64 copy.
  ASSERT_EQ(SetDefault(HKEY_CLASSES_ROOT, QStringLiteral(".qx"), QStringLiteral("qxfile")), ERROR_SUCCESS);
  ASSERT_EQ(SetDefault(HKEY_CLASSES_ROOT, QStringLiteral("CLSID\\{0001}"), QStringLiteral("x86")), ERROR_SUCCESS);
  ASSERT_EQ(SetDefault(HKEY_CLASSES_ROOT, QStringLiteral("CLSID\\{0001}"), QStringLiteral("x64"), KEY_WOW64_64KEY), ERROR_SUCCESS);
  EXPECT_EQ(DefaultValue(HKEY_CLASSES_ROOT, QStringLiteral("CLSID\\{0001}")), QStringLiteral("x86"));
  EXPECT_EQ(DefaultValue(HKEY_CLASSES_ROOT, QStringLiteral("CLSID\\{0001}"), KEY_WOW64_64KEY), QStringLiteral("x64"));

  HKEY h = nullptr;
  ASSERT_EQ(RegOpenKeyExW(HKEY_CLASSES_ROOT, nullptr, 0, KEY_READ | KEY_WOW64_64KEY, &h), ERROR_SUCCESS);
  QStringList names;
  WCHAR name[64];
  for (DWORD i = 0;; ++i) {
    DWORD len = 64;
    if (RegEnumKeyExW(h, i, name, &len, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
      break;
    names << QString::fromUtf16(name, len);
  }
  RegCloseKey(h);
  EXPECT_EQ(names.count(QStringLiteral(".txt")), 1);   // in both hives, listed once
  EXPECT_TRUE(names.contains(QStringLiteral("Local Settings")));   // the user's only
  EXPECT_TRUE(names.contains(QStringLiteral("txtfile")));          // the machine's only

  ASSERT_TRUE(win::RegFlushAll());
  std::uint32_t type = 0;
  QByteArray data;
  ASSERT_TRUE(testkit::ReadHiveValue(m.classesHive(), QStringLiteral(".txt"), QString(), &type, &data));
  EXPECT_EQ(data, testkit::RegSz(QStringLiteral("again")));
  ASSERT_TRUE(testkit::ReadHiveValue(m.software(), QStringLiteral("Classes\\.txt"), QString(), &type, &data));
  EXPECT_EQ(data, testkit::RegSz(QStringLiteral("txtfile")));
  EXPECT_TRUE(testkit::HiveKeyExists(m.software(), QStringLiteral("Classes\\.qx")));
  EXPECT_TRUE(testkit::HiveKeyExists(m.software(), QStringLiteral("Classes\\WOW6432Node\\CLSID\\{0001}")));
  EXPECT_TRUE(testkit::HiveKeyExists(m.software(), QStringLiteral("Classes\\CLSID\\{0001}")));
}

}  // namespace

namespace {

QStringList SubKeys(HKEY h) {
  QStringList names;
  WCHAR name[300];
  for (DWORD i = 0;; ++i) {
    DWORD len = 300;
    if (RegEnumKeyExW(h, i, name, &len, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
      break;
    names << QString::fromUtf16(name, len);
  }
  return names;
}

TEST(RegistryMapping, RootsListTheMountedHivesAndHandlesOutliveAReopen) {
  testkit::DemoMachine m;
  const QString alex = testkit::DemoMachine::sid(), sam = testkit::DemoMachine::sid(QStringLiteral("Sam"));
  EXPECT_EQ(SubKeys(HKEY_LOCAL_MACHINE), (QStringList{QStringLiteral("SOFTWARE"), QStringLiteral("SYSTEM")}));
  const QStringList users = SubKeys(HKEY_USERS);
  for (const QString& k : {QStringLiteral(".DEFAULT"), alex, alex + QStringLiteral("_Classes"), sam,
                           sam + QStringLiteral("_Classes")})
    EXPECT_TRUE(users.contains(k)) << k.toStdString();
  HKEY h = nullptr;
  ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, u"Environment", 0, KEY_READ, &h), ERROR_SUCCESS);
  win::RegCloseAll();   // every hive closed and opened again on the next call
  DWORD type = 0;
  EXPECT_EQ(RegQueryValueExW(h, u"TEMP", nullptr, &type, nullptr, nullptr), ERROR_SUCCESS);
  EXPECT_EQ(type, REG_EXPAND_SZ);
  RegCloseKey(h);
  EXPECT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"\\SOFTWARE", 0, KEY_READ, &h), ERROR_BAD_PATHNAME);
  EXPECT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\\\Microsoft", 0, KEY_READ, &h), ERROR_BAD_PATHNAME);
  EXPECT_EQ(RegOpenKeyExW(reinterpret_cast<HKEY>(std::uintptr_t(0x1234)), u"x", 0, KEY_READ, &h), ERROR_INVALID_HANDLE);
  EXPECT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE", 0, KEY_READ | KEY_WOW64_32KEY | KEY_WOW64_64KEY, &h),
            ERROR_INVALID_PARAMETER);
}

}  // namespace
