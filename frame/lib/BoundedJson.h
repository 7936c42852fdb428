#pragma once
// JSON that comes from the examined tree (browser files, values in its databases), parsed with
// a depth bound and in time linear in its size: members keep the order of the file.
#include <QByteArray>
#include <QString>

#include <nlohmann/json.hpp>

#include <optional>

// How deep arrays and objects may nest. The browsers write far less (Chromium's own reader
// stops at 200 as well); a crafted file may nest without end.
constexpr int kJsonMaxDepth = 200;

// The document, or nothing with `failure` saying why in a few words (never quoting the text).
// A name given twice in one object keeps its first place and its last value. A UTF-8
// byte-order mark at the start is passed over.
std::optional<nlohmann::ordered_json> ParseBoundedJson(const QByteArray& bytes, QString* failure = nullptr);
