#pragma once
// Small icons of a file's type as a list row shows them, by the name's extension (Windows tells a
// type by its extension too); folders get the folder icon. Looked up once per extension.
#include <QIcon>
#include <QString>

// The icon of a file named `name` (a path or a bare name), or of a folder.
const QIcon& FileTypeIcon(const QString& name, bool folder = false);
