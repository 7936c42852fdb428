#pragma once
// The bytes of a hand-written fixture below tests/fixtures ("regf/minimal-1.3.hex"); a test
// failure names the fixture when it cannot be read.
#include "testkit/hex_fixture.h"

#include <gtest/gtest.h>

inline QByteArray HandFixture(const QString& relative) {
  QString error;
  const QByteArray bytes = testkit::HexFixture(QStringLiteral(QX_FIXTURES_DIR "/") + relative, &error);
  if (!error.isEmpty())
    ADD_FAILURE() << error.toStdString();
  return bytes;
}
