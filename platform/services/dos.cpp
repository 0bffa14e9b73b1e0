#include "platform/services/dos.h"

#include <strings.h>

#include "platform/host/host_files.h"
#include "platform/services/console.h"

#include <filesystem>
#include <set>

namespace pc {
namespace {

constexpr int kFirstHandle = 5;   // 0..4 are the standard devices
constexpr int kHandleCount = 20;  // FILES=20

struct DosState {
  int fds[kHandleCount];
  std::vector<std::string> args;
  std::string data_dir = ".";   // where plain names are read from
  std::string write_dir = ".";  // where they are created, and looked for first
  std::vector<std::string> cache_files;  // the only names the cache folder may hold
  std::string open_failure;  // why the last open or create failed, "" after one that worked
};

// The files the program created (or renamed to) since the first power-on of
// this session, and those since the last. After a seek back (the machine
// starts again from power-on) the files of the first kind that the run has
// not created again are not there for it, as they were not at the start.
struct SessionFiles {
  std::set<std::string> created, created_this_run;
  bool hide = false;
};
SessionFiles& Session() {
  static SessionFiles* files = new SessionFiles();
  return *files;
}
std::string Normal(const std::string& path) { return std::filesystem::absolute(path).lexically_normal().string(); }

DosState& Dos() {
  static DosState* state = [] {
    auto* s = new DosState();
    for (int& fd : s->fds) fd = -1;
    return s;
  }();
  return *state;
}

uint16_t DosError(HostFileError e) {
  switch (e) {
    case HostFileError::NotFound: return kDosFileNotFound;
    case HostFileError::PathNotFound: return kDosPathNotFound;
    case HostFileError::TooManyOpen: return kDosTooManyFiles;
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
  HostCloseFile(fd);
  return {true, kDosTooManyFiles};
}

// Opens a path as a DOS file: only a regular file, and never waiting for
// one (see HostOpenFile); an interrupt ends the program as at any wait.
DosResult OpenFile(const std::string& path, HostFileAccess access, bool create = false,
                   bool read_only = false) {
  HostOpenResult r;
  do {
    r = HostOpenFile(path, access, create, read_only);
    if (r.error == HostFileError::Interrupted) CheckInterrupt();
  } while (r.error == HostFileError::Interrupted);
  if (r.fd < 0) {
    Dos().open_failure = path + ": " + r.why;
    return {true, DosError(r.error)};
  }
  Dos().open_failure.clear();
  return NewHandle(r.fd);
}

}  // namespace

void DosInit() {
  DosCloseAll();
  Dos().args.clear();
  Dos().open_failure.clear();
}

void DosCloseAll() {
  for (int h = kFirstHandle; h < kHandleCount; ++h) {
    if (Dos().fds[h] >= 0) HostCloseFile(Dos().fds[h]);
    Dos().fds[h] = -1;
  }
}

namespace {

// The entry of `dir` named `name` without regard to case, as a path; empty
// when there is none.
std::string FindIn(const std::string& dir, const std::string& name) {
  std::string path = dir == "." ? name : dir + "/" + name;
  if (HostExists(path)) return path;
  std::string found = HostFindIgnoringCase(dir, name);
  if (found.empty()) return {};
  return dir == "." ? found : dir + "/" + found;
}

bool Plain(const std::string& name) { return !name.empty() && name.find('/') == std::string::npos; }

// Whether a plain name is looked for and made in the write folder. Beside
// the data it holds everything; as the user's cache folder, only the
// program's own cache files, so that nothing there stands in for a data file.
bool InWriteFolder(const std::string& name) {
  const DosState& d = Dos();
  if (d.write_dir == d.data_dir) return true;
  for (const std::string& c : d.cache_files)
    if (strcasecmp(c.c_str(), name.c_str()) == 0) return true;
  return false;
}

// Where a new file of that name goes: over an existing one in its folder,
// else new there (the cache folder made when missing).
std::string CreatePath(const std::string& name) {
  if (!Plain(name)) return name;
  const std::string& dir = InWriteFolder(name) ? Dos().write_dir : Dos().data_dir;
  std::string found = FindIn(dir, name);
  if (!found.empty()) return found;
  if (dir != ".") HostMakeFolders(dir);
  return dir == "." ? name : dir + "/" + name;
}

// The installed data: share/odemo beside the folder of the program.
std::string InstalledDataFolder() {
  std::string bin = HostProgramFolder();
  if (bin.empty()) return {};
  const size_t slash = bin.find_last_of('/');
  return (slash == std::string::npos ? std::string(".") : bin.substr(0, slash)) + "/share/odemo";
}

// The build's own data, beside the program in its build folder.
std::string BuildDataFolder() {
  std::string bin = HostProgramFolder();
  return bin.empty() ? std::string() : bin + "/data";
}

std::string CacheFolder() {
  const std::string base = HostXdgFolder("XDG_CACHE_HOME", ".cache");
  return base.empty() ? base : base + "/odemo";
}

}  // namespace

bool DosFindFolders(const MachineConfig& config, std::string* error) {
  DosState& d = Dos();
  d.data_dir = std::string(".");  // a new string: assigning the literal made GCC 12 warn (-Wrestrict)
  d.cache_files = config.cache_files;
  if (!config.data_dir.empty()) {
    if (!HostIsFolder(config.data_dir)) {
      *error = "--data: " + config.data_dir + " is not a folder";
      return false;
    }
    d.data_dir = config.data_dir;
  } else if (!config.data_marker.empty()) {
    // The current folder, the build's data when this is the program in its
    // build folder, the installed data: the first that holds the marker.
    std::vector<std::string> dirs = {"."};
    if (std::string b = BuildDataFolder(); !b.empty() && HostIsFolder(b)) dirs.push_back(b);
    if (std::string i = InstalledDataFolder(); !i.empty()) dirs.push_back(i);
    std::string searched;
    for (const std::string& dir : dirs) {
      if (!FindIn(dir, config.data_marker).empty()) {
        d.data_dir = dir;
        searched.clear();
        break;
      }
      searched += (searched.empty() ? "" : ", ") + dir;
    }
    if (!searched.empty()) {
      *error = "no data files (" + config.data_marker + ") in " + searched +
               "; --data DIR names another folder";
      return false;
    }
  }
  d.write_dir = d.data_dir;
  if (!HostFolderWritable(d.data_dir)) {
    std::string cache = CacheFolder();
    if (!cache.empty()) d.write_dir = cache;
  }
  return true;
}

const std::string& DosDataFolder() { return Dos().data_dir; }
const std::string& DosOpenFailure() { return Dos().open_failure; }
const std::string& DosWriteFolder() { return Dos().write_dir; }

std::string ResolveDosName(const std::string& name) {
  // Only plain names are looked for, without regard to case: first among the
  // files the program wrote, then among the data files. A name with a path
  // in it is taken as it stands.
  if (!Plain(name)) return name;
  DosState& d = Dos();
  std::string found;
  if (d.write_dir != d.data_dir && InWriteFolder(name)) found = FindIn(d.write_dir, name);
  if (found.empty()) found = FindIn(d.data_dir, name);
  if (!found.empty()) return found;
  return d.data_dir == "." ? name : d.data_dir + "/" + name;
}

DosResult DosOpen(const std::string& name, uint8_t access_code) {
  HostFileAccess access;
  switch (access_code & 7) {
    case 0: access = HostFileAccess::Read; break;
    case 1: access = HostFileAccess::Write; break;
    case 2: access = HostFileAccess::ReadWrite; break;
    default: return {true, kDosInvalidAccess};
  }
  std::string path = ResolveDosName(name);
  if (path.empty()) return {true, kDosFileNotFound};
  const SessionFiles& f = Session();
  if (f.hide && f.created.count(Normal(path)) && !f.created_this_run.count(Normal(path)))
    return {true, kDosFileNotFound};
  return OpenFile(path, access);
}

DosResult DosCreate(const std::string& name, uint16_t attributes) {
  std::string path = CreatePath(name);
  if (path.empty()) return {true, kDosPathNotFound};
  const DosResult r = OpenFile(path, HostFileAccess::ReadWrite, true, attributes & 1);  // bit 0: read-only
  if (!r.carry) {
    Session().created.insert(Normal(path));
    Session().created_this_run.insert(Normal(path));
  }
  return r;
}

void DosNewRun(bool again) {
  SessionFiles& f = Session();
  if (!again) f.created.clear();
  f.created_this_run.clear();
  f.hide = again;
}

namespace {

// Moves up to `count` bytes with `move` (the host's read or write), again
// after an interrupt that does not end the program, until all are moved or
// the host moves none (the end of a file, a full disk).
template <typename Move>
DosResult Transfer(uint16_t handle, uint16_t count, Move move) {
  int fd = FdOf(handle);
  if (fd < 0) return {true, kDosInvalidHandle};
  size_t done = 0;
  while (done < count) {
    HostFileError error = HostFileError::None;
    long n = move(fd, done, &error);
    if (n < 0) {
      if (error != HostFileError::Interrupted) return {true, kDosAccessDenied};
      CheckInterrupt();
      continue;
    }
    if (n == 0) break;
    done += size_t(n);
  }
  return {false, uint16_t(done)};
}

}  // namespace

DosResult DosRead(uint16_t handle, uint8_t* buffer, uint16_t count) {
  return Transfer(handle, count, [&](int fd, size_t done, HostFileError* error) {
    return HostReadFile(fd, buffer + done, count - done, error);
  });
}

DosResult DosWrite(uint16_t handle, const uint8_t* buffer, uint16_t count) {
  return Transfer(handle, count, [&](int fd, size_t done, HostFileError* error) {
    return HostWriteFile(fd, buffer + done, count - done, error);
  });
}

DosResult DosClose(uint16_t handle) {
  int fd = FdOf(handle);
  if (fd < 0) return {true, kDosInvalidHandle};
  HostCloseFile(fd);
  Dos().fds[handle] = -1;
  return {false, 0};
}

DosResult DosDelete(const std::string& name) {
  std::string path = ResolveDosName(name);
  if (path.empty() || HostIsFolder(path)) return {true, kDosAccessDenied};
  if (HostFileError e = HostDeleteFile(path); e != HostFileError::None) return {true, DosError(e)};
  return {false, 0};
}

DosResult DosRename(const std::string& from, const std::string& to) {
  std::string source = ResolveDosName(from), target = CreatePath(to);
  if (source.empty() || target.empty() || HostIsFolder(target)) return {true, kDosAccessDenied};
  if (HostFileError e = HostRenameFile(source, target); e != HostFileError::None)
    return {true, DosError(e)};
  Session().created.insert(Normal(target));
  Session().created_this_run.insert(Normal(target));
  return {false, 0};
}

bool DosSeek(uint16_t handle, int32_t offset, int whence, uint32_t* position) {
  int fd = FdOf(handle);
  if (fd < 0) return false;
  uint64_t r = 0;
  if (!HostSeekFile(fd, offset, whence, &r)) return false;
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
