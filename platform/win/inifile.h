#pragma once
// An INI file as the Windows profile calls read and write it: "[Section]" and "key=value"
// lines, sections and keys without regard to letter case, the first match winning, blanks
// around keys and values ignored, one pair of enclosing quotes dropped from a value.
// A write changes only the line of its key (or adds one), so comments, order, blank lines
// and the file's encoding stay as they were.
#include "platform/win/textfile.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace win {

class IniFile final {
 public:
  // Reads the file (Windows or host path); a missing file reads as empty.
  explicit IniFile(const QString& path);

  bool exists() const { return exists_; }
  bool sectionExists(const QString& section) const;
  std::optional<QString> value(const QString& section, const QString& key) const;
  QStringList keys(const QString& section) const;
  void setValue(const QString& section, const QString& key, const QString& value);
  // Writes the file back (temporary file, then rename); false when that failed.
  bool save();

  // The text as it would be saved.
  QString text() const;

 private:
  int sectionLine(const QString& section) const;   // line index of the header, -1 when none
  int sectionEnd(int header) const;                 // index of the next header or the end
  int keyLine(int header, const QString& key) const;

  QString path_;
  bool exists_ = false;
  TextEncoding encoding_ = TextEncoding::Ansi;
  QString newline_ = QStringLiteral("\r\n");
  bool finalNewline_ = true;
  QStringList lines_;
};

}  // namespace win
