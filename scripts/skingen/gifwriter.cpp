/*
 * Encodes a list of same-sized images as one endlessly looping GIF89a file and builds the palette
 * for it. WriteAnimatedGif assembles the whole file in memory and writes it at the end: a header
 * with a 256-entry global colour table, a looping extension, then a control block, descriptor and
 * compressed data for each frame. Pixels map to the nearest palette entry through a cache shared
 * by all frames. Lzw compresses each frame's indices and packs the codes through BitWriter.
 * RampPalette supplies the palette that callers pass in.
 */
#include "gifwriter.h"

#include <QFile>
#include <QHash>

#include <array>
#include <cstdint>
#include <vector>

namespace {

// Packs variable-width codes least significant bit first, the order GIF data uses. At most 7 bits
// stay pending between calls, and flush must run once at the end to emit them.
class BitWriter {
 public:
  void put(unsigned code, int bits) {
    acc_ |= static_cast<std::uint32_t>(code) << count_;
    count_ += bits;
    while (count_ >= 8) {
      bytes.push_back(static_cast<char>(acc_ & 0xFF));
      acc_ >>= 8;
      count_ -= 8;
    }
  }
  void flush() {
    if (count_ > 0) bytes.push_back(static_cast<char>(acc_ & 0xFF));
    acc_ = 0;
    count_ = 0;
  }
  QByteArray bytes;

 private:
  std::uint32_t acc_ = 0;
  int count_ = 0;
};

// LZW with 8-bit minimum code size, as GIF decoders expect it.
QByteArray Lzw(const std::vector<std::uint8_t>& pixels) {
  constexpr int kClear = 256, kEnd = 257;
  BitWriter out;
  // tree[prefix][byte] holds the code for prefix followed by byte, or 0 when there is none yet.
  // Zero can mark an empty slot because new codes start at 258.
  std::vector<std::array<std::uint16_t, 256>> tree(4096);
  auto reset = [&] {
    for (auto& node : tree) node.fill(0);
  };
  reset();
  int codeSize = 9, maxCode = kEnd;
  out.put(kClear, codeSize);
  // -1 means there is no prefix yet, so the first pixel only starts the current string.
  int cur = -1;
  for (std::uint8_t value : pixels) {
    if (cur < 0) {
      cur = value;
      continue;
    }
    if (tree[cur][value]) {
      cur = tree[cur][value];
      continue;
    }
    // The longest known string ends here. Its code is emitted, and that string extended by this
    // pixel becomes the next code.
    out.put(cur, codeSize);
    tree[cur][value] = static_cast<std::uint16_t>(++maxCode);
    // The width grows once the newest code reaches 1 << codeSize. For example, code 512 moves
    // output from 9 to 10 bits.
    if (maxCode >= (1 << codeSize)) ++codeSize;
    // The table is full at 4095. A clear code at the current width restarts both sides at 9 bits.
    if (maxCode == 4095) {
      out.put(kClear, codeSize);
      reset();
      codeSize = 9;
      maxCode = kEnd;
    }
    cur = value;
  }
  // An empty pixel list gets only the clear and end codes.
  if (cur >= 0) out.put(cur, codeSize);
  out.put(kEnd, codeSize);
  out.flush();
  return out.bytes;
}

void Put16(QByteArray& b, int v) {
  b.append(static_cast<char>(v & 0xFF));
  b.append(static_cast<char>((v >> 8) & 0xFF));
}

int Distance(QRgb a, QRgb b) {
  const int dr = qRed(a) - qRed(b), dg = qGreen(a) - qGreen(b), db = qBlue(a) - qBlue(b);
  return dr * dr + dg * dg + db * db;
}

}  // namespace

