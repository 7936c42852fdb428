#pragma once
// The saved log-ins engine: Chromium's saved log-ins and address profiles, Firefox's log-ins
// from logins.json and logins.db. Secrets are measured, never decrypted. Only the rows a person
// checks are deleted, each from the profile folder it was read from.
#include "browsers/nogui_WebData.h"

#include <QByteArray>
#include <QSet>
#include <QString>

#include <cstdint>
#include <vector>

enum TWebLogInKind : std::uint8_t { kind_LogIn = 0, kind_Profile = 1 };

struct TWebLogInsNodeData : TWebNodeHead {
  TWebLogInKind Kind = kind_LogIn;
  std::int64_t ID = 0;          // Chromium logins.id, logins.json "id"; 0 for the others
  QString ProfileFolder;        // the profile's FullFolder: display names can repeat
  QString SourceFile;           // "Login Data", "Web Data", "logins.json", "logins.db"
  QString URL;
  QString LoginName;            // Chromium's user name (Firefox keeps it encrypted)
  TDateTime LastUsed = 0;
  std::int64_t TimesUsed = 0;
  std::int64_t DataSize = 0;    // bytes of the stored secret data
  QString GUID;                 // lower case: address profiles, logins.db
  QString FullName, StreetAddress, Email, Phone, City, ZipCode;
};

using TWebLogInsRead = TWebRead<TWebLogInsNodeData>;

// What a logins.json holds, parsed (order and every member kept); Error says why not.
struct TFirefoxLogins {
  bool Ok = false;
  QString Error;
  QByteArray Bom;   // a UTF-8 byte-order mark the file began with, written back
};

class TWebLogIns final : public TWebDataEngine {
 public:
  explicit TWebLogIns(VTreeStore* tree, const TBrowserProfiles* profiles = nullptr);

  // The log-ins and address profiles of these users, touching no tree (any thread).
  TWebLogInsRead Read(const QStringList& UserNames) const;
  void Fill(const std::vector<TWebLogInsNodeData>& rows, std::size_t from, std::size_t to);

  // Deletes exactly these rows (the checked ones), each in the profile folder it names. Only
  // files with a checked row are opened; a missing file means nothing to delete. While Firefox
  // runs, none of its files changes.
  TWebDeleteOutcome Delete_Checked(const std::vector<TWebLogInsNodeData>& checked) const;

  // The rows of a logins.json text; false (and `error`) when it is no log-in file.
  static bool ParseLoginsJson(const QByteArray& bytes, std::vector<TWebLogInsNodeData>& rows, QString* error);
  // The text without the log-ins of these ids, every other member as it was. False (and
  // `error`) for a text that is not JSON, is truncated or holds an id twice.
  static bool RemoveLoginsJson(const QByteArray& bytes, const QSet<std::int64_t>& ids, QByteArray* out, QString* error);

  // "Full Name ; Street ; mail@x ; phone ; City ; Zip", empty parts left out.
  static QString ProfileText(const TWebLogInsNodeData& d);
  // The stored-data column: the profile text, or the user name and the measured size.
  static QString StoredDataText(const TWebLogInsNodeData& d, const QString& bytesWord);
  static int CompareRows(const TWebLogInsNodeData& a, const TWebLogInsNodeData& b, int column, const QString& bytesWord);

 protected:
  const TWebNodeHead* HeadOf(VNode node) const override;
};

// Chromium's field types of address_type_tokens that the list shows.
namespace chromium_field {
inline constexpr int NameFirst = 3, NameMiddle = 4, NameLast = 5, NameFull = 7, Email = 9, PhoneWhole = 14,
                     City = 33, Zip = 35, StreetAddress = 77;
}
