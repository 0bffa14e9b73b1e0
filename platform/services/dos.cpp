#include "platform/services/dos.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <strings.h>

namespace pc {
namespace {

constexpr int kFirstHandle = 5;   // 0..4 are the standard devices
constexpr int kHandleCount = 20;  // FILES=20

struct DosState {
  int fds[kHandleCount];
  std::vector<std::string> args;
};

DosState& D() {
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
  return D().fds[handle];
}

DosResult NewHandle(int fd) {
  for (int h = kFirstHandle; h < kHandleCount; ++h) {
    if (D().fds[h] < 0) {
      D().fds[h] = fd;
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

}  // namespace

void DosInit() {
  DosCloseAll();
  D().args.clear();
}

void DosCloseAll() {
  for (int h = kFirstHandle; h < kHandleCount; ++h) {
    if (D().fds[h] >= 0) close(D().fds[h]);
    D().fds[h] = -1;
  }
}

std::string ResolveDosName(const std::string& name) {
  // Only plain names in the current directory are matched by case; a name
  // with a path in it is taken as it stands.
  if (name.empty() || name.find('/') != std::string::npos) return name;
  if (access(name.c_str(), F_OK) == 0) return name;
  DIR* dir = opendir(".");
  if (!dir) return name;
  std::string found = name;
  while (dirent* e = readdir(dir)) {
    if (strcasecmp(e->d_name, name.c_str()) == 0) {
      found = e->d_name;
      break;
    }
  }
  closedir(dir);
  return found;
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
  int fd = open(path.c_str(), flags | O_CLOEXEC);
  if (fd < 0) return {true, ErrorFromErrno(errno)};
  return NewHandle(fd);
}

DosResult DosCreate(const std::string& name, uint16_t attributes) {
  std::string path = ResolveDosName(name);
  if (path.empty()) return {true, kDosPathNotFound};
  if (IsDirectory(path)) return {true, kDosAccessDenied};
  mode_t mode = (attributes & 1) ? 0444 : 0666;  // bit 0: read-only
  int fd = open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
  if (fd < 0) return {true, ErrorFromErrno(errno)};
  return NewHandle(fd);
}

DosResult DosRead(uint16_t handle, uint8_t* buffer, uint16_t count) {
  int fd = FdOf(handle);
  if (fd < 0) return {true, kDosInvalidHandle};
  size_t done = 0;
  while (done < count) {
    ssize_t n = read(fd, buffer + done, count - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return {true, kDosAccessDenied};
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
      if (errno == EINTR) continue;
      return {true, kDosAccessDenied};
    }
    done += size_t(n);
  }
  return {false, uint16_t(done)};
}

DosResult DosClose(uint16_t handle) {
  int fd = FdOf(handle);
  if (fd < 0) return {true, kDosInvalidHandle};
  close(fd);
  D().fds[handle] = -1;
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

void SetProgramArgs(std::vector<std::string> args) { D().args = std::move(args); }
int ParamCount() { return int(D().args.size()); }
std::string ParamStr(int i) {
  if (i < 1 || i > ParamCount()) return {};
  return D().args[size_t(i - 1)];
}

}  // namespace pc
