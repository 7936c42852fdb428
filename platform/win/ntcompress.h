#pragma once
// ntdll's buffer decompression for the XPRESS Huffman format (compressed prefetch files).
#include "platform/win/sysinfo.h"   // STATUS_SUCCESS, STATUS_INVALID_PARAMETER
#include "platform/win/wintypes.h"

using USHORT = std::uint16_t;
using PULONG = ULONG*;
using PUCHAR = BYTE*;

constexpr USHORT COMPRESSION_FORMAT_XPRESS_HUFF = 4;
constexpr NTSTATUS STATUS_UNSUPPORTED_COMPRESSION = static_cast<NTSTATUS>(0xC000025Fu);
constexpr NTSTATUS STATUS_BAD_COMPRESSION_BUFFER = static_cast<NTSTATUS>(0xC0000242u);
constexpr NTSTATUS STATUS_NO_MEMORY = static_cast<NTSTATUS>(0xC0000017u);

NTSTATUS RtlGetCompressionWorkSpaceSize(USHORT CompressionFormatAndEngine, PULONG CompressBufferWorkSpaceSize,
                                        PULONG CompressFragmentWorkSpaceSize);
// Decodes into a buffer meant to hold the stream's decompressed size; *FinalUncompressedSize is
// the number of bytes written. A damaged stream gives STATUS_BAD_COMPRESSION_BUFFER (and sets
// the thread's last error); nothing is written past the buffer. The end-of-stream symbol is not
// honoured: a buffer larger than the stream's output may be filled past it, so callers check
// the size their format announces.
NTSTATUS RtlDecompressBufferEx(USHORT CompressionFormat, PUCHAR UncompressedBuffer, ULONG UncompressedBufferSize,
                               PUCHAR CompressedBuffer, ULONG CompressedBufferSize, PULONG FinalUncompressedSize,
                               PVOID WorkSpace);

