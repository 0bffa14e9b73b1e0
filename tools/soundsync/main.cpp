// soundsync: how a sound server played the show. `record` takes the default
// sink's monitor (what the server played) as mono float samples, with the
// host time of each block; `compare` aligns such a recording with the
// heard.wav of a --record run and tells the playback speed over 0.2 s
// windows, the drift, the silences and jumps, and, given the times a window
// grab saw the frames, how far the picture ran from its sound.
//
//   soundsync record OUT.raw SECONDS
//   soundsync compare HEARD.wav OUT.raw [--frames SHOWN.txt]
//   soundsync match GRAB.gray GRAB.times FRAMES.gray FRAMES.times W H > SHOWN.txt
//
// `match` takes a window grab's frames and the run's recorded frames, both
// as W x H grey pictures (ffmpeg ... -s WxH -pix_fmt gray -f rawvideo),
// with one time a line (the grab's realtime in ns, the frames' machine time
// in ms), and writes for each grabbed frame the recorded one nearest in
// looks, as SHOWN.txt's lines.
//
// `record` asks the server for 5 ms fragments, or SOUNDSYNC_FRAGMENT_MS: on
// PipeWire the shortest fragment asked for sets every stream's cycle, so a
// long one measures a player alone there.
//
// OUT.raw.times holds "sample realtime_ns" lines: the realtime clock when the
// sample was played. SHOWN.txt holds "realtime_ns machine_ms" lines: a frame
// of machine time machine_ms seen on screen at that time.
#include <pulse/error.h>
#include <pulse/simple.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

constexpr int kRate = 48000;

