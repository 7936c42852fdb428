#pragma once
// Files written by hand as hex (the .hex files below tests/fixtures, laid out as its README says):
// a few bytes of a real format, each field checked against its published layout, so that the
// test builders and the parsers cannot share one misreading.
#include <QByteArray>
#include <QString>

namespace testkit {

// The bytes of the fixture file `path`; `base` and `copy` lines name fixtures of the same
// folder. Empty, with `error` set, when the file is missing or a line writes past the end.
QByteArray HexFixture(const QString& path, QString* error);

}  // namespace testkit
