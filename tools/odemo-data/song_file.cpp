/*
 * Walks a song file from start to end and turns it into a SongFileInfo, collecting findings on the
 * way. After the header, one running offset steps from block to block by each block's stored size,
 * samples first and then tracks, so a wrong size upsets whatever follows it. A value that is
 * merely wrong is noted and the walk goes on; a block that is cut short or has an unusable size
 * ends it, and the caller gets what was filled so far. Errors and warnings go into the result
 * itself through a small reporter.
 */
#include "tools/odemo-data/song_file.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <sstream>

#include "support/little_endian.h"

namespace datatool {
namespace {

// Neither reader tests bounds; the caller must have made sure that 2 or 4 bytes are there.
uint16_t Get16(const std::vector<uint8_t>& b, size_t at) { return support::Load16(&b[at]); }
uint32_t Get32(const std::vector<uint8_t>& b, size_t at) { return support::Load32(&b[at]); }

// A text of capacity `cap` at `at`: the length byte, cut to the field.
std::string GetText(const std::vector<uint8_t>& b, size_t at, size_t cap) {
  // The text starts one byte after its length. Cutting the length to `cap` keeps the copy inside
  // the field: a length byte of 9 in a field of 3 gives 3 characters.
  size_t n = b[at];
  if (n > cap) n = cap;
  return std::string(b.begin() + long(at) + 1, b.begin() + long(at + 1 + n));
}

// Gives the findings one wording and adds them to the referenced `info`, so they are part of the
// parse result. `file_size` must be set before Ends is used, as its message quotes it.
struct Reporter {
  SongFileInfo& info;
  void Error(const std::string& where, const std::string& field, size_t offset, long long value,
             const std::string& expected) {
    std::ostringstream s;
    s << where << ": " << field << " at offset " << offset << " is " << value << "; expected "
      << expected;
    info.errors.push_back(s.str());
  }
  // A text whose length byte passes its field: the loader cuts it.
  void Cut(const std::string& where, const std::string& field, size_t offset, size_t capacity) {
    info.warnings.push_back(where + ": " + field + " length at offset " + std::to_string(offset) +
                            " passes its " + std::to_string(capacity) +
                            " characters; the player cuts it");
  }
  // The high 16 bits of a block size, which the loader does not read.
  void HighBits(const std::string& where, size_t offset, uint32_t size) {
    info.warnings.push_back(where + ": block size at offset " + std::to_string(offset) + " is " +
                            std::to_string(size) + "; only its low 16 bits (" +
                            std::to_string(size & 0xFFFF) + ") are read");
  }
  // `need` counts from `from`, so the second offset in the message is the first one past the
  // wanted bytes.
  void Ends(const std::string& where, const std::string& what, size_t from, size_t need) {
    std::ostringstream s;
    s << where << ": the file ends at offset " << info.file_size << ", inside " << what
      << " (it needs " << need << " bytes from offset " << from << " to " << from + need << ")";
    info.errors.push_back(s.str());
  }
  // A block's 4-byte size at `at`, with its high bits told; false (and
  // said) when the file ends first.
  bool BlockSize(const std::vector<uint8_t>& b, const std::string& where, size_t at, uint32_t& size) {
    // The test must come before Get32, which reads without looking at the end.
    if (at + 4 > b.size()) {
      Ends(where, "the block size", at, 4);
      return false;
    }
    size = Get32(b, at);
    // High bits are no error: a size of 65,584 is noted and then walked as 48. `size` keeps all 32
    // bits for the messages.
    if (size > 0xFFFF) HighBits(where, at, size);
    return true;
  }
};

std::string BlockName(const char* kind, int number, size_t offset) {
  std::ostringstream s;
  s << kind << " " << number << " (block at offset " << offset << ")";
  return s.str();
}

}  // namespace

// Never throws for a malformed song; the caller looks at `errors` to tell a whole result from a
// partial one.
SongFileInfo ParseSongFile(const std::vector<uint8_t>& b) {
  SongFileInfo info;
  info.file_size = b.size();
  Reporter r{info};
  // The header fields below are read without further tests, so a shorter file has to end here.
  if (b.size() < size_t(kHeaderSize)) {
    r.Ends("header", "the 128-byte header", 0, kHeaderSize);
    return info;
  }
  if (b[format::kTitleAt] > format::kTitleCapacity)
    r.Cut("header", "Title", format::kTitleAt, format::kTitleCapacity);
  if (b[format::kDescriptionAt] > format::kDescriptionCapacity)
    r.Cut("header", "Description", format::kDescriptionAt, format::kDescriptionCapacity);
  info.title = GetText(b, format::kTitleAt, format::kTitleCapacity);
  info.tempo = Get16(b, format::kTempoAt);
  info.loop_song = b[format::kLoopSongAt];
  info.sample_count = b[format::kSampleCountAt];
  info.last_track = b[format::kLastTrackAt];
  info.description = GetText(b, format::kDescriptionAt, format::kDescriptionCapacity);
  info.aux1 = b[format::kAux1At];
  info.aux2 = b[format::kAux2At];
  // Too large a count is an error but does not stop the walk, which goes on with the count as
  // stored, so the blocks that follow are still examined.
  if (format::TooManySamples(info.sample_count))
    r.Error("header", "SampleCount", format::kSampleCountAt, info.sample_count, "0..32");
  if (format::TooManyTracks(info.last_track))
    r.Error("header", "LastTrack", format::kLastTrackAt, info.last_track, "0..16");

  size_t at = kHeaderSize;
  // Samples fill slots 1, 2, ...; the blocks follow each other by their size.
  for (int i = 1; i <= info.sample_count; ++i) {
    std::string where = BlockName("sample", i, at);
    SongSampleInfo s;
    s.offset = at;
    if (!r.BlockSize(b, where, at, s.size)) return info;
    // The walk goes by this 16-bit size; `s.size` keeps the full stored value for the report.
    const uint16_t used = format::BlockSize(&b[at]);
    // Ends the parse, because a block that cannot hold its head gives no usable fields.
    if (format::SampleBlockShorterThanHead(used)) {
      r.Error(where, "block size", at, used, "at least 48 (the head and 3 spare bytes)");
      return info;
    }
    // The stored size does not count its own 4 bytes. A block at 128 with size 1,048 has its
    // contents from 132 and the next block at 1,180.
    size_t img = at + 4;
    if (img + kSampleHead > b.size()) {
      r.Ends(where, "the sample head", img, kSampleHead);
      return info;
    }
    std::copy(b.begin() + long(img), b.begin() + long(img + 6), s.tuning);
    s.length = Get16(b, img + 6);
    s.loop_length = Get16(b, img + 8);
    if (b[img + format::kSampleNameAt] > format::kSampleNameCapacity)
      r.Cut(where, "Name", img + format::kSampleNameAt, format::kSampleNameCapacity);
    if (b[img + format::kSampleExtensionAt] > format::kSampleExtensionCapacity)
      r.Cut(where, "Extension", img + format::kSampleExtensionAt, format::kSampleExtensionCapacity);
    s.name = GetText(b, img + format::kSampleNameAt, format::kSampleNameCapacity);
    s.extension = GetText(b, img + format::kSampleExtensionAt, format::kSampleExtensionCapacity);
    s.data_offset = img + kSampleHead;
    // The size and Length are stored separately and must agree: Length 1,000 needs a size of
    // 1,048. On a mismatch the walk still follows the block size.
    if (format::SampleSizeDisagrees(used, s.length))
      r.Error(where, "block size", at, s.size,
              "Length + 48 = " + std::to_string(s.length + kSampleExtra) + " (Length is " +
                  std::to_string(s.length) + " at offset " + std::to_string(img + 6) + ")");
    if (format::SampleLoopTooLong(s.loop_length, s.length))
      r.Error(where, "LoopLength", img + 8, s.loop_length,
              "at most Length " + std::to_string(s.length));
    // In a 6-byte real, a first byte of 0 stands for the value zero, and the top bit of the last
    // byte is the sign.
    if (s.tuning[0] == 0 || (s.tuning[5] & 0x80))
      info.warnings.push_back(where + ": Tuning at offset " + std::to_string(img) +
                              " is zero or negative; the sample plays as silence or noise");
    // Added before the test for the sample's end, so a sample whose data is cut off still appears
    // in the description.
    info.samples.push_back(s);
    if (img + used > b.size()) {
      r.Ends(where, "the sample", img, used);
      return info;
    }
    at = img + used;
  }

  // `last_track` is a number and not a count, so the loop includes it: 0 still means one track.
  for (int i = 0; i <= info.last_track; ++i) {
    std::string where = BlockName("track", i, at);
    SongTrackInfo t;
    t.offset = at;
    if (!r.BlockSize(b, where, at, t.size)) return info;
    size_t img = at + 4;
    // The loader reads the block into the front of a whole record, whose
    // head is a new track's where the block does not reach.
    const uint16_t used = format::BlockSize(&b[at]);
    // Such a block would not fit the track record, so the parse ends instead of stepping over it.
    if (format::TrackBlockTooLarge(used)) {
      r.Error(where, "block size", at, used, "at most 10832");
      return info;
    }
    if (img + used > b.size()) {
      r.Ends(where, "the track", img, used);
      return info;
    }
    if (used < uint32_t(kTrackBlock))
      info.warnings.push_back(where + ": a block of " + std::to_string(used) +
                              " bytes fills the front of the 10832-byte track; the rest is a new "
                              "track's");
    // Both bytes of Length must lie inside the block, and the loop byte likewise; otherwise the
    // new track's value stands.
    t.length = used >= format::kTrackLengthAt + 2 ? Get16(b, img + format::kTrackLengthAt)
                                                  : format::kNewTrackLength;
    t.loop_track = used > format::kTrackLoopAt ? b[img + format::kTrackLoopAt] : 0;
    t.events_offset = img + kTrackHead;
    if (format::TrackTooLong(t.length)) r.Error(where, "Length", img + 2, t.length, "0..3600");
    // Events take 3 bytes, so a block reaching 30 bytes past its head holds 10. The comparison
    // comes first because the unsigned subtraction would wrap round to a huge count for a block
    // shorter than the head.
    size_t in_block = used > uint32_t(kTrackHead) ? (used - kTrackHead) / 3 : 0;
    size_t in_file = b.size() > t.events_offset ? (b.size() - t.events_offset) / 3 : 0;
    // The smallest of the four limits wins, so neither a Length beyond the record nor a short
    // block makes the loop read outside the event data.
    size_t n = std::min({size_t(t.length), size_t(kTrackEvents), in_block, in_file});
    int bad = 0;
    std::map<int, int> missing;  // notes that select a slot the file does not fill
    // The voice's state before its first event. It carries from event to event, since an event may
    // leave either value unchanged.
    int volume = 24, instrument = 1;
    long volume_sum = 0;
    int sounding = 0;
    std::set<int> slots;
    for (size_t e = 0; e < n; ++e) {
      size_t ev = t.events_offset + 3 * e;
      uint8_t ins = b[ev + 1];
      // First bytes up to 128 may change the state, but just those up to 127 count as notes below.
      // Instrument 255 keeps the current one and a volume of 32 or more keeps the last: after
      // volume 10, an event with 255 still plays at 10.
      if (b[ev] <= 128) {
        if (ins != 255) instrument = ins;
        if (b[ev + 2] < 32) volume = b[ev + 2];
      }
      // Sample 0 is the silent one: its notes stop the voice.
      if (b[ev] <= 127 && instrument != 0) {
        // The first sounding note sets the minimum outright, so the field's starting value plays
        // no part in it.
        t.min_volume = sounding ? std::min(t.min_volume, volume) : volume;
        t.max_volume = std::max(t.max_volume, volume);
        volume_sum += volume;
        slots.insert(instrument);
        ++sounding;
      }
      if (b[ev] <= 127) {
        // Counts notes of sample 0 as well, so `notes` can be larger than `sounding`.
        ++t.notes;
        // Counts just notes that name the slot themselves; later ones that keep it with 255 are
        // not added.
        if (ins != 255 && ins != 0 && ins <= kMaxSamples && ins > info.sample_count)
          ++missing[ins];
      }
      // Counted for any event, note or not, unlike the missing slots above.
      if (ins > kMaxSamples && ins != 255) ++bad;
    }
    if (bad > 0)
      info.warnings.push_back(where + ": " + std::to_string(bad) +
                              " events select an Instrument above 32, which plays silence");
    for (auto [slot, count] : missing)
      info.warnings.push_back(where + ": " + std::to_string(count) + " notes select sample " +
                              std::to_string(slot) + ", which the file does not hold (silence)");
    // Averages over the sounding notes only; the test also avoids dividing by zero in a silent
    // track.
    if (sounding) t.mean_volume = double(volume_sum) / sounding;
    // The set has removed repeats and sorted the slots, so the list comes out in rising order.
    t.samples_used.assign(slots.begin(), slots.end());
    info.tracks.push_back(t);
    // Steps by the block's size and not by Length, since a block may hold more or fewer events
    // than the track plays.
    at = img + used;
  }
  // Reached only when the walk got through the last track, so these bytes belong to no block.
  if (at < b.size())
    info.warnings.push_back(std::to_string(b.size() - at) + " bytes after the last track block (offset " +
                            std::to_string(at) + ") are never read");
  return info;
}

}  // namespace datatool
