#pragma once
// The volume reader: the function table the undelete library exports, with its records.
// A drive whose machine settings name a raw NTFS image or device is read from that image
// (every MFT entry, the deleted ones included, with names, times, streams and data runs);
// any other drive is a plain walk of its folder, which knows no deleted files, and with scan
// bit 0x01 lists each file's user extended attributes ("user.<name>", as an ntfs-3g mount
// keeps NTFS named streams) as its named streams.
//
// Records stay valid until FreeSnapshot. Names come from the disk: callers must check them
// before they build paths from them.
#include "platform/win/wintypes.h"

#include <QByteArray>
#include <QString>

#include <functional>

struct TDIR_ITEM;

struct TFILE_NAME {
  QString Name;
  QString DOSName;
  ULONGLONG ParentRecord = 0;  // MFT reference (sequence in the top 16 bits)
  TFILE_NAME* Next = nullptr;
};

struct TDATA_STREAM {
  QString Name;             // empty = the unnamed stream
  QByteArray RawName;       // a folder walk's stream: the attribute's name bytes after "user." (Name may not hold them exactly)
  bool NameUnreadable = false;
  const BYTE* ResidentData = nullptr;  // not used by this reader: every stream reads through a stream reader
  void* Ptrs = nullptr;     // the reader's own handle of the stream
  ULONGLONG Size = 0;
  ULONGLONG ValidSize = 0;
  TDATA_STREAM* Next = nullptr;
};

constexpr DWORD FILE_RECORD_FLAG_DELETED = 0x80000000u;
constexpr DWORD FILE_RECORD_FLAG_LOST = 0x4;       // its folder is gone (the record sits below the root)
constexpr DWORD FILE_RECORD_FLAG_CONDITION = 0x3;  // bit 0: clusters now used by a live file
constexpr DWORD FILE_ATTRIBUTE_ENCRYPTED_RECORD = 0x4000;

struct TFILE_RECORD {
  BOOL IsDir = FALSE;
  DWORD Attr = 0;
  DWORD Flags = 0;
  TFILE_NAME* FileNames = nullptr;
  FILETIME TimeCreation;
  FILETIME TimeLastAccess;
  FILETIME TimeLastWrite;
  TDATA_STREAM* Streams = nullptr;
  TDIR_ITEM* DirItems = nullptr;
  DWORD NumDirItems = 0;
  // Which file the record is: on an image its MFT reference (sequence in the top 16 bits), on a
  // folder walk the inode, with the device; a later change checks that a path still names it.
  ULONGLONG FileReference = 0;
  ULONGLONG Device = 0;
};

struct TDIR_ITEM {
  TFILE_NAME* FileName = nullptr;
  TFILE_RECORD* aRecord = nullptr;
};

using HUVOLUME = void*;
using HUSNAPSHOT = void*;
using HUSTREAMREADER = void*;
using HUIMPORTCONTEXT = void*;

// Scan progress: command 0 asks the caller to pump (true = stop the scan), 2 reports 0..1000.
using TUpdateProgressCallback = BOOL (*)(DWORD command, DWORD progress, void* context);
// Import progress: bytes handed out since the last call; true = stop.
using TImportProgressCallback = BOOL (*)(ULONGLONG delta, void* context);

// Bit 0x20: deleted files only; live files count for the condition of deleted ones but get no
// record (live folders do, so that deleted files keep their paths).
constexpr DWORD UNDELETE_SCAN_DELETED_ONLY = 0x20;
constexpr DWORD UNDELETE_SCAN_UNDELETER = 0x22;
// Bit 0x01: named streams of live files (folder walks too); 0x01 alone: only live files that
// have named streams get a record (and every folder, so that they keep their paths).
constexpr DWORD UNDELETE_SCAN_STREAMS = 0x01;
constexpr DWORD UNDELETE_SCAN_GLOBAL = 0x0D;

struct TUNDELETE_EXPORT_TABLE {
  LPWSTR (*ListVolumes)();                      // "C:\\\0D:\\\0\0"
  void (*FreeVolumeList)(LPWSTR list);
  HUVOLUME (*NewVolume)();
  BOOL (*OpenVolume)(HUVOLUME volume, LPCWSTR root);
  DWORD (*GetVolumeClusterSize)(HUVOLUME volume);
  void (*CloseVolume)(HUVOLUME volume);
  void (*FreeVolume)(HUVOLUME volume);
  HANDLE (*GetDriveIcon)(LPCWSTR root);
  BOOL (*GetVolumeName)(HUVOLUME volume, LPWSTR buffer, DWORD size);
  HUSNAPSHOT (*NewSnapshot)(HUVOLUME volume);
  BOOL (*UpdateSnapshot)(HUSNAPSHOT snapshot, DWORD flags, TFILE_RECORD** root, TUpdateProgressCallback callback,
                         void* context, void* reserved);
  void (*FreeSnapshot)(HUSNAPSHOT snapshot);
  HUSTREAMREADER (*NewStreamReader)(HUVOLUME volume, TDATA_STREAM* stream);
  // Reads the next `clusters` whole clusters (the last one padded with zeros).
  BOOL (*ReadStreamClusters)(HUSTREAMREADER reader, void* buffer, DWORD clusters);
  void (*FreeStreamReader)(HUSTREAMREADER reader);
  HUIMPORTCONTEXT (*NewImportContext)(HUVOLUME volume, TDATA_STREAM* firstStream, void* buffer, DWORD bufferSize,
                                      TImportProgressCallback callback, void* context);
  // The raw-import read callback: fills `data` with up to *length bytes, *length = 0 at the end.
  DWORD (*EncryptedFileImportCallback)(BYTE* data, void* context, ULONG* length);
  void (*FreeImportContext)(HUIMPORTCONTEXT context);
  ULONGLONG (*GetFirstCluster)(TDATA_STREAM* stream);
  DWORD (*GetError)();
  DWORD (*GetSysError)();
  void (*FreeClusterMap)(void* map);
  BOOL (*ReadVolumeClusters)(HUVOLUME volume, ULONGLONG firstCluster, DWORD clusters, void* buffer);
};

// The library's one export.
const TUNDELETE_EXPORT_TABLE* UndeleteDLLEntryW();

// Loading the library as its users do: it can be missing or lack its entry.
enum class TUndeleteLoad { Loaded, NotLoadable, EntryMissing };
struct TUndeleteLibrary {
  TUndeleteLoad State = TUndeleteLoad::Loaded;
  const TUNDELETE_EXPORT_TABLE* Table = nullptr;
};
TUndeleteLibrary LoadUndeleteLibrary();
// Replaces the loader (tests); an empty function restores the built-in reader.
void SetUndeleteLibraryLoader(std::function<TUndeleteLibrary()> loader);
