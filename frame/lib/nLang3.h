#pragma once
// The translation store: one language's texts keyed by section.component, the translation
// (.nlang3) and index files, the list of installed translations and the language tags.
#include "frame/lib/EConvertError.h"
#include "platform/win/textfile.h"

#include <QHash>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <optional>
#include <stdexcept>

class QObject;

// How a text file was (or is to be) encoded.
using TTextEncoding = win::TextEncoding;

struct TTextFileLines {
  QStringList lines;
  TTextEncoding encoding = TTextEncoding::Ansi;
};

// EConvertError is raised when an index width is no number (the translator mode stops;
// nothing is written).

// A list of "name=value" lines whose names are found through a hash, without regard to case.
class THashedStringList {
 public:
  void Clear();
  void SetLines(const QStringList& lines);
  const QStringList& Lines() const { return lines_; }
  int Count() const { return static_cast<int>(lines_.size()); }
  int IndexOfName(const QString& name) const;
  QString ValueFromIndex(int index) const;
  // Replaces the line of `name`, or appends "name=value".
  void SetValue(const QString& name, const QString& value);

 private:
  static QString Fold(const QString& name) { return name.toCaseFolded(); }
  void Rehash();
  QStringList lines_;
  QHash<QString, int> index_;  // folded name -> first line holding it
};

class TLang {
 public:
  std::uint32_t MissingItemsInTranslation = 0;
  std::uint32_t MissingObjects = 0;
  THashedStringList Translation;
  THashedStringList Index;

  TLang() = default;  // Create
  TLang(const TLang&) = delete;
  TLang& operator=(const TLang&) = delete;

  void Load_Translation(const QString& translationFile, const QString& indexFile);
  // Writes the index file, then the translation file, each through a temporary file beside it.
  // Returns false (and leaves the old file in place) when a file cannot be written.
  bool Save_Translation(const QString& translationFile, const QString& indexFile);

  void Set_Components(const QString& section, QObject* component, bool testing = false);
  void Get_Components(const QString& section, QObject* component, const QString& version);

  QString Get_StringW(const QString& section, const QString& component, bool testing = false);
  int GetStringWIndex(const QString& section, const QString& component) const;
  void Add_StringW(const QString& section, const QString& component, const QString& text);

  // Outputs stay untouched when the key is absent; a width that is no number raises EConvertError.
  void Read_FromIndex(const QString& section, const QString& component, bool& html, int& maxWidth,
                      QString& version) const;
  void Save_ToIndex(const QString& section, const QString& component, bool html, int maxWidth,
                    const QString& version);

 private:
  TTextEncoding indexEncoding_ = TTextEncoding::Ansi;
};

// The installed translations, parallel by index.
extern QStringList nLang_LCIDs;
extern QStringList nLang_Names;
extern QStringList nLang_Codes;

void Get_Available_nLangFiles(const QString& folder);
std::int32_t LanguageTagToLCID(const QString& tag);
QString LCIDToLanguageTag(std::int32_t lcid);
QString GetUserLanguageCode();
QString GetUserCountryCode();
QString GetLanguageDisplayName(std::int32_t lcid);

// --- Text files and folders of the translation folder ---

// Paths are product paths: host paths or "C:\..." Windows paths, "\" or "/" separated.
bool nLang_FileExists(const QString& path);
// Names of the files (not folders) in `folder` that match "*.nlang3", in the file system's order.
QStringList nLang_ListTranslationFiles(const QString& folder);

// Reads a text file with byte-order-mark detection; none when it cannot be read.
std::optional<TTextFileLines> ReadTextFileLines(const QString& path);
// Writes every line followed by CR LF (with the encoding's mark) through a temporary file.
// Lines that the ANSI code page cannot hold make an ANSI file UTF-16LE rather than lose them.
bool WriteTextFileLines(const QString& path, const TTextFileLines& content, QString* error);

// The reader the store loads files with (tests count reads); returns the previous one.
using TTextFileReader = std::function<std::optional<TTextFileLines>(const QString& path)>;
TTextFileReader SetTextFileReader(TTextFileReader reader);

// --- Translation of Qt objects ---

// The class name that the translation rules see: our classes keep theirs, Qt classes map
// to the control they stand in for (QTabBar -> TADVOFFICETABSET ...); upper case.
QString nLang_RuleClassName(const QObject* component);

// Access to the items (tabs, columns) of a tab set, tree or list control.
struct TItemTextsAdapter {
  std::function<int(const QObject*)> count;
  std::function<QString(const QObject*, int)> text;
  std::function<void(QObject*, int, const QString&)> setText;
  std::function<void(QObject*, const QString&)> setHeaderFontFamily;  // trees only; may be empty
};
// Controls of class `className` (our tab set, our tree) use this adapter for their items.
void RegisterItemTextsAdapter(const QString& className, TItemTextsAdapter adapter);
