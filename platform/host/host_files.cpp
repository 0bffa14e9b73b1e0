/*
 * Does file and folder work through POSIX calls, on bare descriptors that the caller keeps and
 * closes. Opening admits regular files only: the path is opened without blocking, the open
 * descriptor itself is examined, and blocking mode is restored before it is handed over. Reads,
 * writes, deletions and renames reduce errno to a HostFileError; opening adds a cause in words.
 * Nothing is kept between calls.
 */
#include "platform/host/host_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>

namespace pc {
namespace {

// Errors not listed, a full disk among them, become Denied.
HostFileError FromErrno(int e) {
  switch (e) {
    case ENOENT: return HostFileError::NotFound;
    case ENOTDIR: return HostFileError::PathNotFound;
    case EMFILE:
    case ENFILE: return HostFileError::TooManyOpen;
    case EINTR: return HostFileError::Interrupted;
    default: return HostFileError::Denied;
  }
}

// What an entry is, when it is not a regular file.
const char* NotRegular(mode_t mode) {
  if (S_ISDIR(mode)) return "a folder, not a regular file";
  if (S_ISFIFO(mode)) return "a named pipe, not a regular file";
  if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device, not a regular file";
  if (S_ISSOCK(mode)) return "a socket, not a regular file";
  return "not a regular file";
}

std::string Cause(int e) {
  switch (e) {
    case ENOENT: return "no such file";
    case EACCES: return "permission denied";
    case ELOOP: return "a loop of symbolic links";
    default: break;
  }
  std::string s = std::strerror(e);
  // The cast matters: tolower is undefined for negative char values other than EOF.
  if (!s.empty()) s[0] = char(std::tolower(static_cast<unsigned char>(s[0])));
  return s;
}

}  // namespace

HostOpenResult HostOpenFile(const std::string& path, HostFileAccess access, bool create,
                            bool read_only) {
  int flags = access == HostFileAccess::Read    ? O_RDONLY
              : access == HostFileAccess::Write ? O_WRONLY
                                                : O_RDWR;
  if (create) flags |= O_CREAT | O_TRUNC;
  // O_NONBLOCK keeps a named pipe without a peer from hanging the open. The mode counts only for a
  // file made here: even with 0444 this descriptor can write, and the bits bear on later opens.
  const int fd = open(path.c_str(), flags | O_NONBLOCK | O_CLOEXEC, read_only ? 0444 : 0666);
  if (fd < 0) {
    const int e = errno;
    struct stat st;
    // A folder opened for writing fails before the test below could say so.
    if (e == EISDIR && stat(path.c_str(), &st) == 0) return {-1, HostFileError::Denied, NotRegular(st.st_mode)};
    return {-1, FromErrno(e), Cause(e)};
  }
  struct stat st;
  const bool stated = fstat(fd, &st) == 0;
  if (!stated || !S_ISREG(st.st_mode)) {
    // Taken before close, which may change errno.
    const int e = errno;
    close(fd);
    return {-1, HostFileError::Denied, stated ? NotRegular(st.st_mode) : Cause(e)};
  }
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  return {fd, HostFileError::None};
}

std::FILE* HostCreateForWriting(const std::string& path, bool empty, std::string* error) {
  // O_TRUNC is left out so that nothing is emptied before the file is known to be regular. With
  // empty false the old bytes stay, and writing starts over them from offset 0.
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_NONBLOCK | O_CLOEXEC, 0666);
  struct stat st;
  // ENXIO: a named pipe that no one reads.
  if ((fd < 0 && errno == ENXIO) || (fd >= 0 && (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)))) {
    if (fd >= 0) close(fd);
    *error = path + ": not a regular file";
    return nullptr;
  }
  std::FILE* f = fd < 0 ? nullptr : fdopen(fd, "wb");
  if (!f || (empty && ftruncate(fd, 0) != 0)) {
    *error = path + ": " + std::strerror(errno);
    // fclose closes fd too, so close is left for a failed fdopen.
    if (f) std::fclose(f);
    else if (fd >= 0) close(fd);
    return nullptr;
  }
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  return f;
}

// Answers the bytes read, perhaps fewer than count, 0 at the end of the file, or -1 with *error
// set; otherwise *error is left alone.
long HostReadFile(int fd, uint8_t* buffer, size_t count, HostFileError* error) {
  const ssize_t n = read(fd, buffer, count);
  if (n < 0) *error = FromErrno(errno);
  return long(n);
}

long HostWriteFile(int fd, const uint8_t* buffer, size_t count, HostFileError* error) {
  const ssize_t n = write(fd, buffer, count);
  if (n < 0) *error = FromErrno(errno);
  return long(n);
}

void HostCloseFile(int fd) { close(fd); }

bool HostSeekFile(int fd, int64_t offset, int whence, uint64_t* position) {
  // A whence other than 1 or 2 counts from the start. On failure *position keeps its value.
  const off_t r = lseek(fd, off_t(offset), whence == 2 ? SEEK_END : whence == 1 ? SEEK_CUR : SEEK_SET);
  if (r < 0) return false;
  if (position) *position = uint64_t(r);
  return true;
}

HostFileError HostDeleteFile(const std::string& path) {
  return unlink(path.c_str()) == 0 ? HostFileError::None : FromErrno(errno);
}

// An existing file at the new name is replaced.
HostFileError HostRenameFile(const std::string& from, const std::string& to) {
  return rename(from.c_str(), to.c_str()) == 0 ? HostFileError::None : FromErrno(errno);
}

bool HostExists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }

bool HostIsFolder(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool HostFolderWritable(const std::string& path) { return access(path.c_str(), W_OK) == 0; }

bool HostCanReadWrite(const std::string& path) { return access(path.c_str(), R_OK | W_OK) == 0; }

bool HostMakeFolders(const std::string& path) {
  std::error_code ec;
  // Its result is passed over, being false also for a folder that already exists; what stands at
  // path afterwards decides.
  std::filesystem::create_directories(path, ec);
  return HostIsFolder(path);
}

std::string HostFindIgnoringCase(const std::string& dir, const std::string& name) {
  DIR* d = opendir(dir.c_str());
  if (!d) return {};
  std::string found;
  while (dirent* e = readdir(d)) {
    // The first match in directory order wins, answered as the disk spells it.
    if (strcasecmp(e->d_name, name.c_str()) == 0) {
      found = e->d_name;
      break;
    }
  }
  closedir(d);
  return found;
}

std::string HostProgramFolder() {
  std::error_code ec;
  std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return {};
  return exe.parent_path().string();
}

std::string HostEnv(const char* name) {
  const char* v = std::getenv(name);
  return v ? std::string(v) : std::string();
}

std::string HostXdgFolder(const char* variable, const char* in_home) {
  const std::string xdg = HostEnv(variable);
  // A relative path counts as unset. With the variable unset, HOME=/home/u and in_home "x/y" give
  // /home/u/x/y.
  if (!xdg.empty() && xdg[0] == '/') return xdg;
  const std::string home = HostEnv("HOME");
  if (!home.empty() && home[0] == '/') return home + "/" + in_home;
  return {};
}

}  // namespace pc
