// Songs, tracks and samples in their memory and file layouts, the song file
// loader and the sound module's fatal error.
#pragma once
#include <cstdint>

#include "platform/devices/memory.h"
#include "sound/song_file.h"
#include "support/text.h"

namespace sound {

constexpr int kTrackSlots = song_file::kMaxLastTrack + 1;  // tracks 0..16
constexpr int kSampleSlots = song_file::kMaxSamples + 1;   // samples 0..32, slot 0 never loaded
constexpr uint16_t kTrackEvents = song_file::kTrackEvents;
constexpr uint32_t kTrackBytes = song_file::kTrackBytes;  // 32-byte head and 3600 events
constexpr uint32_t kSampleHeadBytes = song_file::kSampleHeadBytes;
constexpr uint32_t kSampleExtraBytes = song_file::kSampleExtraBytes;  // head and 3 trailing bytes
constexpr uint32_t kSongBytes = 305;
constexpr uint32_t kSongHeaderBytes = song_file::kHeaderBytes;

// Event codes of TrackEvent::Note.
constexpr uint8_t kNoNewNote = 128;
constexpr uint8_t kEndMark = 255;
constexpr uint8_t kKeepInstrument = 255;

#pragma pack(push, 1)

struct TrackEvent {
  uint8_t Note;        // 0..127 note, 128 none, 129..254 passed over, 255 end
  uint8_t Instrument;  // 0..32 sample, 255 keep
  uint8_t Volume;      // 0..31, 32 and up keep
};

struct Track {
  uint16_t Position;   // event the next step reads
  uint16_t Length;     // events in use, 0..3600
  uint8_t LoopTrack;   // nonzero: starts over at its end
  uint8_t Instrument;  // current sample number
  uint8_t Volume;      // current volume 0..31
  uint8_t Reserved[25];
  TrackEvent Events[kTrackEvents];
};

// The head of a sample block; Length data bytes and 3 spare bytes follow.
struct Sample {
  uint8_t Tuning[6];   // Real6: at note 60 it plays Tuning x 11025 bytes a second
  uint16_t Length;     // data bytes
  uint16_t LoopLength; // 0 plays once, else the last LoopLength bytes repeat
  uint8_t Name[9];     // text of capacity 8
  uint8_t Extension[4];// text of capacity 3
  uint8_t Reserved[22];

  uint8_t* Data() { return reinterpret_cast<uint8_t*>(this) + kSampleHeadBytes; }
  const uint8_t* Data() const { return reinterpret_cast<const uint8_t*>(this) + kSampleHeadBytes; }
};

// Tracks and samples are held by their real-mode addresses, as the record
// is laid out in memory; 0 is an empty slot.
struct Song {
  uint16_t TickCount;     // mixer ticks since the last step
  uint16_t TicksPerStep;  // worked out by StartSong
  uint16_t Tempo;         // step length in 1/11025 s
  uint8_t LoopSong;       // nonzero: every track starts over at its end
  uint8_t Title[32];      // text of capacity 31
  uint8_t Description[64];// text of capacity 63
  uint8_t Aux1;
  uint8_t Aux2;
  pc::RealAddress Samples[kSampleSlots];
  pc::RealAddress Tracks[kTrackSlots];
};

#pragma pack(pop)

static_assert(sizeof(TrackEvent) == 3);
static_assert(sizeof(Track) == kTrackBytes);
static_assert(sizeof(Sample) == kSampleHeadBytes);
static_assert(sizeof(Song) == kSongBytes);

// The slots of a song as host pointers (null when empty or out of range).
Track* SongTrack(const Song* song, int index);
Sample* SongSample(const Song* song, int index);
void SetSongTrack(Song* song, int index, Track* track);
void SetSongSample(Song* song, int index, Sample* sample);

// Texts of capacity N (a length byte and N characters).
support::Str255 TextField(const uint8_t* field, int capacity);
void SetTextField(uint8_t* field, int capacity, const support::Str255& text);

// Name of the last song file given to LoadSong, upper case and trimmed.
extern support::Str255 SongFileName;
// A one-byte silent sample made at module start-up.
extern Sample* NullSample;

void NewSong(Song*& song);
void DisposeSong(Song*& song);
void DisposeSample(Sample*& sample);
// Fills the reference with the song of the named file; any fault in the file
// ends the program with a class-3 file error.
void LoadSong(Song*& song, const support::Str255& file_name);

// Error classes of SoundError.
constexpr int kGeneralError = 0;
constexpr int kMemoryError = 1;
constexpr int kCardError = 2;
constexpr int kFileError = 3;
[[noreturn]] void SoundError(const support::Str255& message, int error_class);
// Obtains `size` bytes or ends the program with a class-1 error.
uint8_t* AllocOrFail(uint32_t size, const support::Str255& label);

// Makes NullSample and clears SongFileName (part of module start-up).
void SongModuleInit();

}  // namespace sound
