// The device-install times of a setupapi.dev.log text as the USB page reads them; the first two
// bytes are the time zone's bias in minutes.
#include <QFile>
#include "tests/fuzz/fuzz_webdb.h"
#include "windows/nogui_USB.h"

#include <QByteArray>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

// Seeds: the demo system's log at two biases.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  const QString out = fuzzweb::SeedFolder();
  if (out.isEmpty())
    return 0;
  QFile f(fuzzweb::DemoSystem() + QStringLiteral("/Windows/INF/setupapi.dev.log"));
  if (!f.open(QIODevice::ReadOnly))
    std::abort();
  const QByteArray log = f.readAll();
  fuzzweb::WriteSeed(out, QStringLiteral("demo-utc"), QByteArray(2, '\0') + log);
  fuzzweb::WriteSeed(out, QStringLiteral("demo-west"), QByteArray("\x2c\x01", 2) + log);   // UTC = local + 300 min
  std::exit(0);
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2 || size > (std::size_t(1) << 20))
    return 0;
  const int bias = std::int16_t(data[0] | data[1] << 8) % (24 * 60);
  const QByteArray text(reinterpret_cast<const char*>(data + 2), qsizetype(size - 2));
  const TSetupApiTimes times = ParseSetupApiLog(text, bias);
  for (const auto& [id, time] : times.Installs) {
    // Each device once, with its first install.
    if (id.isEmpty() || !time.isValid() || times.Of(id) != time)
      std::abort();
  }
  return 0;
}
