// Raw file access by DOS handle. The routines report almost nothing: callers
// ask FileExists first.
#pragma once
#include <cstdint>

#include "support/text.h"

namespace support {

using Handle = uint16_t;
// What OpenRead / OpenWrite give back when DOS refused: no file is read or
// written through it, and reads and writes on it move nothing.
constexpr Handle kBadHandle = 0xFFFF;

// True when the file can be opened for reading (the name cut to 79).
bool FileExists(const Str255& name);
// Its size in bytes, or -1 when FileExists is false.
int32_t FileSizeOf(const Str255& name);
Handle OpenRead(const Str255& name);
// Opens an existing file for writing over it from its start, or creates it.
Handle OpenWrite(const Str255& name);
// count: bytes wanted in, bytes moved out. A DOS error prints
// " ****** <code> ****** " and leaves count at 0.
void ReadBlock(Handle h, uint8_t* buffer, uint16_t& count);
void WriteBlock(Handle h, const uint8_t* buffer, uint16_t& count);
void CloseHandle(Handle h);
// Deletes a file; false when there was none or DOS refused.
bool DeleteFile(const Str255& name);
// Renames a file, in place of any file of the new name; false when refused.
bool RenameFile(const Str255& from, const Str255& to);

}  // namespace support
