#pragma once
// The names the program goes by on this machine: its environment variables, its runtime and
// data folders, the extended attribute of its attribute store and its own process image name.
// The platform layer names no product: the program's build hands them down (QX_HOST_NAME and
// QX_HOST_ENV, from the project's name in the top CMakeLists.txt) to the platform's own sources
// alone, which is why only they include this header.
#if !defined(QX_HOST_NAME) || !defined(QX_HOST_ENV)
#error "QX_HOST_NAME and QX_HOST_ENV come from the program's build"
#endif

namespace win {
// A folder's name: $XDG_RUNTIME_DIR/<name>, ~/.local/share/<name>, ~/.config/<name>.
inline constexpr const char* kHostName = QX_HOST_NAME;
// The process's image name in the session's process list.
inline constexpr const char* kHostImageName = QX_HOST_NAME ".exe";
// The extended attribute that keeps the Windows attributes where the file system has none.
inline constexpr const char* kHostAttributeXattr = "user." QX_HOST_NAME ".attrib";
}  // namespace win

// An environment variable of the program: QX_HOST_ENV "_" name (<NAME>_DEBUG).
#define QX_HOST_ENV_VAR(name) QX_HOST_ENV "_" name
