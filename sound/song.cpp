/*
 * Builds, loads and frees songs, each a heap record whose tracks and samples are separate heap
 * blocks reached through real-mode addresses in its slots. LoadSong checks the file's header, has
 * NewSong replace the caller's song with an empty one, then hangs the sample blocks on it and lays
 * the track blocks over the default tracks. Disposal runs with the mixer tick held off and
 * detaches the sequencer and the voices before memory goes back to the heap. Failures end in
 * SoundError, which does not return, so callers have no error result to test.
 */
#include "sound/song.h"

#include <algorithm>
#include <cstring>

#include "platform/services/bios.h"
#include "platform/services/console.h"
#include "platform/services/runtime.h"
#include "sound/mixer.h"
#include "sound/sequencer.h"
#include "sound/tick_hold.h"
#include "support/files.h"
#include "support/real6.h"

namespace sound {

support::Str255 SongFileName;
Sample* NullSample = nullptr;

namespace {

using support::IntToText;
using support::Str255;

// The head of the song file being loaded.
uint8_t g_header[kSongHeaderBytes];

namespace file = song_file;

// The notice of a new song's description: 46 characters.
constexpr char kNewSongNotice[] = "A new Wavekeeper song: no notes and no samples";
static_assert(sizeof(kNewSongNotice) - 1 == 46);

// One event that starts no note and keeps instrument and volume, so the track is valid but changes
// nothing. All 3600 events are filled, not just the first, because a short track block from a file
// replaces only the front of the record.
void DefaultTrack(Track* t) {
  t->Position = 0;
  t->Length = 1;
  t->LoopTrack = 0;
  t->Instrument = 1;
  t->Volume = 24;
  std::memset(t->Reserved, 0, sizeof t->Reserved);
  for (TrackEvent& e : t->Events) e = TrackEvent{kNoNewNote, kKeepInstrument, 255};
}


// Closes the handle first, since SoundError never comes back to the caller.
[[noreturn]] void FileFault(support::Handle h, const Str255& name, const Str255& what) {
  support::CloseHandle(h);
  SoundError(name + ": " + what, kFileError);
}

// Reads exactly `count` bytes or stops with a file error.
void ReadAll(support::Handle h, const Str255& name, uint8_t* buffer, uint16_t count,
             const Str255& where) {
  // ReadBlock replaces got with the bytes really read, 0 on a DOS error, so one comparison catches
  // both a short file and a failed read.
  uint16_t got = count;
  support::ReadBlock(h, buffer, got);
  if (got != count) FileFault(h, name, "the file ends " + where);
}

// Consumes all four bytes but returns the low 16 bits: a stored 65,684 comes back as 148.
uint16_t ReadBlockSize(support::Handle h, const Str255& name, const Str255& where) {
  uint8_t size[file::kBlockSizeBytes];
  ReadAll(h, name, size, file::kBlockSizeBytes, where);
  return file::BlockSize(size);
}

}  // namespace

Track* SongTrack(const Song* song, int index) {
  if (!song || index < 0 || index >= kTrackSlots || song->Tracks[index] == 0) return nullptr;
  return reinterpret_cast<Track*>(pc::RealToHost(song->Tracks[index], kTrackBytes));
}

Sample* SongSample(const Song* song, int index) {
  if (!song || index < 0 || index >= kSampleSlots || song->Samples[index] == 0) return nullptr;
  return reinterpret_cast<Sample*>(pc::RealToHost(song->Samples[index], kSampleHeadBytes));
}

// The index is not checked here, unlike in SongTrack: the caller must pass 0..16.
void SetSongTrack(Song* song, int index, Track* track) {
  song->Tracks[index] = track ? pc::HostToReal(reinterpret_cast<uint8_t*>(track)) : 0;
}

void SetSongSample(Song* song, int index, Sample* sample) {
  song->Samples[index] = sample ? pc::HostToReal(reinterpret_cast<uint8_t*>(sample)) : 0;
}

Str255 TextField(const uint8_t* field, int capacity) {
  // A length byte beyond the capacity is cut, so a field of capacity 31 that claims 200 yields 31
  // characters and the read stays within the field.
  int n = std::min<int>(field[0], capacity);
  return Str255(reinterpret_cast<const char*>(field + 1), size_t(n));
}

void SetTextField(uint8_t* field, int capacity, const Str255& text) {
  size_t n = std::min<size_t>(text.size(), size_t(capacity));
  // The field must have capacity + 1 bytes. Clearing them all leaves no remains of a longer
  // earlier text behind the new one.
  std::memset(field, 0, size_t(capacity) + 1);
  field[0] = uint8_t(n);
  std::memcpy(field + 1, text.data(), n);
}

// Frees the song passed in, if there is one, and leaves a new one with default tracks in slots
// 0..LastVoice. The slots above, and all the sample slots, stay 0 from the memset.
void NewSong(Song*& song) {
  TickHold hold;
  if (song) DisposeSong(song);
  if (pc::HeapMaxAvail() < kSongBytes) SoundError("NewSong", kMemoryError);
  Song* s = reinterpret_cast<Song*>(pc::HeapAlloc(kSongBytes));
  if (!s) SoundError("NewSong", kMemoryError);
  std::memset(s, 0, kSongBytes);
  song = s;
  for (int i = 0; i <= LastVoice; ++i) {
    if (pc::HeapMaxAvail() < kTrackBytes) SoundError("NewTrack", kMemoryError);
    Track* t = reinterpret_cast<Track*>(pc::HeapAlloc(kTrackBytes));
    if (!t) SoundError("NewTrack", kMemoryError);
    DefaultTrack(t);
    SetSongTrack(s, i, t);
  }
  SetTextField(s->Title, 31, support::Spaces(80));
  // 46 characters and 40 spaces make 86, cut to 63: the notice followed by 17 spaces.
  SetTextField(s->Description, 63, Str255(kNewSongNotice) + support::Spaces(40));
  s->TickCount = 0;
  // Stands in until StartSong works out the real value; as a tempo, 2756/11025 s is about a
  // quarter of a second a step.
  s->TicksPerStep = 2756;
  s->Tempo = 2756;
  s->LoopSong = 0;
  s->Aux1 = 4;
  s->Aux2 = 4;
}

void DisposeSong(Song*& song) {
  TickHold hold;
  if (song) {
    // A song freed under the sequencer would be read by the next tick.
    if (CurrentSong == song) {
      CurrentSong = nullptr;
      SongPlaying = false;
    }
    for (int i = 0; i < kTrackSlots; ++i) {
      if (Track* t = SongTrack(song, i)) pc::HeapFree(reinterpret_cast<uint8_t*>(t), kTrackBytes);
      song->Tracks[i] = 0;
    }
    for (int i = 0; i < kSampleSlots; ++i) {
      Sample* smp = SongSample(song, i);
      // DisposeSample nulls only the local pointer, so the slot itself is cleared separately.
      if (smp) DisposeSample(smp);
      song->Samples[i] = 0;
    }
    pc::HeapFree(reinterpret_cast<uint8_t*>(song), kSongBytes);
  }
  song = nullptr;
}

// Length must still be the one the block was allocated with, as it gives both the range searched
// for voices and the size handed back to the heap. With Length 100 the block is 148 bytes, offsets
// 0..147.
void DisposeSample(Sample*& sample) {
  TickHold hold;
  if (!sample) return;
  const uint8_t* first = reinterpret_cast<const uint8_t*>(sample);
  const uint8_t* last = first + sample->Length + kSampleExtraBytes - 1;
  for (Voice& v : Voices) {
    if (v.DataPos && v.DataPos >= first && v.DataPos <= last) {
      v.DataPos = nullptr;
      v.Remaining = 0;
      v.LoopLength = 0;
    }
  }
  pc::HeapFree(reinterpret_cast<uint8_t*>(sample), uint32_t(sample->Length) + kSampleExtraBytes);
  sample = nullptr;
}

void LoadSong(Song*& song, const Str255& file_name) {
  SongFileName = support::Trim(support::UpperText(file_name));
  if (!support::FileExists(file_name)) SoundError(file_name, kFileError);
  const Str255& name = file_name;
  support::Handle h = support::OpenRead(file_name);
  ReadAll(h, name, g_header, uint16_t(kSongHeaderBytes), "inside its header");

  const int sample_count = g_header[file::kSampleCountAt];
  const int last_track = g_header[file::kLastTrackAt];
  // These limits keep the loops below inside the slot arrays. The second value is an index, not a
  // count: 16 means 17 track blocks, 0 means one.
  if (file::TooManySamples(sample_count))
    FileFault(h, name, IntToText(sample_count) + " samples, at most 32");
  if (file::TooManyTracks(last_track))
    FileFault(h, name, "last track " + IntToText(last_track) + ", at most 16");

  NewSong(song);
  Song* s = song;
  SetTextField(s->Title, 31, TextField(g_header + file::kTitleAt, file::kTitleCapacity));
  SetTextField(s->Description, 63, TextField(g_header + file::kDescriptionAt, file::kDescriptionCapacity));
  s->LoopSong = g_header[file::kLoopSongAt];
  s->Tempo = support::Load16(g_header + file::kTempoAt);
  s->TicksPerStep = s->Tempo;
  s->Aux1 = g_header[file::kAux1At];
  s->Aux2 = g_header[file::kAux2At];

  for (int i = 1; i <= sample_count; ++i) {
    const Str255 which = "sample " + IntToText(i);
    uint16_t size = ReadBlockSize(h, name, "before " + which);
    // At least 48 bytes, or the subtraction that gives Length would wrap round; a block of 148
    // gives 100.
    if (file::SampleBlockShorterThanHead(size))
      FileFault(h, name, which + " block of " + IntToText(size) + " bytes, shorter than its head");
    uint8_t* block = AllocOrFail(size, "LoadSongSample");
    Sample* smp = reinterpret_cast<Sample*>(block);
    // Registered before it is read, so that the song owns the block whatever
    // follows. It is released by its size, never by a Length the file gives.
    std::memset(block, 0, kSampleHeadBytes);
    smp->Length = uint16_t(size - kSampleExtraBytes);
    SetSongSample(s, i, smp);
    uint16_t got = size;
    support::ReadBlock(h, block, got);
    // The read has overwritten the head, so the file's Length is set aside for the check below and
    // the field gets back the value that matches the allocation before any fault is raised.
    const uint16_t length = smp->Length;
    smp->Length = uint16_t(size - kSampleExtraBytes);
    if (got != size) FileFault(h, name, "the file ends inside " + which);
    if (file::SampleSizeDisagrees(size, length))
      FileFault(h, name, which + " block of " + IntToText(size) + " bytes for " +
                             IntToText(length) + " data bytes");
    // The loop is the tail of the data: with Length 100 and LoopLength 40 it restarts at byte 60.
    // A longer loop would start before the data.
    if (file::SampleLoopTooLong(smp->LoopLength, smp->Length))
      FileFault(h, name, which + " loop of " + IntToText(smp->LoopLength) +
                             " bytes, longer than its " + IntToText(smp->Length) + " data bytes");
  }

  for (int i = 0; i <= last_track; ++i) {
    const Str255 which = "track " + IntToText(i);
    uint16_t size = ReadBlockSize(h, name, "before " + which);
    // The block is read straight over a Track record, so it must not exceed one.
    if (file::TrackBlockTooLarge(size))
      FileFault(h, name, which + " block of " + IntToText(size) + " bytes, at most 10832");
    Track* t = SongTrack(s, i);
    if (!t) {
      // A whole record whatever the block size: the sequencer may read any
      // of its events.
      t = reinterpret_cast<Track*>(AllocOrFail(kTrackBytes, "LoadSongTrack"));
      DefaultTrack(t);
      SetSongTrack(s, i, t);
    }
    // What the block does not reach keeps its defaults: 35 bytes replace the head and event 0, and
    // events 1 and up still start no note.
    ReadAll(h, name, reinterpret_cast<uint8_t*>(t), size, "inside " + which);
    if (file::TrackTooLong(t->Length))
      FileFault(h, name, which + " of " + IntToText(t->Length) + " events, at most 3600");
  }
  support::CloseHandle(h);
}

// Switches to text mode before writing, then ends the program with exit code 255. A class without
// a case prints the message alone after its number.
void SoundError(const Str255& message, int error_class) {
  pc::SetTextMode();
  pc::WriteLine("Quillmoth Wavekeeper Error:");
  Str255 text;
  switch (error_class) {
    case kGeneralError: text = "General Error: " + message; break;
    case kMemoryError: text = "Memory allocation error (" + message + ")"; break;
    case kCardError: text = "Sound Card Initialization Error (" + message + ")"; break;
    case kFileError: text = "File error (" + message + ")"; break;
    default: text = message;
  }
  pc::WriteLine(support::Cut255("ErrorNum: " + IntToText(error_class) + " = " + support::Cut255(text)));
  if (IsrInstalled) RemoveIsr(0);
  pc::ExitProgram(255);
}

// Asks for the largest free block first, so HeapAlloc is not tried with a size that cannot fit.
// The result is never null.
uint8_t* AllocOrFail(uint32_t size, const Str255& label) {
  uint8_t* block = pc::HeapMaxAvail() >= size ? pc::HeapAlloc(size) : nullptr;
  if (!block) SoundError(label + " [" + IntToText(int32_t(size)) + " bytes]", kMemoryError);
  return block;
}

void SongModuleInit() {
  SongFileName.clear();
  // One data byte on top of the 45-byte head and 3 spare bytes: 49 in all.
  NullSample = reinterpret_cast<Sample*>(AllocOrFail(1 + kSampleExtraBytes, "NullSample"));
  std::memset(NullSample, 0, 1 + kSampleExtraBytes);
  auto one = support::Real6(1).bytes();
  std::memcpy(NullSample->Tuning, one.data(), 6);
  NullSample->Length = 1;
  NullSample->LoopLength = 0;
  SetTextField(NullSample->Name, 8, "!@NULL@!");
  SetTextField(NullSample->Extension, 3, "SMP");
  // The middle of the unsigned 8-bit range, which is silence; 0 would be a full negative swing.
  NullSample->Data()[0] = 128;
}

}  // namespace sound
