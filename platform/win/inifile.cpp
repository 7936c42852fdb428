#include "platform/win/inifile.h"

namespace win {
namespace {

// The section name of a "[name]" line, or a null text.
QString HeaderName(const QString& line) {
  const QString t = line.trimmed();
  if (!t.startsWith(QLatin1Char('[')))
    return {};
  const qsizetype close = t.indexOf(QLatin1Char(']'));
  if (close < 0)
    return {};
  return t.mid(1, close - 1).trimmed();
}

bool KeyOf(const QString& line, QString* key, QString* value) {
  const qsizetype eq = line.indexOf(QLatin1Char('='));
  if (eq < 0)
    return false;
  const QString k = line.left(eq).trimmed();
  if (k.isEmpty() || k.startsWith(QLatin1Char(';')) || k.startsWith(QLatin1Char('[')))
    return false;
  *key = k;
  if (value)
    *value = line.mid(eq + 1).trimmed();
  return true;
}

bool SameName(const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) == 0; }

}  // namespace

IniFile::IniFile(const QString& path) : path_(path) {
  QString text;
  exists_ = ReadTextFile(path, &text, &encoding_);
  if (!exists_ || text.isEmpty())
    return;
  if (!text.contains(QLatin1String("\r\n")) && text.contains(QLatin1Char('\n')))
    newline_ = QStringLiteral("\n");
  finalNewline_ = text.endsWith(QLatin1Char('\n'));
  text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
  lines_ = text.split(QLatin1Char('\n'));
  if (finalNewline_)
    lines_.removeLast();
}

int IniFile::sectionLine(const QString& section) const {
  const QString wanted = section.trimmed();
  for (int i = 0; i < lines_.size(); ++i) {
    const QString name = HeaderName(lines_.at(i));
    if (!name.isNull() && SameName(name, wanted))
      return i;
  }
  return -1;
}

int IniFile::sectionEnd(int header) const {
  for (int i = header + 1; i < lines_.size(); ++i)
    if (!HeaderName(lines_.at(i)).isNull())
      return i;
  return int(lines_.size());
}

int IniFile::keyLine(int header, const QString& key) const {
  const QString wanted = key.trimmed();
  const int end = sectionEnd(header);
  for (int i = header + 1; i < end; ++i) {
    QString k;
    if (KeyOf(lines_.at(i), &k, nullptr) && SameName(k, wanted))
      return i;
  }
  return -1;
}

bool IniFile::sectionExists(const QString& section) const { return sectionLine(section) >= 0; }

std::optional<QString> IniFile::value(const QString& section, const QString& key) const {
  const int h = sectionLine(section);
  if (h < 0)
    return std::nullopt;
  const int i = keyLine(h, key);
  if (i < 0)
    return std::nullopt;
  QString k, v;
  KeyOf(lines_.at(i), &k, &v);
  if (v.size() >= 2 && (v.front() == QLatin1Char('"') || v.front() == QLatin1Char('\'')) && v.back() == v.front())
    v = v.mid(1, v.size() - 2);
  return v;
}

QStringList IniFile::keys(const QString& section) const {
  QStringList out;
  const int h = sectionLine(section);
  if (h < 0)
    return out;
  const int end = sectionEnd(h);
  for (int i = h + 1; i < end; ++i) {
    QString k;
    if (KeyOf(lines_.at(i), &k, nullptr) && !out.contains(k, Qt::CaseInsensitive))
      out.append(k);
  }
  return out;
}

void IniFile::setValue(const QString& section, const QString& key, const QString& value) {
  const QString line = key.trimmed() + QLatin1Char('=') + value;
  int h = sectionLine(section);
  if (h < 0) {
    lines_.append(QLatin1Char('[') + section.trimmed() + QLatin1Char(']'));
    lines_.append(line);
    return;
  }
  const int i = keyLine(h, key);
  if (i >= 0) {
    lines_[i] = line;
    return;
  }
  // After the section's last non-blank line.
  int at = sectionEnd(h);
  while (at - 1 > h && lines_.at(at - 1).trimmed().isEmpty())
    --at;
  lines_.insert(at, line);
}

QString IniFile::text() const {
  QString t = lines_.join(newline_);
  if (finalNewline_ && !lines_.isEmpty())
    t += newline_;
  return t;
}

bool IniFile::save() {
  if (!WriteTextFile(path_, text(), encoding_))
    return false;
  exists_ = true;
  return true;
}

}  // namespace win
