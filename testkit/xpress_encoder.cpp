#include "testkit/xpress_encoder.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <queue>
#include <vector>

namespace testkit {
namespace {

constexpr int kSymbols = 512;
constexpr int kMaxCodeLength = 15;
constexpr qsizetype kBlock = 65536;
constexpr std::uint32_t kMaxDistance = 65535;
constexpr std::uint32_t kMaxMatch = 60000;
constexpr int kChainProbes = 32;

struct Token {
  std::uint16_t symbol;
  std::uint32_t length;    // matches only
  std::uint32_t distance;  // matches only
};

int HighBit(std::uint32_t v) {
  int b = 0;
  while (v >>= 1)
    ++b;
  return b;
}

// Huffman code lengths limited to 15 bits: frequencies are flattened until the tree fits.
std::array<int, kSymbols> CodeLengths(std::array<std::uint64_t, kSymbols> freq) {
  std::array<int, kSymbols> lengths{};
  for (;;) {
    struct Node {
      std::uint64_t weight;
      int left, right;
    };
    std::vector<Node> nodes;
    using Item = std::pair<std::uint64_t, int>;
    std::priority_queue<Item, std::vector<Item>, std::greater<>> queue;
    for (int s = 0; s < kSymbols; ++s)
      if (freq[std::size_t(s)]) {
        nodes.push_back({freq[std::size_t(s)], -1, s});
        queue.push({freq[std::size_t(s)], int(nodes.size()) - 1});
      }
    while (queue.size() > 1) {
      const Item a = queue.top();
      queue.pop();
      const Item b = queue.top();
      queue.pop();
      nodes.push_back({a.first + b.first, a.second, b.second});
      queue.push({a.first + b.first, int(nodes.size()) - 1});
    }
    lengths.fill(0);
    int deepest = 0;
    std::vector<std::pair<int, int>> stack{{queue.top().second, 0}};
    while (!stack.empty()) {
      const auto [n, depth] = stack.back();
      stack.pop_back();
      if (nodes[std::size_t(n)].left < 0) {
        lengths[std::size_t(nodes[std::size_t(n)].right)] = depth;
        deepest = std::max(deepest, depth);
      } else {
        stack.push_back({nodes[std::size_t(n)].left, depth + 1});
        stack.push_back({nodes[std::size_t(n)].right, depth + 1});
      }
    }
    if (deepest <= kMaxCodeLength)
      return lengths;
    for (auto& f : freq)
      if (f)
        f = (f + 1) / 2;
  }
}

// Canonical codes: by length, then by symbol.
std::array<std::uint16_t, kSymbols> CanonicalCodes(const std::array<int, kSymbols>& lengths) {
  std::array<std::uint16_t, kSymbols> codes{};
  std::uint32_t code = 0;
  for (int len = 1; len <= kMaxCodeLength; ++len) {
    for (int s = 0; s < kSymbols; ++s)
      if (lengths[std::size_t(s)] == len)
        codes[std::size_t(s)] = static_cast<std::uint16_t>(code++);
    code <<= 1;
  }
  return codes;
}

// Bits go into 16-bit words whose places are reserved two ahead; extra length bytes go to the
// end of the output as the decoder reads them between words.
class BitWriter {
 public:
  explicit BitWriter(QByteArray& out) : out_(out) {
    slot1_ = Reserve();
    slot2_ = Reserve();
  }
  void Bits(std::uint32_t value, int count) {
    if (count == 0)
      return;
    acc_ = (acc_ << count) | (value & ((1u << count) - 1));
    pending_ += count;
    if (pending_ > 16) {
      Store(slot1_, static_cast<std::uint16_t>(acc_ >> (pending_ - 16)));
      pending_ -= 16;
      acc_ &= (1u << pending_) - 1;
      slot1_ = slot2_;
      slot2_ = Reserve();
    }
  }
  void Byte(std::uint8_t b) { out_.append(char(b)); }
  void Word(std::uint16_t w) {
    out_.append(char(w & 0xFF));
    out_.append(char(w >> 8));
  }
  void Finish() {
    if (pending_ > 0)
      Store(slot1_, static_cast<std::uint16_t>(acc_ << (16 - pending_)));
  }

