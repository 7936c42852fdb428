#include "browsers/nogui_CommonWebStuff.h"

#include "frame/lib/BoundedJson.h"
#include "frame/lib/DateTime.h"
#include "frame/lib/global.h"
#include "frame/lib/nogui_MultiUser.h"
#include "frame/lib/stripeskins.h"
#include "frame/lib/tosk_REG.h"
#include "frame/lib/tosk_apptools2.h"
#include "frame/lib/tosk_disk.h"
#include "platform/sqlite/SQLiteTable3.h"
#include "platform/model/pngimagelist.h"
#include "platform/win/debugout.h"
#include "platform/win/fileapi.h"
#include "platform/win/hostfs.h"
#include "platform/win/paths.h"
#include "platform/win/unique.h"
#include "platform/win/textfile.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QLocale>
#include <QMutex>
#include <QPainter>
#include <QRandomGenerator>
#include <QStringDecoder>
#include <QTemporaryDir>
#include <QTimeZone>

#include <nlohmann/json.hpp>

#include <cmath>
#include <cstring>

#include <dirent.h>

TPngImageList* BrowserImageList = nullptr;

namespace {

// Local State and Preferences: a few MB even with many extensions; a crafted one may claim any size.
constexpr std::int64_t kProfileFileBound = std::int64_t(8) << 20;

// The whole file as text: a byte-order mark decides; without one, UTF-8 (as the browsers write
// their files), and only text that is not valid UTF-8 is read in the legacy code page. A file
// that is there but cannot be read as a small regular file (a FIFO, a link, a device, too
// large) is named in one line and gives false.
bool LoadText(const QString& path, QString* text) {
  QByteArray bytes;
  QString why;
  if (!win::ReadFileBytes(path, &bytes, &why, kProfileFileBound)) {
    win::DebugLine(QStringLiteral("***Profiles: %1 not read: %2").arg(path, why));
    return false;
  }
  if (bytes.startsWith("\xEF\xBB\xBF") || bytes.startsWith("\xFF\xFE") || bytes.startsWith("\xFE\xFF")) {
    *text = win::DecodeText(bytes);
    return true;
  }
  QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
  *text = utf8(bytes);
  if (utf8.hasError())
    *text = win::DecodeText(bytes);
  return true;
}

using Json = nlohmann::ordered_json;

// The member of an object, or null.
const Json* Member(const Json* object, const char* name) {
  if (!object || !object->is_object())
    return nullptr;
  const auto it = object->find(name);
  return it == object->end() ? nullptr : &*it;
}

QString FolderNameOf(const QString& fullFolder) {
  return fullFolder.mid(fullFolder.lastIndexOf(QLatin1Char('\\')) + 1);
}

// Text search of Preferences, not a parse: the first ,"name":" anywhere wins, then "name": "
// up to a quote followed by a comma.
QString PreferencesName(const QString& text) {
  auto usable = [](const QString& s) { return !s.isEmpty() && s != QLatin1String("\""); };
  static const QString first = QStringLiteral(",\"name\":\"");
  qsizetype at = text.indexOf(first);
  if (at >= 0) {
    at += first.size();
    const qsizetype end = text.indexOf(QLatin1Char('"'), at);
    const QString name = end < 0 ? text.mid(at) : text.mid(at, end - at);
    if (usable(name))
      return name;
  }
  static const QString second = QStringLiteral("\"name\": \"");
  at = text.indexOf(second);
  if (at >= 0) {
    at += second.size();
    const qsizetype end = text.indexOf(QStringLiteral("\","), at);
    const QString name = end < 0 ? QString() : text.mid(at, end - at);
    if (usable(name))
      return name;
  }
  return {};
}

QString DisplayNameFor(TBrowser browser, const QString& fullFolder) {
  const QString folder = FolderNameOf(fullFolder);
  if (browser == browser_FireFox) {
    const qsizetype dot = folder.indexOf(QLatin1Char('.'));
    return dot >= 0 ? folder.mid(dot + 1) : folder;
  }
  const QString preferences = fullFolder + QStringLiteral("\\Preferences");
  QString text;
  const QString name = win::FileExists(preferences) && LoadText(preferences, &text) ? PreferencesName(text) : QString();
  return name.isEmpty() ? folder : name;
}

// The tables the pages clear whole; nothing else reaches the statement.
bool IsClearableTable(const QString& table) {
  static const QStringList tables = {QStringLiteral("urls"),         QStringLiteral("visits"),
                                     QStringLiteral("moz_historyvisits"), QStringLiteral("downloads"),
                                     QStringLiteral("autofill"),     QStringLiteral("keyword_search_terms"),
                                     QStringLiteral("moz_inputhistory"), QStringLiteral("moz_annos"),
                                     QStringLiteral("autofill_edge_extended"), QStringLiteral("downloads_url_chains"),
                                     QStringLiteral("downloads_slices")};
  return tables.contains(table);
}

}  // namespace

