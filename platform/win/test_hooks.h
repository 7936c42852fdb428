#pragma once
// The setters through which tests stand in for what cannot exist here (another Windows
// session, a refusing ntdll, a failing task service); the product never calls them. Each
// empty or false value restores the real behaviour.
#include "platform/win/taskschd.h"
#include "platform/win/wtsapi.h"

#include <QDateTime>

#include <cstdint>
#include <functional>
#include <optional>

namespace win {
// A factory that replaces the task service (for failures the tree cannot show), and a clock
// for the next-run computation.
void SetTaskServiceFactoryForTests(TaskServiceFactory factory);
void SetTaskSchedulerClockForTests(std::function<QDateTime()> now);
// The sessions a test needs (nullopt: back to the system's own).
void SetSessionSnapshotForTests(std::optional<SessionSnapshot> snapshot);
// Makes RtlGetCompressionWorkSpaceSize fail while set.
void SetCompressionWorkSpaceFailureForTests(bool fail);
// Has the volume reader read every MFT entry through the NTFS library, none from its own bytes.
void SetLibraryMftReadsForTests(bool libraryOnly);
// How many MFT records the volume reader has read from their own bytes so far.
std::uint64_t OwnMftRecordReadsForTests();
}  // namespace win

namespace win::reg {
// Stops each following in-place hive commit after a step, as if the process ended there:
// 1 the log entry written, 2 the hive marked as being written, 3 half of its pages written,
// 4 all of them, before the base block closes the write. 0: commits run to the end.
void SetHiveCommitStopForTests(int step);
// False: every hive commit writes the whole file anew, the way taken when a hive cannot be
// changed in place.
void SetInPlaceHiveCommitForTests(bool enabled);
}  // namespace win::reg