 private:
  qsizetype Reserve() {
    out_.append(2, '\0');
    return out_.size() - 2;
  }
  void Store(qsizetype at, std::uint16_t w) {
    out_[at] = char(w & 0xFF);
    out_[at + 1] = char(w >> 8);
  }
  QByteArray& out_;
  qsizetype slot1_ = 0, slot2_ = 0;
  std::uint32_t acc_ = 0;
  int pending_ = 0;
};

}  // namespace

QByteArray XpressHuffmanCompress(const QByteArray& data, bool findMatches) {
  const auto* in = reinterpret_cast<const std::uint8_t*>(data.constData());
  const qsizetype n = data.size();
  std::vector<std::int32_t> head(1 << 16, -1);
  std::vector<std::int32_t> prev(std::size_t(std::max<qsizetype>(n, 1)), -1);
  auto hash = [&](qsizetype p) { return ((in[p] << 8) ^ (in[p + 1] << 4) ^ in[p + 2]) & 0xFFFF; };
  auto insert = [&](qsizetype p) {
    if (p + 3 <= n) {
      const int h = hash(p);
      prev[std::size_t(p)] = head[std::size_t(h)];
      head[std::size_t(h)] = std::int32_t(p);
    }
  };

  QByteArray out;
  qsizetype blockStart = 0;
  do {
    const qsizetype blockEnd = std::min(blockStart + kBlock, n);
    const bool last = blockEnd == n;
    std::vector<Token> tokens;
    std::array<std::uint64_t, kSymbols> freq{};
    qsizetype pos = blockStart;
    while (pos < blockEnd) {
      std::uint32_t bestLen = 0, bestDist = 0;
      if (findMatches && pos + 3 <= blockEnd) {
        int probes = kChainProbes;
        for (std::int32_t c = head[std::size_t(hash(pos))]; c >= 0 && probes-- > 0; c = prev[std::size_t(c)]) {
          const std::uint32_t dist = std::uint32_t(pos - c);
          if (dist > kMaxDistance)
            break;
          std::uint32_t len = 0;
          const std::uint32_t limit = std::uint32_t(std::min<qsizetype>(blockEnd - pos, kMaxMatch));
          while (len < limit && in[c + len] == in[pos + len])
            ++len;
          if (len > bestLen) {
            bestLen = len;
            bestDist = dist;
          }
        }
      }
      if (bestLen >= 3) {
        const int sym = 256 + int(std::min<std::uint32_t>(bestLen - 3, 15)) + 16 * HighBit(bestDist);
        tokens.push_back({std::uint16_t(sym), bestLen, bestDist});
        ++freq[std::size_t(sym)];
        for (std::uint32_t i = 0; i < bestLen; ++i)
          insert(pos + i);
        pos += bestLen;
      } else {
        tokens.push_back({in[pos], 0, 0});
        ++freq[in[pos]];
        insert(pos);
        ++pos;
      }
    }
    ++freq[256];  // the end-of-stream symbol closes the last block
    if (std::count_if(freq.begin(), freq.end(), [](std::uint64_t f) { return f != 0; }) < 2)
      ++freq[0];
    const auto lengths = CodeLengths(freq);
    const auto codes = CanonicalCodes(lengths);
    for (int i = 0; i < kSymbols; i += 2)
      out.append(char(lengths[std::size_t(i)] | (lengths[std::size_t(i + 1)] << 4)));
    BitWriter bits(out);
    for (const Token& t : tokens) {
      bits.Bits(codes[t.symbol], lengths[t.symbol]);
      if (t.symbol < 256)
        continue;
      if (t.length - 3 >= 15) {
        const std::uint32_t rest = t.length - 3 - 15;
        if (rest < 255) {
          bits.Byte(std::uint8_t(rest));
        } else {
          bits.Byte(255);
          bits.Word(std::uint16_t(t.length - 3));
        }
      }
      const int offsetBits = HighBit(t.distance);
      bits.Bits(t.distance - (1u << offsetBits), offsetBits);
    }
    if (last)
      bits.Bits(codes[256], lengths[256]);
    bits.Finish();
    blockStart = blockEnd;
  } while (blockStart < n);
  return out;
}

}  // namespace testkit