QString BrowserExeName(TBrowser browser) {
  switch (browser) {
    case browser_FireFox: return QStringLiteral("firefox.exe");
    case browser_Opera: return QStringLiteral("opera.exe");
    case browser_Chrome: return QStringLiteral("chrome.exe");
    case browser_Edge: return QStringLiteral("MicrosoftEdge.exe");
    case browser_EdgeChrome: return QStringLiteral("msedge.exe");
    default: return {};
  }
}

// ---- profiles ---------------------------------------------------------------------------

TBrowserProfiles::TBrowserProfiles(bool ScanForAllUsersOnCreate) {
  if (ScanForAllUsersOnCreate)
    SearchForAllUsers();
}

TBrowserProfiles::~TBrowserProfiles() = default;

int TBrowserProfiles::SearchForAllUsers() {
  Profiles.clear();
  count_Profiles_FireFox = count_Profiles_Chrome = count_Profiles_EdgeChrome = 0;
  for (const QString& user : MultiUser_List)
    SearchForUser(user);
  Read_Active();
  for (const TBrowserProfile& p : std::as_const(Profiles)) {
    if (p.Browser == browser_FireFox)
      ++count_Profiles_FireFox;
    else if (p.Browser == browser_Chrome)
      ++count_Profiles_Chrome;
    else if (p.Browser == browser_EdgeChrome)
      ++count_Profiles_EdgeChrome;
  }
  return 0;
}

int TBrowserProfiles::SearchForUser(const QString& Username) {
  SearchFirefox(Username);
  const QString local = Get_AppDataLocal_forUser(Username);
  if (!local.isEmpty()) {
    SearchChromium(browser_Chrome, Username, local + QStringLiteral("Google\\Chrome\\User Data\\"));
    SearchChromium(browser_EdgeChrome, Username, local + QStringLiteral("Microsoft\\Edge\\User Data\\"));
  }
  return 0;
}

void TBrowserProfiles::SearchFirefox(const QString& Username) {
  const QString roaming = Get_AppDataRoaming_forUser(Username);
  if (roaming.isEmpty())
    return;
  const QString root = roaming + QStringLiteral("Mozilla\\FireFox\\profiles\\");
  QStringList folders;
  ListFolders(root, folders);
  for (const QString& name : std::as_const(folders)) {
    TBrowserProfile p;
    p.Browser = browser_FireFox;
    p.UserName = Username;
    p.FolderName = name;
    p.FullFolder = root + name;
    p.DisplayName = DisplayNameFor(browser_FireFox, p.FullFolder);
    Profiles << p;
  }
}

void TBrowserProfiles::SearchChromium(TBrowser browser, const QString& Username, const QString& root) {
  auto add = [&](const QString& folder, const QString& displayName) {
    TBrowserProfile p;
    p.Browser = browser;
    p.UserName = Username;
    p.FolderName = folder;
    p.FullFolder = root + folder;
    p.DisplayName = displayName.isEmpty() ? DisplayNameFor(browser, p.FullFolder) : displayName;
    Profiles << p;
  };
  bool found = false;
  const QString localState = root + QStringLiteral("Local State");
  QString text;
  if (win::FileExists(localState) && LoadText(localState, &text)) {
    QString why;
    const auto doc = ParseBoundedJson(text.toUtf8(), &why);
    if (!doc)
      win::DebugLine(QStringLiteral("***Profiles: %1 not read: %2").arg(localState, why));
    // Members in the order of the file: the browser's own order of its profiles.
    const Json* cache = Member(Member(doc ? &*doc : nullptr, "profile"), "info_cache");
    static const Json none = Json::object();
    bool refused = false;
    for (const auto& [key, value] : (cache && cache->is_object() ? cache : &none)->items()) {
      if (!value.is_object())
        continue;
      // The member's own "name"; a folder name with a point stays one name.
      const Json* nameValue = Member(&value, "name");
      const QString name = nameValue && nameValue->is_string() ? QString::fromStdString(nameValue->get<std::string>()) : QString();
      const QString folder = QString::fromStdString(key);
      // A profile is one folder directly under User Data: a member that names a way out of it
      // ("..\\..\\Sam\\...") would make another account's profile one of this account's.
      if (!win::IsPlainWindowsName(folder)) {
        refused = true;
        continue;
      }
      if (name.isEmpty() || !win::DirectoryExists(root + folder))
        continue;
      add(folder, name);
      found = true;
    }
    if (refused)
      win::DebugLine(QStringLiteral("***Profiles: %1 names a profile that is not one folder of User Data; left out").arg(localState));
  }
  if (found)
    return;
  if (win::DirectoryExists(root + QStringLiteral("Default")))
    add(QStringLiteral("Default"), {});
  for (int i = 1; i <= 49; ++i) {
    const QString folder = QStringLiteral("Profile %1").arg(i);
    if (win::DirectoryExists(root + folder))
      add(folder, {});
  }
}

