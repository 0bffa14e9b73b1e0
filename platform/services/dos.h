// DOS: files by handle with DOS error codes, the program's arguments and its
// exit. Plain file names are found without regard to case, as on DOS, so
// "AMBER.pal" finds AMBER.PAL: in the data folder, or first in the write
// folder where the program's own files go when the data folder is read-only.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "platform/options.h"

namespace pc {

// DOS error codes.
enum : uint16_t {
  kDosFileNotFound = 2,
  kDosPathNotFound = 3,
  kDosTooManyFiles = 4,
  kDosAccessDenied = 5,
  kDosInvalidHandle = 6,
  kDosInvalidAccess = 12,
};

// Each call answers carry (false: success) and AX: the handle or the count on
// success, the error code on failure.
struct DosResult { bool carry; uint16_t ax; };

void DosInit();
void DosCloseAll();

// Function 3Dh: access 0 read, 1 write, 2 read and write.
DosResult DosOpen(const std::string& name, uint8_t access);
// Function 3Ch: create (or cut to 0) with the given attribute.
DosResult DosCreate(const std::string& name, uint16_t attributes);
// Function 3Fh / 40h.
DosResult DosRead(uint16_t handle, uint8_t* buffer, uint16_t count);
DosResult DosWrite(uint16_t handle, const uint8_t* buffer, uint16_t count);
// Function 3Eh.
DosResult DosClose(uint16_t handle);
// Function 42h from the start or end (whence 0 or 2); the new position.
bool DosSeek(uint16_t handle, int32_t offset, int whence, uint32_t* position);
// Function 41h: deletes a file.
DosResult DosDelete(const std::string& name);
// Function 56h: renames a file (into the write folder), here also over an
// existing one, in one step: there is no moment without either file.
DosResult DosRename(const std::string& from, const std::string& to);

// The data folder: --data, else the first that holds the config's
// data_marker file of the current folder, the build's data (data/ beside
// the program in its build folder) and the installed one (share/odemo beside
// the program's folder); the current folder when there is no marker. The
// write folder is the data folder when writable, else $XDG_CACHE_HOME/odemo
// (or ~/.cache/odemo), which holds only the config's cache_files. False with
// a message when --data names no folder or no folder holds the marker.
bool DosFindFolders(const MachineConfig& config, std::string* error);
const std::string& DosDataFolder();
// Why the last open or create failed ("PATH: permission denied"); empty
// when the last one worked.
const std::string& DosOpenFailure();
const std::string& DosWriteFolder();

// The host path of a plain DOS name: an existing entry of the write folder or
// the data folder matched without regard to case, else the name in the data
// folder. A name with a path in it stands as it is.
std::string ResolveDosName(const std::string& name);

// A new power-on: the first of a session, or again after a seek back (the
// files the program created since the first are then not there until it
// creates them again).
void DosNewRun(bool again);

// The program's own arguments (ParamCount / ParamStr), platform options
// already taken out.
void SetProgramArgs(std::vector<std::string> args);
int ParamCount();
std::string ParamStr(int i);  // 1-based; empty past the end

}  // namespace pc
