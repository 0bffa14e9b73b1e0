#include "support/files.h"

#include "platform/services/console.h"
#include "platform/services/dos.h"

namespace support {
namespace {

// DOS takes zero-terminated names: each open copies the name here first.
Str255 g_name_buffer;

Handle HandleOf(pc::DosResult r) { return r.carry ? kBadHandle : r.ax; }

}  // namespace

bool FileExists(const Str255& name) {
  // Reading is all the demo asks of its data files, which are often
  // read-only for the user who runs it.
  pc::DosResult r = pc::DosOpen(LeftPart(name, 79), 0);
  if (r.carry) return false;
  pc::DosClose(r.ax);
  return true;
}

int32_t FileSizeOf(const Str255& name) {
  if (!FileExists(name)) return -1;
  pc::DosResult r = pc::DosOpen(LeftPart(name, 79), 0);
  if (r.carry) return -1;
  uint32_t size = 0;
  bool ok = pc::DosSeek(r.ax, 0, 2, &size);
  pc::DosClose(r.ax);
  return ok ? int32_t(size) : -1;
}

Handle OpenRead(const Str255& name) {
  g_name_buffer = name;
  return HandleOf(pc::DosOpen(g_name_buffer, 0));
}

Handle OpenWrite(const Str255& name) {
  g_name_buffer = name;
  // The full name is tested, so an existing file is written over in place.
  if (FileExists(name)) {
    pc::DosResult r = pc::DosOpen(g_name_buffer, 1);
    if (!r.carry) return r.ax;
  }
  return HandleOf(pc::DosCreate(g_name_buffer, 0x20));
}

void ReadBlock(Handle h, uint8_t* buffer, uint16_t& count) {
  pc::DosResult r = pc::DosRead(h, buffer, count);
  if (r.carry) {
    count = 0;
    pc::WriteLine(" ****** " + IntToText(r.ax) + " ****** ");
    return;
  }
  count = r.ax;
}

void WriteBlock(Handle h, const uint8_t* buffer, uint16_t& count) {
  pc::DosResult r = pc::DosWrite(h, buffer, count);
  count = r.carry ? 0 : r.ax;
}

void CloseHandle(Handle h) { pc::DosClose(h); }

bool DeleteFile(const Str255& name) { return !pc::DosDelete(name).carry; }

bool RenameFile(const Str255& from, const Str255& to) { return !pc::DosRename(from, to).carry; }

}  // namespace support
