// The song file (.TUN): a 128-byte header, then SampleCount sample blocks,
// then LastTrack + 1 track blocks, each block a 4-byte size and the image of
// a Sample or a Track record. All numbers little-endian. The demo's loader,
// the data checker and the song builder all go by this, and by the rules
// below of what the loader refuses.
#pragma once
#include <cstdint>

#include "support/little_endian.h"

namespace sound::song_file {

// The song's own rate: a step's length is in 1/11025 s, and a sample tuned
// to 1 plays 11,025 bytes a second at note 60.
constexpr int kSongRateHz = 11025;

constexpr uint32_t kHeaderBytes = 128;
constexpr int kTitleAt = 4;            // text of capacity 31
constexpr int kTitleCapacity = 31;
constexpr int kTempoAt = 36;           // 16-bit, 1/11025 s a step
constexpr int kLoopSongAt = 38;
constexpr int kSampleCountAt = 39;
constexpr int kLastTrackAt = 40;
constexpr int kDescriptionAt = 41;     // text of capacity 63
constexpr int kDescriptionCapacity = 63;
constexpr int kAux1At = 105;
constexpr int kAux2At = 106;
constexpr int kMaxSamples = 32;        // they fill sample slots 1..32
constexpr int kMaxLastTrack = 16;      // track slots 0..16

// Each block: a 4-byte size of which only the low 16 bits count, then the
// image.
constexpr uint32_t kBlockSizeBytes = 4;

// A sample image: a 45-byte head, Length data bytes, 3 spare bytes.
constexpr uint32_t kSampleHeadBytes = 45;
constexpr uint32_t kSampleExtraBytes = 48;
constexpr int kSampleTuningAt = 0;     // 6-byte real
constexpr int kSampleLengthAt = 6;
constexpr int kSampleLoopAt = 8;
constexpr int kSampleNameAt = 10;      // text of capacity 8
constexpr int kSampleNameCapacity = 8;
constexpr int kSampleExtensionAt = 19; // text of capacity 3
constexpr int kSampleExtensionCapacity = 3;

// A track image: a 32-byte head and up to 3600 events of 3 bytes; a block
// may hold less than the whole record, which then fills its front.
constexpr uint32_t kTrackHeadBytes = 32;
constexpr uint16_t kTrackEvents = 3600;
constexpr uint32_t kTrackBytes = kTrackHeadBytes + 3 * kTrackEvents;  // 10,832
constexpr int kTrackLengthAt = 2;
constexpr int kTrackLoopAt = 4;
constexpr int kTrackInstrumentAt = 5;
constexpr int kTrackVolumeAt = 6;
// What a track's head holds where its block does not reach: a new track's.
constexpr uint16_t kNewTrackLength = 1;

inline uint16_t BlockSize(const uint8_t* size) { return support::Load16(size); }

// What the loader refuses, each as a file error. Anything else it takes:
// texts longer than their fields are cut, the high bits of block sizes are
// not read, a track block may be short, and an Instrument above 32 plays
// silence.
inline bool TooManySamples(int sample_count) { return sample_count > kMaxSamples; }
inline bool TooManyTracks(int last_track) { return last_track > kMaxLastTrack; }
inline bool SampleBlockShorterThanHead(uint16_t size) { return size < kSampleExtraBytes; }
inline bool SampleSizeDisagrees(uint16_t size, uint16_t length) {
  return uint32_t(length) + kSampleExtraBytes != size;
}
inline bool SampleLoopTooLong(uint16_t loop_length, uint16_t length) { return loop_length > length; }
inline bool TrackBlockTooLarge(uint16_t size) { return size > kTrackBytes; }
inline bool TrackTooLong(uint16_t length) { return length > kTrackEvents; }

}  // namespace sound::song_file