int64_t RealNs() {
  timespec ts;
  clock_gettime(CLOCK_REALTIME, &ts);
  return int64_t(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

int Record(const char* out, double seconds) {
  pa_sample_spec format{PA_SAMPLE_FLOAT32NE, kRate, 1};
  pa_buffer_attr attr;
  attr.maxlength = uint32_t(-1);
  const char* fragment_ms = std::getenv("SOUNDSYNC_FRAGMENT_MS");
  attr.fragsize = uint32_t(std::max(5, fragment_ms ? std::atoi(fragment_ms) : 5) * kRate / 1000) * sizeof(float);
  int err = 0;
  pa_simple* s = pa_simple_new(nullptr, "soundsync", PA_STREAM_RECORD, "@DEFAULT_MONITOR@", "monitor", &format,
                               nullptr, &attr, &err);
  if (!s) {
    std::fprintf(stderr, "soundsync: %s\n", pa_strerror(err));
    return 1;
  }
  std::FILE* f = std::fopen(out, "wb");
  std::FILE* times = std::fopen((std::string(out) + ".times").c_str(), "w");
  if (!f || !times) return 1;
  std::vector<float> buf(240);
  const uint64_t total = uint64_t(seconds * kRate);
  for (uint64_t got = 0; got < total; got += buf.size()) {
    if (pa_simple_read(s, buf.data(), buf.size() * sizeof(float), &err) < 0) {
      std::fprintf(stderr, "soundsync: %s\n", pa_strerror(err));
      break;
    }
    // The block's last sample was played the source's latency ago.
    const int64_t now = RealNs();
    const pa_usec_t latency = pa_simple_get_latency(s, &err);
    std::fwrite(buf.data(), sizeof(float), buf.size(), f);
    std::fprintf(times, "%llu %lld\n", static_cast<unsigned long long>(got + buf.size() - 1),
                 static_cast<long long>(now - int64_t(latency) * 1000));
  }
  pa_simple_free(s);
  std::fclose(f);
  std::fclose(times);
  return 0;
}

std::vector<uint8_t> ReadAll(const char* path) {
  std::ifstream f(path, std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

// heard.wav: 16-bit mono after a 44-byte header.
std::vector<float> ReadHeard(const char* path) {
  std::vector<uint8_t> b = ReadAll(path);
  std::vector<float> x;
  for (size_t i = 44; i + 1 < b.size(); i += 2) x.push_back(float(int16_t(b[i] | b[i + 1] << 8)) / 32768.0f);
  return x;
}

std::vector<float> ReadRaw(const char* path) {
  std::vector<uint8_t> b = ReadAll(path);
  std::vector<float> x(b.size() / sizeof(float));
  if (!x.empty()) std::memcpy(x.data(), b.data(), x.size() * sizeof(float));
  return x;
}

// Root mean square of blocks of kBlock samples: the coarse search's view.
constexpr int kBlock = 48;
std::vector<float> Envelope(const std::vector<float>& x) {
  std::vector<float> e(x.size() / kBlock);
  for (size_t b = 0; b < e.size(); ++b) {
    double s = 0;
    for (int i = 0; i < kBlock; ++i) s += double(x[b * kBlock + i]) * x[b * kBlock + i];
    e[b] = float(std::sqrt(s / kBlock));
  }
  return e;
}

double Rms(const std::vector<float>& x, long at, long n) {
  if (at < 0 || at + n > long(x.size())) return 0;
  double s = 0;
  for (long i = 0; i < n; ++i) s += double(x[at + i]) * x[at + i];
  return std::sqrt(s / double(n));
}

// Normalised correlation of m[p..p+n) with h[o..o+n).
double Correlation(const std::vector<float>& m, long p, const std::vector<float>& h, long o, long n) {
  if (o < 0 || o + n > long(h.size()) || p < 0 || p + n > long(m.size())) return -2;
  double mh = 0, mm = 0, hh = 0;
  for (long i = 0; i < n; ++i) {
    mh += double(m[p + i]) * h[o + i];
    mm += double(m[p + i]) * m[p + i];
    hh += double(h[o + i]) * h[o + i];
  }
  return mm > 0 && hh > 0 ? mh / std::sqrt(mm * hh) : -2;
}

// The offset in h of m's block at p, searched over the envelope within
// [lo, hi) samples: the block sequence of 2 s compared by their difference.
long CoarseFind(const std::vector<float>& me, const std::vector<float>& he, long p, long lo, long hi) {
  const long pb = p / kBlock, n = 2 * kRate / kBlock;
  if (pb + n > long(me.size())) return -1;
  long best = -1;
  double best_d = INFINITY;
  for (long ob = std::max(0L, lo / kBlock); ob < hi / kBlock && ob + n <= long(he.size()); ++ob) {
    double d = 0;
    for (long i = 0; i < n && d < best_d; ++i) d += std::fabs(double(me[pb + i]) - he[ob + i]);
    if (d < best_d) best_d = d, best = ob;
  }
  return best < 0 ? -1 : best * kBlock;
}

// The best offset within `radius` of `guess`, to a fraction of a sample.
struct Match {
  double offset = 0;
  double corr = -2;
};
constexpr long kChunk = 2048;
Match FineFind(const std::vector<float>& m, long p, const std::vector<float>& h, double guess, long radius) {
  const long g = std::lround(guess);
  Match best;
  long at = 0;
  std::vector<double> c(size_t(2 * radius + 1));
  for (long d = -radius; d <= radius; ++d) {
    c[size_t(d + radius)] = Correlation(m, p, h, g + d, kChunk);
    if (c[size_t(d + radius)] > best.corr) best.corr = c[size_t(d + radius)], at = d;
  }
  best.offset = double(g + at);
  if (at > -radius && at < radius) {
    const double a = c[size_t(at + radius - 1)], b = c[size_t(at + radius)], e = c[size_t(at + radius + 1)];
    const double den = a - 2 * b + e;
    if (den < 0) best.offset += 0.5 * (a - e) / den;
  } else {
    best.corr = -2;  // at the edge: not found here
  }
  return best;
}

double Percentile(std::vector<double> v, double q) {
  if (v.empty()) return NAN;
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, size_t(q * double(v.size())))];
}

// Sound played at monitor sample p (its realtime), from the recorder's lines.
struct Times {
  std::vector<std::pair<double, double>> at;  // sample, realtime ns
  double Real(double p) const {
    if (at.size() < 2) return NAN;
    auto it = std::lower_bound(at.begin(), at.end(), std::make_pair(p, -double(INFINITY)));
    if (it == at.begin()) ++it;
    if (it == at.end()) --it;
    // The blocks' times scatter by the reader's wakes: a line through the
    // latest 2 s of them.
    const auto lo = std::max(at.begin(), it - 400), hi = std::min(at.end(), it + 400);
    double n = 0, sx = 0, sy = 0, sxx = 0, sxy = 0;
    for (auto i = lo; i < hi; ++i) {
      const double x = i->first - p, y = i->second;
      n += 1, sx += x, sy += y, sxx += x * x, sxy += x * y;
    }
    const double slope = (n * sxy - sx * sy) / (n * sxx - sx * sx);
    return (sy - slope * sx) / n;  // the line at x = 0; the least of the block lags is near the line
  }
};

int Compare(const char* heard_path, const char* mon_path, const char* shown_path) {
  const std::vector<float> h = ReadHeard(heard_path), m = ReadRaw(mon_path);
  const std::vector<float> he = Envelope(h), me = Envelope(m);
  const long step = kRate / 10;  // 0.1 s
  // The first point with sound.
  long p = 0;
  while (p + 3 * kRate < long(m.size()) && Rms(m, p, kChunk) < 0.01) p += step;
  if (p + 3 * kRate >= long(m.size())) {
    std::printf("no sound recorded\n");
    return 1;
  }
  struct Point {
    long p;
    double o;
    bool after_jump;
  };
  std::vector<Point> track;
  long jumps = 0;
  double jumped = 0;  // samples
  double o = double(CoarseFind(me, he, p, 0, long(h.size())));
  double speed = 1;
  bool lost = true;
  for (; p + kChunk + 2 * kRate < long(m.size()); p += step) {
    if (Rms(m, p, kChunk) < 0.003) continue;  // nothing to match
    Match f;
    if (!lost) f = FineFind(m, p, h, o + speed * double(p - track.back().p), 12);
    bool jump = false;
    if (f.corr < 0.9) {
      const long c = CoarseFind(me, he, p, long(o) - 3 * kRate + (p - (track.empty() ? p : track.back().p)),
                                long(o) + 3 * kRate + (p - (track.empty() ? p : track.back().p)));
      if (c < 0) continue;
      f = FineFind(m, p, h, double(c), 2 * kBlock);
      if (f.corr < 0.9) {
        lost = true;
        continue;
      }
      jump = !track.empty();
    }
    if (jump) {
      ++jumps;
      jumped += f.offset - (o + double(p - track.back().p));
    } else if (!track.empty() && !lost) {
      speed = (f.offset - track.back().o) / double(p - track.back().p);
    }
    track.push_back({p, f.offset, jump || lost});
    o = f.offset;
    lost = false;
  }
  if (track.size() < 4) {
    std::printf("the recording does not follow heard.wav\n");
    return 1;
  }
  // Speed over 0.2 s: points two steps apart with no jump between.
  std::vector<double> errors;
  for (size_t i = 0; i + 2 < track.size(); ++i) {
    const Point &a = track[i], &b = track[i + 1], &c = track[i + 2];
    if (b.after_jump || c.after_jump || c.p - a.p != 2 * step) continue;
    errors.push_back(std::fabs((c.o - a.o) / double(c.p - a.p) - 1));
  }
  const Point &first = track.front(), &last = track.back();
  const double span_s = double(last.p - first.p) / kRate;
  const double drift_ms = ((last.o - first.o) - jumped - double(last.p - first.p)) * 1e3 / kRate;
  // Silences: 1 ms or more of nothing where heard.wav has sound.
  long silences = 0;
  for (long i = first.p + kChunk; i < last.p;) {
    if (std::fabs(m[size_t(i)]) > 2.0f / 32768) {
      ++i;
      continue;
    }
    long j = i;
    while (j < last.p && std::fabs(m[size_t(j)]) <= 2.0f / 32768) ++j;
    if (j - i >= kRate / 1000) {
      // heard.wav where the track puts sample i
      auto it = std::upper_bound(track.begin(), track.end(), i, [](long v, const Point& q) { return v < q.p; });
      const Point& q = *(it == track.begin() ? it : it - 1);
      if (Rms(h, long(q.o) + (i - q.p), j - i) > 0.001) {
        ++silences;
        if (std::getenv("SOUNDSYNC_TRACK")) std::fprintf(stderr, "silence at %.3f s, %ld samples\n", double(i) / kRate, j - i);
      }
    }
    i = j;
  }
  if (std::getenv("SOUNDSYNC_TRACK"))
    for (const Point& q : track) std::fprintf(stderr, "%ld %.3f %d\n", q.p, q.o - double(q.p), int(q.after_jump));
  std::printf("tracked: %.1f s\nwindows: %zu\n", span_s, errors.size());
  std::printf("speed error p95: %.4f %%\nspeed error max: %.4f %%\n", 100 * Percentile(errors, 0.95),
              errors.empty() ? NAN : 100 * *std::max_element(errors.begin(), errors.end()));
  std::printf("drift: %.2f ms over %.1f s\njumps: %ld (%.1f ms)\nsilences: %ld\n", drift_ms, span_s, jumps,
              jumped * 1e3 / kRate, silences);
  if (shown_path) {
    // Each frame seen at realtime r has machine time f; the sound played at
    // r is heard.wav's sample at the track's offset, whose machine time is
    // its index (heard.wav starts at machine time heard_start_ms).
    Times t;
    std::ifstream tf(std::string(mon_path) + ".times");
    for (double s, r; tf >> s >> r;) t.at.emplace_back(s, r);
    // realtime -> monitor sample, by the times' line
    std::vector<double> offsets;
    std::ifstream sf(shown_path);
    double heard_start_ms = 0;
    sf >> heard_start_ms;
    // Each frame where it first shows (a frame stays on the screen until the
    // next: later grabs of it are older than the sound by then).
    double last_f = NAN;
    for (double r, f; sf >> r >> f;) {
      if (t.at.size() < 2) break;
      if (f == last_f) continue;
      last_f = f;
      // the monitor sample played at r
      double lo = double(first.p), hi = double(last.p);
      if (!(t.Real(lo) <= r && r <= t.Real(hi))) continue;
      for (int k = 0; k < 40; ++k) {
        const double mid = 0.5 * (lo + hi);
        (t.Real(mid) < r ? lo : hi) = mid;
      }
      auto it = std::upper_bound(track.begin(), track.end(), long(lo), [](long v, const Point& q) { return v < q.p; });
      const Point& q = *(it == track.begin() ? it : it - 1);
      const double sound_ms = heard_start_ms + (q.o + (lo - double(q.p))) * 1e3 / kRate;
      offsets.push_back(f - sound_ms);  // > 0: the picture is ahead of its sound
    }
    if (!offsets.empty()) {
      std::printf("picture ahead of sound, as each frame first shows: median %.1f ms, 1st to 99th percentile "
                  "%.1f to %.1f ms, all %.1f to %.1f ms (%zu frames)\n",
                  Percentile(offsets, 0.5), Percentile(offsets, 0.01), Percentile(offsets, 0.99),
                  Percentile(offsets, 0.0), Percentile(offsets, 1.0), offsets.size());
    }
  }
  return 0;
}

int MatchFrames(char** argv) {
  const size_t w = size_t(std::atoi(argv[6])), h = size_t(std::atoi(argv[7])), n = w * h;
  const std::vector<uint8_t> grab = ReadAll(argv[2]), frames = ReadAll(argv[4]);
  std::vector<double> grab_t, frame_t;
  std::ifstream gt(argv[3]), ft(argv[5]);
  for (double t; gt >> t;) grab_t.push_back(t);
  for (double t; ft >> t;) frame_t.push_back(t);
  const size_t ng = std::min(grab.size() / n, grab_t.size()), nf = std::min(frames.size() / n, frame_t.size());
  std::printf("0\n");  // heard.wav starts at machine time 0
  for (size_t g = 0; g < ng; ++g) {
    size_t best = nf;
    double best_d = INFINITY;
    for (size_t f = 0; f < nf; ++f) {
      double d = 0;
      for (size_t i = 0; i < n && d < best_d; ++i) d += std::fabs(double(grab[g * n + i]) - frames[f * n + i]);
      if (d < best_d) best_d = d, best = f;
    }
    // A frame shown as it changed, or one too like others: not told.
    if (best < nf && best_d < 4.0 * double(n))
      std::printf("%.0f %.0f\n", grab_t[g], frame_t[best]);
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 8 && std::strcmp(argv[1], "match") == 0) return MatchFrames(argv);
  if (argc == 4 && std::strcmp(argv[1], "record") == 0) return Record(argv[2], std::atof(argv[3]));
  if ((argc == 4 || argc == 6) && std::strcmp(argv[1], "compare") == 0)
    return Compare(argv[2], argv[3], argc == 6 && std::strcmp(argv[4], "--frames") == 0 ? argv[5] : nullptr);
  std::fprintf(stderr,
               "usage: soundsync record OUT.raw SECONDS\n"
               "       soundsync compare HEARD.wav OUT.raw [--frames SHOWN.txt]\n");
  return 2;
}
