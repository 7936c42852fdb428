#pragma once
// An LZ77+Huffman ("XPRESS Huffman") encoder for test data: blocks of 65,536 output bytes,
// each with its 256-byte table of 4-bit code lengths, bits in 16-bit little-endian words.
#include <QByteArray>

namespace testkit {

// `findMatches` false writes literals only; true adds greedy back references (lengths from 3
// into the 16-bit length form, distances up to 65,535) so every symbol form appears.
QByteArray XpressHuffmanCompress(const QByteArray& data, bool findMatches = true);

}  // namespace testkit
