#include "platform/services/dos.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <strings.h>

#include "platform/services/console.h"

namespace pc {
namespace {

constexpr int kFirstHandle = 5;   // 0..4 are the standard devices
constexpr int kHandleCount = 20;  // FILES=20

struct DosState {
  int fds[kHandleCount];
  std::vector<std::string> args;
  std::string data_dir = ".";   // where plain names are read from
  std::string write_dir = ".";  // where they are created, and looked for first
};

DosState& Dos() {
  static DosState* state = [] {
    auto* s = new DosState();
    for (int& fd : s->fds) fd = -1;
    return s;
  }();
  return *state;
}

uint16_t ErrorFromErrno(int e) {
  switch (e) {
    case ENOENT: return kDosFileNotFound;
    case ENOTDIR: return kDosPathNotFound;
    case EMFILE:
    case ENFILE: return kDosTooManyFiles;
    default: return kDosAccessDenied;
  }
}

int FdOf(uint16_t handle) {
  if (handle < kFirstHandle || handle >= kHandleCount) return -1;
  return Dos().fds[handle];
}

DosResult NewHandle(int fd) {
  for (int h = kFirstHandle; h < kHandleCount; ++h) {
    if (Dos().fds[h] < 0) {
      Dos().fds[h] = fd;
      return {false, uint16_t(h)};
    }
  }
  close(fd);
  return {true, kDosTooManyFiles};
}

bool IsDirectory(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Opens a path as a DOS file: never waiting (a named pipe would wait for a
// writer forever), and only a regular file: pipes and devices such as
// /dev/zero read without end and are refused as DOS refuses a device.
DosResult OpenFile(const std::string& path, int flags, mode_t mode = 0) {
  int fd;
  do {
    fd = open(path.c_str(), flags | O_NONBLOCK | O_CLOEXEC, mode);
    if (fd < 0 && errno == EINTR) CheckInterrupt();
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return {true, ErrorFromErrno(errno)};
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    return {true, kDosAccessDenied};
  }
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  return NewHandle(fd);
}

}  // namespace

void DosInit() {
  DosCloseAll();
  Dos().args.clear();
}

void DosCloseAll() {
  for (int h = kFirstHandle; h < kHandleCount; ++h) {
    if (Dos().fds[h] >= 0) close(Dos().fds[h]);
    Dos().fds[h] = -1;
  }
}

namespace {

// The entry of `dir` named `name` without regard to case, as a path; empty
// when there is none.
std::string FindIn(const std::string& dir, const std::string& name) {
  std::string path = dir == "." ? name : dir + "/" + name;
  if (access(path.c_str(), F_OK) == 0) return path;
  DIR* d = opendir(dir.c_str());
  if (!d) return {};
  std::string found;
  while (dirent* e = readdir(d)) {
    if (strcasecmp(e->d_name, name.c_str()) == 0) {
      found = dir == "." ? e->d_name : dir + "/" + e->d_name;
      break;
    }
  }
  closedir(d);
  return found;
}

bool Plain(const std::string& name) { return !name.empty() && name.find('/') == std::string::npos; }

// Where a new file of that name goes: over an existing one in the write
// folder, else new there (the folder made when missing).
std::string CreatePath(const std::string& name) {
  if (!Plain(name)) return name;
  const std::string& dir = Dos().write_dir;
  std::string found = FindIn(dir, name);
  if (!found.empty()) return found;
  std::error_code ec;
  if (dir != ".") std::filesystem::create_directories(dir, ec);
  return dir == "." ? name : dir + "/" + name;
}

// The installed data: share/odemo beside the folder of the program.
std::string InstalledDataFolder() {
  std::error_code ec;
  std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return {};
  return (exe.parent_path().parent_path() / "share" / "odemo").string();
}

std::string CacheFolder() {
  const char* xdg = std::getenv("XDG_CACHE_HOME");
  if (xdg && xdg[0] == '/') return std::string(xdg) + "/odemo";
  const char* home = std::getenv("HOME");
  if (home && home[0] == '/') return std::string(home) + "/.cache/odemo";
  return {};
}

}  // namespace

bool DosFindFolders(const MachineConfig& config, std::string* error) {
  DosState& d = Dos();
  d.data_dir = d.write_dir = ".";
  if (!config.data_dir.empty()) {
    if (!IsDirectory(config.data_dir)) {
      *error = "--data: " + config.data_dir + " is not a folder";
      return false;
    }
    d.data_dir = config.data_dir;
  } else if (!config.data_marker.empty() && FindIn(".", config.data_marker).empty()) {
    std::string installed = InstalledDataFolder();
    if (!installed.empty() && !FindIn(installed, config.data_marker).empty()) d.data_dir = installed;
  }
  d.write_dir = d.data_dir;
  if (access(d.data_dir.c_str(), W_OK) != 0) {
    std::string cache = CacheFolder();
    if (!cache.empty()) d.write_dir = cache;
  }
  return true;
}

const std::string& DosDataFolder() { return Dos().data_dir; }
const std::string& DosWriteFolder() { return Dos().write_dir; }

std::string ResolveDosName(const std::string& name) {
  // Only plain names are looked for, without regard to case: first among the
  // files the program wrote, then among the data files. A name with a path
  // in it is taken as it stands.
  if (!Plain(name)) return name;
  DosState& d = Dos();
  std::string found;
  if (d.write_dir != d.data_dir) found = FindIn(d.write_dir, name);
  if (found.empty()) found = FindIn(d.data_dir, name);
  if (!found.empty()) return found;
  return d.data_dir == "." ? name : d.data_dir + "/" + name;
}

DosResult DosOpen(const std::string& name, uint8_t access_code) {
  int flags;
  switch (access_code & 7) {
    case 0: flags = O_RDONLY; break;
    case 1: flags = O_WRONLY; break;
    case 2: flags = O_RDWR; break;
    default: return {true, kDosInvalidAccess};
  }
  std::string path = ResolveDosName(name);
  if (path.empty()) return {true, kDosFileNotFound};
  if (IsDirectory(path)) return {true, kDosAccessDenied};
  return OpenFile(path, flags);
}

DosResult DosCreate(const std::string& name, uint16_t attributes) {
  std::string path = CreatePath(name);
  if (path.empty()) return {true, kDosPathNotFound};
  if (IsDirectory(path)) return {true, kDosAccessDenied};
  mode_t mode = (attributes & 1) ? 0444 : 0666;  // bit 0: read-only
  return OpenFile(path, O_RDWR | O_CREAT | O_TRUNC, mode);
}

DosResult DosRead(uint16_t handle, uint8_t* buffer, uint16_t count) {
  int fd = FdOf(handle);
  if (fd < 0) return {true, kDosInvalidHandle};
  size_t done = 0;
  while (done < count) {
    ssize_t n = read(fd, buffer + done, count - done);
    if (n < 0) {
      if (errno != EINTR) return {true, kDosAccessDenied};
      CheckInterrupt();
      continue;
    }
    if (n == 0) break;
    done += size_t(n);
  }
  return {false, uint16_t(done)};
}

DosResult DosWrite(uint16_t handle, const uint8_t* buffer, uint16_t count) {
  int fd = FdOf(handle);
  if (fd < 0) return {true, kDosInvalidHandle};
  size_t done = 0;
  while (done < count) {
    ssize_t n = write(fd, buffer + done, count - done);
    if (n < 0) {
      if (errno != EINTR) return {true, kDosAccessDenied};
      CheckInterrupt();
      continue;
    }
    done += size_t(n);
  }
  return {false, uint16_t(done)};
}

DosResult DosClose(uint16_t handle) {
  int fd = FdOf(handle);
  if (fd < 0) return {true, kDosInvalidHandle};
  close(fd);
  Dos().fds[handle] = -1;
  return {false, 0};
}

DosResult DosDelete(const std::string& name) {
  std::string path = ResolveDosName(name);
  if (path.empty() || IsDirectory(path)) return {true, kDosAccessDenied};
  if (unlink(path.c_str()) != 0) return {true, ErrorFromErrno(errno)};
  return {false, 0};
}

DosResult DosRename(const std::string& from, const std::string& to) {
  std::string source = ResolveDosName(from), target = CreatePath(to);
  if (source.empty() || target.empty() || IsDirectory(target)) return {true, kDosAccessDenied};
  if (rename(source.c_str(), target.c_str()) != 0) return {true, ErrorFromErrno(errno)};
  return {false, 0};
}

bool DosSeek(uint16_t handle, int32_t offset, int whence, uint32_t* position) {
  int fd = FdOf(handle);
  if (fd < 0) return false;
  off_t r = lseek(fd, offset, whence == 2 ? SEEK_END : whence == 1 ? SEEK_CUR : SEEK_SET);
  if (r < 0) return false;
  if (position) *position = uint32_t(r);
  return true;
}

void SetProgramArgs(std::vector<std::string> args) { Dos().args = std::move(args); }
int ParamCount() { return int(Dos().args.size()); }
std::string ParamStr(int i) {
  if (i < 1 || i > ParamCount()) return {};
  return Dos().args[size_t(i - 1)];
}

}  // namespace pc