void TBrowserProfiles::Read_Active() {
  const QString key = kOptionsKey + QStringLiteral("\\DisabledBrowserProfile");
  for (TBrowserProfile& p : Profiles)
    p.active = Reg_ReadInteger(HKEY_LOCAL_MACHINE, key, p.FullFolder) != 1;
}

TBrowserProfiles* BrowserProfiles() {
  static QMutex mutex;
  static TBrowserProfiles* instance = nullptr;
  QMutexLocker lock(&mutex);
  if (!instance)
    instance = new TBrowserProfiles(true);
  return instance;
}

// ---- time -------------------------------------------------------------------------------

namespace {

TDateTime LocalFromUtc(const QDateTime& utc) { return DateTimeFromQDateTime(utc.toLocalTime()); }

}  // namespace

TDateTime ChromiumTime_ToDateTime(std::int64_t value) {
  if (value == 0)
    return 0;
  if (value < 10000000000LL)
    return LocalFromUtc(QDateTime::fromSecsSinceEpoch(value, Qt::UTC));
  static const QDateTime base(QDate(1601, 1, 1), QTime(0, 0), Qt::UTC);
  return LocalFromUtc(base.addMSecs(value / 1000));
}

QString ChromiumTime_ToString(std::int64_t value) {
  if (value == 0)
    return {};
  const QDateTime local = QDateTimeFromDateTime(ChromiumTime_ToDateTime(value));
  const QLocale locale = ProgramLocale();
  QString time = locale.timeFormat(QLocale::LongFormat);
  time.remove(QLatin1Char('t')).replace(QStringLiteral("  "), QStringLiteral(" "));
  return locale.toString(local.date(), QLocale::ShortFormat) + QLatin1Char(' ') + locale.toString(local.time(), time.trimmed());
}

TDateTime FireFoxTime_ToDateTime(std::int64_t value) {
  if (value == 0)
    return 0;
  return LocalFromUtc(QDateTime::fromMSecsSinceEpoch(value / 1000, Qt::UTC));
}

// ---- icons ------------------------------------------------------------------------------

void Create_BrowserImageList() {
  if (BrowserImageList || !StripeSkinner_Instance)
    return;
  BrowserImageList = new TPngImageList(16, 16);
  const TPngImageList::TUpdate update(*BrowserImageList);
  for (int icon : {59, 115, 112, 250, 113, 72})
    StripeSkinner_Instance->AddOneToImageList(*BrowserImageList, icon, false, 1.0f);
}

void Draw_BrowserIcon(TBrowser Browser, QPainter& Canvas, const QRect& Rect, int XOffset, int YOffset) {
  int index = -1;
  switch (Browser) {
    case browser_Chrome: index = 1; break;
    case browser_FireFox: index = 2; break;
    case browser_EdgeChrome: index = 3; break;
    case browser_Opera: index = 4; break;
    case browser_Windows: index = 5; break;
    default: return;
  }
  if (!BrowserImageList || index >= BrowserImageList->Count())
    return;
  Canvas.drawImage(QPoint(Rect.left() + XOffset, Rect.top() + YOffset), BrowserImageList->Image(index));
}

// ---- files ------------------------------------------------------------------------------

