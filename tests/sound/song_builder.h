// Small song files for the tests, built byte by byte in the file layout.
#pragma once
#include <algorithm>
#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include <cmath>

namespace test_songs {

// The fields follow the order of the three bytes TrackImage stores for an event.
struct Event {
  uint8_t note, instrument, volume;
};
// A note with the track's instrument and volume kept.
inline Event N(uint8_t note) { return {note, 255, 255}; }

// `loop` counts data bytes and must not exceed data.size() in a song meant to load. The data
// length is stored in 16 bits, so 65,535 bytes is the limit.
struct SampleSpec {
  double tuning = 1.0;
  std::vector<uint8_t> data;
  uint16_t loop = 0;
  std::string name = "TEST";
};

struct TrackSpec {
  std::vector<Event> events;
  uint8_t loop = 0;
};

struct SongPlan {
  std::string title = "Test song";
  std::string description = "Written by the tests";
  uint16_t tempo = 2756;
  uint8_t loop_song = 0;
  uint8_t aux1 = 4, aux2 = 4;
  std::vector<SampleSpec> samples;
  std::vector<TrackSpec> tracks;
};

// Low byte first: 10832 (2A50h) becomes 50h, 2Ah. The buffer must already reach at + 1, since
// nothing here grows it.
inline void Put16(std::vector<uint8_t>& b, size_t at, uint16_t v) {
  b[at] = uint8_t(v);
  b[at + 1] = uint8_t(v >> 8);
}

// A length byte, then the text cut to `cap` characters. Bytes after the text stay as they were, so
// callers pass a zeroed buffer.
inline void PutText(std::vector<uint8_t>& b, size_t at, const std::string& s, size_t cap) {
  size_t n = std::min(s.size(), cap);
  b[at] = uint8_t(n);
  for (size_t i = 0; i < n; ++i) b[at + 1 + i] = uint8_t(s[i]);
}

// Unlike the other Put functions this one appends, low byte first.
inline void PutSize(std::vector<uint8_t>& out, uint32_t size) {
  for (int i = 0; i < 4; ++i) out.push_back(uint8_t(size >> (8 * i)));
}

// The 6-byte real: exponent byte, 39-bit mantissa, sign in the top bit.
inline void PutReal6(std::vector<uint8_t>& b, size_t at, double v) {
  // Zero cannot be normalised; an exponent byte of 0 stands for it, and the zeroed buffer already
  // holds that.
  if (v == 0) return;
  int e;
  double frac = std::frexp(std::fabs(v), &e);  // [0.5, 1)
  // Scaled by 2^40, frac has its leading 1 at bit 39. The format implies that bit, so it is taken
  // off and its place is free for the sign. For 1.0, frac is 0.5 and e is 1, giving mantissa 0 and
  // exponent byte 129.
  uint64_t m = uint64_t(std::llround(std::ldexp(frac, 40))) - (uint64_t(1) << 39);
  b[at] = uint8_t(e + 128);
  for (int i = 1; i <= 5; ++i, m >>= 8) b[at + size_t(i)] = uint8_t(m & 0xFF);
  if (v < 0) b[at + 5] |= 0x80;
}

// A sample block's image: head, data, 3 spare bytes.
inline std::vector<uint8_t> SampleImage(const SampleSpec& s) {
  // The head takes 45 bytes, so 10 data bytes make a block of 58.
  std::vector<uint8_t> b(45 + s.data.size() + 3, 0);
  PutReal6(b, 0, s.tuning);
  Put16(b, 6, uint16_t(s.data.size()));
  Put16(b, 8, s.loop);
  PutText(b, 10, s.name, 8);
  PutText(b, 19, "SMP", 3);
  for (size_t i = 0; i < s.data.size(); ++i) b[45 + i] = s.data[i];
  return b;
}

// A track block's image: the whole 10,832-byte record.
inline std::vector<uint8_t> TrackImage(const TrackSpec& t) {
  std::vector<uint8_t> b(10832, 0);
  Put16(b, 2, uint16_t(t.events.size()));
  b[4] = t.loop;
  b[5] = 1;
  b[6] = 24;
  // All 3600 events are written, 3 bytes each after a 32-byte head; those past the list become
  // note 128.
  for (size_t i = 0; i < 3600; ++i) {
    Event e = i < t.events.size() ? t.events[i] : Event{128, 255, 255};
    b[32 + 3 * i] = e.note;
    b[33 + 3 * i] = e.instrument;
    b[34 + 3 * i] = e.volume;
  }
  return b;
}

inline std::vector<uint8_t> Header(const SongPlan& s) {
  std::vector<uint8_t> h(128, 0);
  PutText(h, 4, s.title, 31);
  Put16(h, 36, s.tempo);
  h[38] = s.loop_song;
  h[39] = uint8_t(s.samples.size());
  // The index of the last track, not a count: two tracks give 1. Without the test for empty, 0 - 1
  // would wrap and store 255.
  h[40] = uint8_t(s.tracks.empty() ? 0 : s.tracks.size() - 1);
  PutText(h, 41, s.description, 63);
  h[105] = s.aux1;
  h[106] = s.aux2;
  return h;
}

// Header, then the sample blocks, then the track blocks, each block behind its own 4-byte size.
inline std::vector<uint8_t> SongFile(const SongPlan& s) {
  std::vector<uint8_t> out = Header(s);
  for (const SampleSpec& smp : s.samples) {
    auto img = SampleImage(smp);
    PutSize(out, uint32_t(img.size()));
    out.insert(out.end(), img.begin(), img.end());
  }
  for (const TrackSpec& t : s.tracks) {
    auto img = TrackImage(t);
    PutSize(out, uint32_t(img.size()));
    out.insert(out.end(), img.begin(), img.end());
  }
  return out;
}

inline void WriteFile(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// A sample of n bytes all at one value.
inline std::vector<uint8_t> Flat(size_t n, uint8_t value) { return std::vector<uint8_t>(n, value); }

}  // namespace test_songs
