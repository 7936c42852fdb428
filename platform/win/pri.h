#pragma once
// Package resource index files (the resources.pri of a packaged app): the string that a
// resource name stands for, as the shell resolves "@{package?ms-resource://...}" names.
#include <QByteArray>
#include <QString>

#include <optional>

namespace win {

// The string of resource `path` ("resources/AppName", "\Resources\AppName": '/' or '\'
// separated, a leading separator and case do not matter) in the bytes of a PRI file. Of the
// resource's candidates it takes one of `language` ("de-DE"), else one of its main language
// ("de"), else one without a language qualifier, else the first. std::nullopt when the file is
// damaged or not a PRI file, has no such resource, or its candidate is no string of this file
// (a path, binary data, data in another file).
std::optional<QString> PriString(const QByteArray& pri, const QString& path, const QString& language);

}  // namespace win
