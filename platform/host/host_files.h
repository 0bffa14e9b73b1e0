// The host's files under the DOS layer: descriptors of the host's file
// system, opened only when they are regular files, and the folder look-ups
// the DOS names need. Each call makes one attempt: an interrupted one says
// so, and the caller decides whether to try again.
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>

namespace pc {

enum class HostFileError : uint8_t { None, NotFound, PathNotFound, TooManyOpen, Denied, Interrupted };

enum class HostFileAccess : uint8_t { Read, Write, ReadWrite };

// Opens without waiting (a named pipe would wait for a writer forever) and
// refuses anything but a regular file: pipes and devices such as /dev/zero
// read without end. `create` makes or empties the file, read-only when
// `read_only` is set. On failure `why` says what is wrong, for messages:
// "permission denied", "a folder, not a regular file", ...
struct HostOpenResult { int fd; HostFileError error; std::string why = {}; };
HostOpenResult HostOpenFile(const std::string& path, HostFileAccess access, bool create,
                            bool read_only = false);
// A file to write made or emptied, for the recordings: only a regular file
// (a named pipe would wait for a reader for ever, a device never fills or
// fills at once), without waiting. `empty` false keeps what it holds (a
// probe). Null, with `error` set to why, when it cannot.
std::FILE* HostCreateForWriting(const std::string& path, bool empty, std::string* error);
// Bytes moved (0 at the end of a file), or -1 with `error` set.
long HostReadFile(int fd, uint8_t* buffer, size_t count, HostFileError* error);
long HostWriteFile(int fd, const uint8_t* buffer, size_t count, HostFileError* error);
void HostCloseFile(int fd);
// whence 0 start, 1 current, 2 end; the new position.
bool HostSeekFile(int fd, int64_t offset, int whence, uint64_t* position);

HostFileError HostDeleteFile(const std::string& path);
// Replaces `to` in one step when it exists.
HostFileError HostRenameFile(const std::string& from, const std::string& to);

bool HostExists(const std::string& path);
bool HostIsFolder(const std::string& path);
bool HostFolderWritable(const std::string& path);
bool HostCanReadWrite(const std::string& path);
// Makes the folder and its parents; false when it cannot.
bool HostMakeFolders(const std::string& path);
// The entry of folder `dir` whose name equals `name` without regard to case;
// empty when there is none.
std::string HostFindIgnoringCase(const std::string& dir, const std::string& name);

// The folder the running program was started from, empty when unknown.
std::string HostProgramFolder();
// An environment variable, empty when unset.
std::string HostEnv(const char* name);
// A folder of the XDG base directories: $`variable`, else $HOME/`in_home`;
// empty when neither is an absolute path.
std::string HostXdgFolder(const char* variable, const char* in_home);

}  // namespace pc