bool Delete_TableRows_Vacuum(const QString& FileName, const QString& TableName) {
  if (!win::FileExists(FileName) || IsFileLocked(FileName))
    return false;
  if (!IsClearableTable(TableName)) {
    win::DebugLine(QStringLiteral("***Delete_TableRows_Vacuum: not a table to clear: ") + TableName);
    return false;
  }
  try {
    TSQLiteDatabase db(FileName);
    if (!db.TableExists(TableName))
      return true;
    const QString table = TSQLiteDatabase::QuoteIdentifier(TableName);
    db.ExecSQL(QStringLiteral("DELETE FROM ") + table);
    // Done only when the rows are gone.
    if (db.CountRows(QStringLiteral("SELECT 1 FROM ") + table + QStringLiteral(" LIMIT 1")) > 0) {
      win::DebugLine(QStringLiteral("***Delete_TableRows_Vacuum: %1: %2 still holds rows").arg(FileName, TableName));
      return false;
    }
    db.ExecSQL(QStringLiteral("VACUUM"));
    return true;
  } catch (const std::exception& e) {
    win::DebugLine(QStringLiteral("***Delete_TableRows_Vacuum: %1: %2").arg(FileName, QString::fromUtf8(e.what())));
    return false;
  }
}

bool Copy_File_IfMissing(const QString& Source, const QString& Target) {
  if (Source.isEmpty() || Target.isEmpty())
    return false;
  if (win::FileExists(Target) || !win::FileExists(Source))
    return true;
  if (CopyFileW(W(Source), W(Target), TRUE))
    return true;
  win::DebugLine(QStringLiteral("***Copy_File_IfMissing: no backup of %1").arg(Source));
  return false;
}

std::unique_ptr<TTempDatabaseCopy> TTempDatabaseCopy::Create(const QString& DBFile) {
  const QString source = win::HostPathOf(DBFile);
  if (source.isEmpty() || !QFile::exists(source))
    return nullptr;
  // The browser's share modes apply as to every other open: a file it lets no one read is not copied.
  for (const QString& side : {QString(), QStringLiteral("-wal"), QStringLiteral("-journal")}) {
    if (!side.isEmpty() && !win::FileExists(DBFile + side))
      continue;
    const win::UniqueHandle h(CreateFileW(W(DBFile + side), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                          nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!h)
      return nullptr;
  }
  // A new folder of mode 0700 in the user's temporary folder, made without following a link
  // on the way (a Temp folder that links elsewhere gets nothing); else in this machine's own.
  std::unique_ptr<TTempDatabaseCopy> copy(new TTempDatabaseCopy);
  const QString base = UserTempDir.isEmpty() ? QString() : win::HostPathOf(UserTempDir);
  const QString name = QStringLiteral("/QX_Temp-%1").arg(QRandomGenerator::system()->generate64(), 16, 16, QLatin1Char('0'));
  if (!base.isEmpty() && win::MkdirHost(base + name, 0700)) {
    copy->folder_ = base + name;
  } else {
    QTemporaryDir dir(QDir::tempPath() + QStringLiteral("/QX_Temp-XXXXXX"));
    if (!dir.isValid())
      return nullptr;
    dir.setAutoRemove(false);
    copy->folder_ = dir.path();
  }
  copy->file_ = copy->folder_ + QStringLiteral("/QX_Tempfile.db");
  // Only what the database holds, holes kept as holes, within the copy limit and the free space.
  QString why;
  if (!TSQLiteDatabase::CopyFiles(source, copy->folder_, QStringLiteral("QX_Tempfile.db"), &why)) {
    win::DebugLine(QStringLiteral("***No copy of %1: %2").arg(DBFile, why));
    return nullptr;
  }
  return copy;
}

TTempDatabaseCopy::~TTempDatabaseCopy() {
  if (folder_.isEmpty())
    return;
  // Only this folder's own entries go, none followed.
  if (DIR* d = win::OpenHostDir(folder_)) {
    QStringList names;
    while (const dirent* e = ::readdir(d))
      if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0)
        names << QFile::decodeName(e->d_name);
    ::closedir(d);
    for (const QString& n : names)
      win::UnlinkHost(folder_ + QLatin1Char('/') + n);
  }
  if (win::RmdirHost(folder_))
    win::DebugLine(QStringLiteral("temporary DBFile deleted"));
}
