// Reading a song file (.TUN) for the data tool: the header, every sample and
// track block with its offset, and every way the file breaks the format.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "sound/song_file.h"

namespace datatool {

// The song file's layout and the faults the demo's loader refuses.
namespace format = sound::song_file;
constexpr int kHeaderSize = int(format::kHeaderBytes);
constexpr int kMaxSamples = format::kMaxSamples;
constexpr int kMaxLastTrack = format::kMaxLastTrack;
constexpr int kSampleHead = int(format::kSampleHeadBytes);
constexpr int kSampleExtra = int(format::kSampleExtraBytes);
constexpr int kTrackHead = int(format::kTrackHeadBytes);
constexpr int kTrackEvents = format::kTrackEvents;
constexpr int kTrackBlock = int(format::kTrackBytes);

struct SongSampleInfo {
  size_t offset = 0;   // of the block's 4-byte size
  uint32_t size = 0;   // block size S
  uint8_t tuning[6] = {};
  uint16_t length = 0;
  uint16_t loop_length = 0;
  std::string name, extension;
  size_t data_offset = 0;  // first data byte in the file
};

struct SongTrackInfo {
  size_t offset = 0;
  uint32_t size = 0;
  uint16_t length = 0;
  uint8_t loop_track = 0;
  size_t events_offset = 0;
  int notes = 0;  // events with a note 0..127 among the first `length`
  // The level each sounding note starts at, as the sequencer sets it (a
  // track starts at volume 24 with sample 1; events with volume 32 and up
  // keep it); notes on the silent sample 0 are left out.
  int min_volume = 0, max_volume = 0;
  double mean_volume = 0;
  std::vector<int> samples_used;  // sample slots its notes play, ascending
};

struct SongFileInfo {
  std::string title, description;
  uint16_t tempo = 0;
  uint8_t loop_song = 0;
  uint8_t sample_count = 0;
  uint8_t last_track = 0;
  uint8_t aux1 = 0, aux2 = 0;
  std::vector<SongSampleInfo> samples;
  std::vector<SongTrackInfo> tracks;
  std::vector<std::string> errors;    // what the loader refuses, each a complete sentence
  std::vector<std::string> warnings;  // oddities the player copes with
  size_t file_size = 0;
};

// Parses `bytes` as a song file; every fault goes to `errors`.
SongFileInfo ParseSongFile(const std::vector<uint8_t>& bytes);

}  // namespace datatool