// Index 0 is the background. Each ink gets steps blends, the last being the ink itself. For
// example, two inks give steps 127 and 1 + 254 colours, and one background entry pads the palette
// to 256.
QList<QRgb> RampPalette(QRgb background, const QList<QRgb>& inks) {
  QList<QRgb> palette{background};
  const int steps = inks.isEmpty() ? 1 : 255 / static_cast<int>(inks.size());
  for (QRgb ink : inks) {
    for (int i = 1; i <= steps; ++i) {
      // Rounded linear blend. With steps 127 and i 127, the result is b exactly.
      auto mix = [&](int a, int b) { return (a * (steps - i) + b * i + steps / 2) / steps; };
      palette.append(qRgb(mix(qRed(background), qRed(ink)), mix(qGreen(background), qGreen(ink)),
                          mix(qBlue(background), qBlue(ink))));
    }
  }
  while (palette.size() < 256) palette.append(background);
  return palette.mid(0, 256);
}

bool WriteAnimatedGif(const QString& path, const QList<QImage>& frames, const QList<QRgb>& palette,
                      int delayCs) {
  if (frames.isEmpty() || palette.isEmpty() || palette.size() > 256) return false;
  const int w = frames.first().width(), h = frames.first().height();
  QByteArray gif("GIF89a");
  Put16(gif, w);
  Put16(gif, h);
  gif.append(char(0xF7));  // global table of 256 entries
  gif.append(char(0));
  gif.append(char(0));
  for (int i = 0; i < 256; ++i) {
    // A short palette is padded with its first colour.
    const QRgb c = i < palette.size() ? palette[i] : palette.first();
    gif.append(static_cast<char>(qRed(c)));
    gif.append(static_cast<char>(qGreen(c)));
    gif.append(static_cast<char>(qBlue(c)));
  }
  // Application extension with a loop count of 0, which viewers treat as repeating without end.
  gif.append("\x21\xFF\x0BNETSCAPE2.0\x03\x01\x00\x00\x00", 19);
  // The search is a full scan with ties kept at the lowest index, so each distinct colour is
  // searched only once across all frames.
  QHash<QRgb, std::uint8_t> nearest;
  for (const QImage& source : frames) {
    const QImage frame = source.convertToFormat(QImage::Format_RGB32);
    // A frame of another size returns false before any file is written.
    if (frame.width() != w || frame.height() != h) return false;
    std::vector<std::uint8_t> pixels;
    pixels.reserve(static_cast<size_t>(w) * h);
    for (int y = 0; y < h; ++y) {
      const auto* line = reinterpret_cast<const QRgb*>(frame.constScanLine(y));
      for (int x = 0; x < w; ++x) {
        // Alpha is forced to full, so colours that differ only in alpha share one cache entry.
        const QRgb c = line[x] | 0xFF000000u;
        auto it = nearest.find(c);
        if (it == nearest.end()) {
          int best = 0;
          for (int i = 1; i < palette.size(); ++i)
            if (Distance(palette[i], c) < Distance(palette[best], c)) best = i;
          it = nearest.insert(c, static_cast<std::uint8_t>(best));
        }
        pixels.push_back(*it);
      }
    }
    gif.append("\x21\xF9\x04\x04", 4);  // graphic control: keep the frame, no transparency
    Put16(gif, delayCs);
    gif.append(char(0));
    gif.append(char(0));
    // The descriptor covers the whole canvas with no local table or interlace. The 8 that follows
    // is the LZW minimum code size that Lzw assumes.
    gif.append(char(0x2C));
    Put16(gif, 0);
    Put16(gif, 0);
    Put16(gif, w);
    Put16(gif, h);
    gif.append(char(0));
    gif.append(char(8));
    const QByteArray data = Lzw(pixels);
    // Data goes out in sub-blocks of at most 255 bytes, each led by its length. A zero-length
    // block ends the frame.
    for (qsizetype pos = 0; pos < data.size(); pos += 255) {
      const qsizetype n = std::min<qsizetype>(255, data.size() - pos);
      gif.append(static_cast<char>(n));
      gif.append(data.mid(pos, n));
    }
    gif.append(char(0));
  }
  gif.append(char(0x3B));
  QFile file(path);
  if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) return false;
  // True only if the whole buffer reached the file.
  return file.write(gif) == gif.size();
}
