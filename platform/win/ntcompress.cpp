#include "platform/win/ntcompress.h"

#include "platform/win/kernel.h"
#include "platform/win/test_hooks.h"

#include <libfwnt.h>

#include <atomic>

namespace {
std::atomic<bool> g_failWorkSpace{false};
// libfwnt keeps its state on the stack; the work space only has to exist.
constexpr ULONG kWorkSpaceSize = 4096;
}  // namespace

namespace win {
void SetCompressionWorkSpaceFailureForTests(bool fail) { g_failWorkSpace = fail; }
}  // namespace win

NTSTATUS RtlGetCompressionWorkSpaceSize(USHORT format, PULONG bufferWorkSpace, PULONG fragmentWorkSpace) {
  if (g_failWorkSpace)
    return STATUS_NO_MEMORY;
  if ((format & 0xFF) != COMPRESSION_FORMAT_XPRESS_HUFF)
    return STATUS_UNSUPPORTED_COMPRESSION;
  if (!bufferWorkSpace || !fragmentWorkSpace)
    return STATUS_INVALID_PARAMETER;
  *bufferWorkSpace = kWorkSpaceSize;
  *fragmentWorkSpace = 0;
  return STATUS_SUCCESS;
}

NTSTATUS RtlDecompressBufferEx(USHORT format, PUCHAR out, ULONG outSize, PUCHAR in, ULONG inSize, PULONG finalSize,
                               PVOID workSpace) {
  if (finalSize)
    *finalSize = 0;
  if ((format & 0xFF) != COMPRESSION_FORMAT_XPRESS_HUFF) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return STATUS_UNSUPPORTED_COMPRESSION;
  }
  if (!out || !in || !finalSize || !workSpace) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return STATUS_INVALID_PARAMETER;
  }
  if (inSize == 0) {
    SetLastError(ERROR_INVALID_DATA);
    return STATUS_BAD_COMPRESSION_BUFFER;
  }
  std::size_t size = outSize;
  libfwnt_error_t* error = nullptr;
  const int rc = libfwnt_lzxpress_huffman_decompress(in, inSize, out, &size, &error);
  if (error)
    libfwnt_error_free(&error);
  if (rc != 1) {
    SetLastError(ERROR_INVALID_DATA);
    return STATUS_BAD_COMPRESSION_BUFFER;
  }
  *finalSize = static_cast<ULONG>(size);
  return STATUS_SUCCESS;
}
