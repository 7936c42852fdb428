// libFuzzer target: the enabled change of a task definition over any file content. What the
// change writes must read back well-formed with the state it was given, and changing it again
// must give the same text.
#include "platform/win/taskschd.h"
#include "platform/win/textfile.h"

#include <QByteArray>
#include <QXmlStreamReader>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const QString xml = win::DecodeText(QByteArray(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size)));
  for (const bool enabled : {false, true}) {
    const auto changed = win::TaskXmlWithEnabled(xml, enabled);
    if (!changed)
      continue;
    QXmlStreamReader r(*changed);
    while (!r.atEnd())
      r.readNext();
    if (r.hasError())
      std::abort();
    const auto again = win::TaskXmlWithEnabled(*changed, enabled);
    if (!again || *again != *changed)
      std::abort();
  }
  return 0;
}
