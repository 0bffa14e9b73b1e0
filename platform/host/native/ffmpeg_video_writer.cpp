#include <strings.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/audio_fifo.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

#include "platform/devices/vga.h"
#include "platform/host/native/video_module.h"
#include "platform/output/video_writer.h"

namespace pc {
namespace {

constexpr int kSoundRateHz = 48000;  // both AAC and Opus take it
// The picture's clock: the VGA's refresh. The show's frames all come at its
// retraces, so every frame keeps its own time exactly, and the stream's rate
// reads as the refresh (70 frames a second, most of them held), where a
// millisecond clock read as 1000.
constexpr AVRational kRefresh = {1, int(kVgaFramesPerSecond)};
constexpr int64_t kNsPerRefresh = 1'000'000'000 / kVgaFramesPerSecond;

// Machine time from the first frame, in refreshes, to the nearest.
int64_t RefreshesSince(int64_t first_ns, int64_t t_ns) {
  return ((t_ns - first_ns) * kVgaFramesPerSecond + 500'000'000) / 1'000'000'000;
}
// Frames waiting for the encoder; the display waits when this many are queued.
constexpr size_t kMaxQueued = 16;
// Samples kept from before the first frame (they may still be needed).
constexpr size_t kMaxEarlySamples = 1 << 16;

// For each video pixel along one axis, the screen pixels it covers with
// their share of it in 1/256: area sampling, so whole-number factors repeat
// pixels exactly and the others blend only where a pixel edge falls inside.
struct Taps {
  std::vector<int> first, count, src, weight;
};
Taps AreaTaps(int from, int to) {
  Taps t;
  for (int i = 0; i < to; ++i) {
    // Video pixel i covers [i * from, (i + 1) * from) in 1/to screen pixels.
    int64_t a = int64_t(i) * from, b = int64_t(i + 1) * from;
    t.first.push_back(int(t.src.size()));
    int total = 0;
    for (int64_t s = a / to; s * to < b; ++s) {
      int64_t lo = std::max(a, s * to), hi = std::min(b, (s + 1) * to);
      int w = int((hi - lo) * 256 / (b - a));
      t.src.push_back(int(s));
      t.weight.push_back(w);
      total += w;
    }
    t.weight.back() += 256 - total;
    t.count.push_back(int(t.src.size()) - t.first.back());
  }
  return t;
}

// One plane of the video (Y at full size, U and V at half): the screen's
// pixels through a colour table, scaled into the 4:3 area, `border` around.
struct Plane {
  int width = 0, height = 0, x0 = 0, y0 = 0, w = 0, h = 0;
  uint8_t border = 0;
  Taps cols, rows;
  std::vector<uint16_t> across;  // each screen row at w pixels, in 1/256

  void Init(int plane_w, int plane_h, int area_x, int area_y, int area_w, int area_h, uint8_t fill) {
    width = plane_w, height = plane_h, x0 = area_x, y0 = area_y, w = area_w, h = area_h, border = fill;
    cols = AreaTaps(kShownWidth, w);
    rows = AreaTaps(kShownHeight, h);
    across.assign(size_t(w) * kShownHeight, 0);
  }

  void Draw(const uint8_t* pixels, const uint8_t* lut, uint8_t* out, int stride) {
    for (int y = 0; y < kShownHeight; ++y) {
      const uint8_t* in = pixels + size_t(y) * kShownWidth;
      uint16_t* to = across.data() + size_t(y) * size_t(w);
      for (int x = 0; x < w; ++x) {
        unsigned sum = 0;
        for (int k = cols.first[size_t(x)], e = k + cols.count[size_t(x)]; k < e; ++k)
          sum += unsigned(cols.weight[size_t(k)]) * lut[in[cols.src[size_t(k)]]];
        to[x] = uint16_t(sum);
      }
    }
    for (int y = 0; y < height; ++y) {
      uint8_t* dst = out + size_t(y) * size_t(stride);
      const int ay = y - y0;
      if (ay < 0 || ay >= h) {
        std::memset(dst, border, size_t(width));
        continue;
      }
      std::memset(dst, border, size_t(x0));
      std::memset(dst + x0 + w, border, size_t(width - x0 - w));
      uint8_t* row = dst + x0;
      const int k0 = rows.first[size_t(ay)], n = rows.count[size_t(ay)];
      if (n == 1) {
        const uint16_t* a = across.data() + size_t(rows.src[size_t(k0)]) * size_t(w);
        for (int x = 0; x < w; ++x) row[x] = uint8_t((a[x] + 128) >> 8);
        continue;
      }
      for (int x = 0; x < w; ++x) {
        uint32_t sum = 0;
        for (int k = k0; k < k0 + n; ++k)
          sum += uint32_t(rows.weight[size_t(k)]) * across[size_t(rows.src[size_t(k)]) * size_t(w) + size_t(x)];
        row[x] = uint8_t(std::min<uint32_t>(255, (sum + 32768) >> 16));
      }
    }
  }
};

// The picture: the largest 4:3 area inside the video, on even pixels, in
// BT.601 limited-range YUV 4:2:0.
struct Picture {
  Plane y, u, v;

  void Init(int width, int height) {
    int w, h;
    if (int64_t(width) * 3 >= int64_t(height) * 4) {
      h = height;
      w = (height * 4 / 3) & ~1;
    } else {
      w = width;
      h = (width * 3 / 4) & ~1;
    }
    const int x0 = ((width - w) / 2) & ~1, y0 = ((height - h) / 2) & ~1;
    y.Init(width, height, x0, y0, w, h, 16);
    u.Init(width / 2, height / 2, x0 / 2, y0 / 2, w / 2, h / 2, 128);
    v.Init(width / 2, height / 2, x0 / 2, y0 / 2, w / 2, h / 2, 128);
  }

  void Draw(const DisplayFrame& frame, AVFrame* out) {
    uint8_t ly[256], lu[256], lv[256];
    for (int i = 0; i < 256; ++i) {
      const double r = DacTo8(frame.dac[size_t(i) * 3]), g = DacTo8(frame.dac[size_t(i) * 3 + 1]),
                   b = DacTo8(frame.dac[size_t(i) * 3 + 2]);
      ly[i] = uint8_t(std::lround(16 + (65.481 * r + 128.553 * g + 24.966 * b) / 255));
      lu[i] = uint8_t(std::lround(128 + (-37.797 * r - 74.203 * g + 112.0 * b) / 255));
      lv[i] = uint8_t(std::lround(128 + (112.0 * r - 93.786 * g - 18.214 * b) / 255));
    }
    y.Draw(frame.pixels.data(), ly, out->data[0], out->linesize[0]);
    u.Draw(frame.pixels.data(), lu, out->data[1], out->linesize[1]);
    v.Draw(frame.pixels.data(), lv, out->data[2], out->linesize[2]);
  }
};

struct VideoState {
  std::mutex mutex;
  std::condition_variable changed;
  bool active = false;
  bool stop = false;
  std::thread writer;
  std::string path;
  std::chrono::steady_clock::time_point started;

  // Handed over by the machine, under the mutex.
  std::deque<std::unique_ptr<DisplayFrame>> frames;
  std::vector<float> samples;  // input-rate samples not yet taken
  uint64_t samples_dropped = 0;  // early ones no frame came for, before `samples`
  bool any_frame = false;
  int64_t end_ns = -1;
  int in_rate = 0;
  int64_t sound_start_ns = 0;

  // The writer's own.
  AVFormatContext* format = nullptr;
  AVCodecContext* venc = nullptr;
  AVCodecContext* aenc = nullptr;
  AVStream* vstream = nullptr;
  AVStream* astream = nullptr;
  SwrContext* swr = nullptr;
  AVAudioFifo* fifo = nullptr;
  AVFrame* vframe = nullptr;
  AVFrame* aframe = nullptr;
  AVPacket* packet = nullptr;
  Picture picture;
  std::unique_ptr<DisplayFrame> held;  // sent once the next frame gives its length
  int64_t first_ns = -1;
  int64_t last_pts = -1;
  uint64_t frames_written = 0;
  uint64_t samples_taken = 0;     // input samples seen (from sound_start_ns)
  int64_t sound_out = 0;          // samples at 48 kHz given to the encoder
  std::vector<std::pair<int64_t, int64_t>> durations;  // pts -> duration, in refreshes
  bool failed = false;
};

VideoState& Writer() {
  static VideoState* state = new VideoState();
  return *state;
}

std::string AvError(int code) {
  char buf[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(code, buf, sizeof buf);
  return buf;
}

bool EndsWith(const std::string& s, const char* ext) {
  size_t n = std::strlen(ext);
  return s.size() > n && strcasecmp(s.c_str() + s.size() - n, ext) == 0;
}

void Fail(VideoState& v, const std::string& what) {
  if (!v.failed) std::fprintf(stderr, "odemo: video %s: %s\n", v.path.c_str(), what.c_str());
  v.failed = true;
}

// Every packet the encoder has ready, into the file.
void Drain(VideoState& v, AVCodecContext* enc, AVStream* stream) {
  for (;;) {
    int r = avcodec_receive_packet(enc, v.packet);
    if (r == AVERROR(EAGAIN) || r == AVERROR_EOF) return;
    if (r < 0) {
      Fail(v, "encoding: " + AvError(r));
      return;
    }
    if (enc == v.venc) {
      for (auto& [pts, duration] : v.durations)
        if (pts == v.packet->pts) v.packet->duration = duration;
    }
    av_packet_rescale_ts(v.packet, enc->time_base, stream->time_base);
    v.packet->stream_index = stream->index;
    r = av_interleaved_write_frame(v.format, v.packet);
    if (r < 0) Fail(v, "writing: " + AvError(r));
  }
}

// The held frame, lasting until machine time `until_ns`.
void SendHeld(VideoState& v, int64_t until_ns) {
  if (!v.held || v.failed) return;
  int64_t pts = RefreshesSince(v.first_ns, v.held->time_ns);
  if (pts <= v.last_pts) pts = v.last_pts + 1;  // strictly rising, whatever the rounding
  int64_t end = RefreshesSince(v.first_ns, until_ns);
  v.last_pts = pts;
  v.durations.emplace_back(pts, std::max<int64_t>(1, end - pts));
  if (v.durations.size() > 64) v.durations.erase(v.durations.begin());
  if (av_frame_make_writable(v.vframe) < 0) return Fail(v, "no memory for a frame");
  v.picture.Draw(*v.held, v.vframe);
  v.vframe->pts = pts;
  int r = avcodec_send_frame(v.venc, v.vframe);
  if (r < 0) return Fail(v, "encoding: " + AvError(r));
  ++v.frames_written;
  v.held.reset();
  Drain(v, v.venc, v.vstream);
}

// Whole encoder frames of sound from the FIFO (all of it, padded, at the end).
void EncodeSound(VideoState& v, bool last) {
  const int n = v.aenc->frame_size > 0 ? v.aenc->frame_size : 1024;
  while (!v.failed && (av_audio_fifo_size(v.fifo) >= n || (last && av_audio_fifo_size(v.fifo) > 0))) {
    if (av_frame_make_writable(v.aframe) < 0) return Fail(v, "no memory for sound");
    int got = av_audio_fifo_read(v.fifo, reinterpret_cast<void**>(v.aframe->data), n);
    if (got < n)
      av_samples_set_silence(v.aframe->data, got, n - got, 1, v.aenc->sample_fmt);
    v.aframe->pts = v.sound_out;
    v.sound_out += n;
    int r = avcodec_send_frame(v.aenc, v.aframe);
    if (r < 0) return Fail(v, "encoding the sound: " + AvError(r));
    Drain(v, v.aenc, v.astream);
  }
}

// Input samples through the resampler into the FIFO, those before the first
// frame dropped.
void TakeSamples(VideoState& v, std::vector<float>& in) {
  if (v.first_ns < 0 || in.empty() || v.failed || !v.swr) return;
  uint64_t skip_to = uint64_t(std::max<int64_t>(
      0, int64_t((__int128)(v.first_ns - v.sound_start_ns) * v.in_rate / 1'000'000'000)));
  size_t from = 0;
  if (v.samples_taken < skip_to) from = size_t(std::min<uint64_t>(in.size(), skip_to - v.samples_taken));
  v.samples_taken += in.size();
  if (from >= in.size()) return;
  const uint8_t* src[1] = {reinterpret_cast<const uint8_t*>(in.data() + from)};
  int count = int(in.size() - from);
  int room = swr_get_out_samples(v.swr, count);
  uint8_t** out = nullptr;
  if (av_samples_alloc_array_and_samples(&out, nullptr, 1, room, v.aenc->sample_fmt, 0) < 0)
    return Fail(v, "no memory for sound");
  int made = swr_convert(v.swr, out, room, src, count);
  if (made > 0) av_audio_fifo_write(v.fifo, reinterpret_cast<void**>(out), made);
  av_freep(&out[0]);
  av_freep(&out);
  EncodeSound(v, false);
}

// The end: the last frame lasts until the picture ended; the sound is cut
// or padded to the same length.
void Complete(VideoState& v, int64_t end_ns) {
  if (v.first_ns < 0) {
    Fail(v, "the show showed no picture");
    return;
  }
  if (v.held) end_ns = std::max(end_ns, v.held->time_ns + kNsPerRefresh);
  SendHeld(v, end_ns);
  avcodec_send_frame(v.venc, nullptr);
  Drain(v, v.venc, v.vstream);
  // What the resampler still holds, then the sound to the picture's length.
  int room = v.swr ? swr_get_out_samples(v.swr, 0) : 0;
  if (room > 0) {
    uint8_t** out = nullptr;
    if (av_samples_alloc_array_and_samples(&out, nullptr, 1, room, v.aenc->sample_fmt, 0) >= 0) {
      int made = swr_convert(v.swr, out, room, nullptr, 0);
      if (made > 0) av_audio_fifo_write(v.fifo, reinterpret_cast<void**>(out), made);
      av_freep(&out[0]);
      av_freep(&out);
    }
  }
  int64_t want = int64_t((__int128)(end_ns - v.first_ns) * kSoundRateHz / 1'000'000'000);
  int64_t have = v.sound_out + av_audio_fifo_size(v.fifo);
  if (have > want) av_audio_fifo_drain(v.fifo, int(std::min<int64_t>(have - want, av_audio_fifo_size(v.fifo))));
  int64_t pad = want - v.sound_out - av_audio_fifo_size(v.fifo);
  if (pad > 0) {
    std::vector<uint8_t> silence(size_t(pad) * size_t(av_get_bytes_per_sample(v.aenc->sample_fmt)), 0);
    if (v.aenc->sample_fmt == AV_SAMPLE_FMT_U8 || v.aenc->sample_fmt == AV_SAMPLE_FMT_U8P)
      std::fill(silence.begin(), silence.end(), 0x80);
    void* planes[1] = {silence.data()};
    av_audio_fifo_write(v.fifo, planes, int(pad));
  }
  EncodeSound(v, true);
  avcodec_send_frame(v.aenc, nullptr);
  Drain(v, v.aenc, v.astream);
}

void WriterLoop() {
  VideoState& v = Writer();
  std::vector<float> samples;
  for (;;) {
    std::unique_ptr<DisplayFrame> frame;
    bool stop;
    int64_t end_ns;
    {
      std::unique_lock<std::mutex> lock(v.mutex);
      // Sound waits for the first frame, which tells where it starts.
      v.changed.wait(lock, [&] {
        return v.stop || !v.frames.empty() || (v.any_frame && v.samples.size() >= 4096);
      });
      // Sound up to the next frame's time first keeps the file interleaved.
      samples.swap(v.samples);
      v.samples.clear();
      v.samples_taken += v.samples_dropped;
      v.samples_dropped = 0;
      if (!v.frames.empty()) {
        frame = std::move(v.frames.front());
        v.frames.pop_front();
      }
      stop = v.stop && v.frames.empty() && !frame;
      end_ns = v.end_ns;
    }
    v.changed.notify_all();
    if (frame) {
      if (v.first_ns < 0) v.first_ns = frame->time_ns;
      SendHeld(v, frame->time_ns);
      v.held = std::move(frame);
    }
    TakeSamples(v, samples);
    samples.clear();
    if (stop) {
      if (!v.failed) Complete(v, end_ns);
      return;
    }
  }
}

bool OpenEncoder(VideoState& v, AVCodecContext* enc, const AVCodec* codec, AVStream** stream,
                 AVDictionary** options, std::string* error) {
  if (v.format->oformat->flags & AVFMT_GLOBALHEADER) enc->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  int r = avcodec_open2(enc, codec, options);
  av_dict_free(options);
  if (r < 0) {
    *error = std::string("cannot open the ") + codec->name + " encoder: " + AvError(r);
    return false;
  }
  *stream = avformat_new_stream(v.format, nullptr);
  if (!*stream || avcodec_parameters_from_context((*stream)->codecpar, enc) < 0) {
    *error = "no memory for a stream";
    return false;
  }
  (*stream)->time_base = enc->time_base;
  return true;
}

void Release(VideoState& v) {
  if (v.format && !(v.format->oformat->flags & AVFMT_NOFILE) && v.format->pb) avio_closep(&v.format->pb);
  avformat_free_context(v.format);
  avcodec_free_context(&v.venc);
  avcodec_free_context(&v.aenc);
  swr_free(&v.swr);
  if (v.fifo) av_audio_fifo_free(v.fifo);
  av_frame_free(&v.vframe);
  av_frame_free(&v.aframe);
  av_packet_free(&v.packet);
  v.format = nullptr;
  v.fifo = nullptr;
}

bool Open(VideoState& v, int width, int height, std::string* error) {
  const bool webm = EndsWith(v.path, ".webm");
  if (!webm && !EndsWith(v.path, ".mp4")) {
    *error = "the name must end in .mp4 or .webm";
    return false;
  }
  const AVCodec* vc = avcodec_find_encoder_by_name(webm ? "libvpx-vp9" : "libx264");
  if (!vc) {
    *error = webm ? "this FFmpeg has no VP9 encoder (libvpx-vp9); try a .mp4 name"
                  : "this FFmpeg has no H.264 encoder (libx264); try a .webm name";
    return false;
  }
  const AVCodec* ac = webm ? avcodec_find_encoder_by_name("libopus") : avcodec_find_encoder(AV_CODEC_ID_AAC);
  if (!ac && webm) ac = avcodec_find_encoder(AV_CODEC_ID_OPUS);
  if (!ac) {
    *error = webm ? "this FFmpeg has no Opus encoder (libopus)" : "this FFmpeg has no AAC encoder";
    return false;
  }
  int r = avformat_alloc_output_context2(&v.format, nullptr, webm ? "webm" : "mp4", v.path.c_str());
  if (r < 0 || !v.format) {
    *error = "no muxer: " + AvError(r);
    return false;
  }

  v.venc = avcodec_alloc_context3(vc);
  v.venc->width = width;
  v.venc->height = height;
  v.venc->pix_fmt = AV_PIX_FMT_YUV420P;
  v.venc->thread_count = int(std::clamp(std::thread::hardware_concurrency(), 1u, 8u));
  v.venc->time_base = kRefresh;
  v.venc->framerate = {int(kVgaFramesPerSecond), 4};  // a hint for the rate control only
  v.venc->colorspace = AVCOL_SPC_BT470BG;
  v.venc->color_primaries = AVCOL_PRI_BT470BG;
  v.venc->color_trc = AVCOL_TRC_GAMMA22;
  v.venc->color_range = AVCOL_RANGE_MPEG;
  AVDictionary* vopts = nullptr;
  if (webm) {
    av_dict_set(&vopts, "deadline", "realtime", 0);
    av_dict_set(&vopts, "cpu-used", "8", 0);
    av_dict_set(&vopts, "row-mt", "1", 0);
    av_dict_set(&vopts, "tile-columns", "2", 0);
    av_dict_set(&vopts, "crf", "24", 0);
    av_dict_set(&vopts, "b", "0", 0);
  } else {
    av_dict_set(&vopts, "preset", "superfast", 0);
    av_dict_set(&vopts, "crf", "18", 0);
  }
  if (!OpenEncoder(v, v.venc, vc, &v.vstream, &vopts, error)) return false;
  // WebM keeps times in milliseconds whatever the stream's clock: the track's
  // default frame length, one refresh, tells readers the rate instead.
  if (webm) v.vstream->avg_frame_rate = av_inv_q(kRefresh);

  v.aenc = avcodec_alloc_context3(ac);
  v.aenc->sample_fmt = ac->sample_fmts ? ac->sample_fmts[0] : AV_SAMPLE_FMT_FLTP;
  v.aenc->sample_rate = kSoundRateHz;
  av_channel_layout_default(&v.aenc->ch_layout, 1);
  v.aenc->bit_rate = 128000;
  v.aenc->time_base = {1, kSoundRateHz};
  v.aenc->strict_std_compliance = FF_COMPLIANCE_EXPERIMENTAL;  // FFmpeg's own Opus, if it comes to that
  AVDictionary* aopts = nullptr;
  if (!OpenEncoder(v, v.aenc, ac, &v.astream, &aopts, error)) return false;

  if (!(v.format->oformat->flags & AVFMT_NOFILE) &&
      (r = avio_open(&v.format->pb, v.path.c_str(), AVIO_FLAG_WRITE)) < 0) {
    *error = "cannot be written: " + AvError(r);
    return false;
  }
  if ((r = avformat_write_header(v.format, nullptr)) < 0) {
    *error = "cannot start the file: " + AvError(r);
    return false;
  }
  v.picture.Init(width, height);
  v.vframe = av_frame_alloc();
  v.aframe = av_frame_alloc();
  v.packet = av_packet_alloc();
  v.fifo = av_audio_fifo_alloc(v.aenc->sample_fmt, 1, kSoundRateHz);
  if (!v.vframe || !v.aframe || !v.packet || !v.fifo) {
    *error = "no memory for the encoders";
    return false;
  }
  v.vframe->format = AV_PIX_FMT_YUV420P;
  v.vframe->width = width;
  v.vframe->height = height;
  v.aframe->format = v.aenc->sample_fmt;
  v.aframe->sample_rate = kSoundRateHz;
  av_channel_layout_copy(&v.aframe->ch_layout, &v.aenc->ch_layout);
  v.aframe->nb_samples = v.aenc->frame_size > 0 ? v.aenc->frame_size : 1024;
  if (av_frame_get_buffer(v.vframe, 0) < 0 || av_frame_get_buffer(v.aframe, 0) < 0) {
    *error = "no memory for the encoders";
    return false;
  }
  return true;
}

}  // namespace

bool VideoStart(const std::string& path, int width, int height, std::string* error) {
  VideoFinish();
  VideoState& v = Writer();
  v.path = path;
  v.failed = false;
  v.first_ns = v.last_pts = v.end_ns = -1;
  v.frames_written = v.samples_taken = 0;
  v.sound_out = 0;
  v.in_rate = 0;
  v.durations.clear();
  v.frames.clear();
  v.samples.clear();
  v.samples_dropped = 0;
  v.any_frame = false;
  v.held.reset();
  av_log_set_level(AV_LOG_ERROR);
  if (!Open(v, width, height, error)) {
    *error = path + ": " + *error;
    Release(v);
    return false;
  }
  v.started = std::chrono::steady_clock::now();
  v.stop = false;
  v.active = true;
  v.writer = std::thread(WriterLoop);
  return true;
}

bool VideoActive() { return Writer().active; }

void VideoSetSound(int rate_hz, int64_t start_ns) {
  VideoState& v = Writer();
  if (!v.active) return;
  std::lock_guard<std::mutex> lock(v.mutex);
  if (v.in_rate != 0) return;
  v.in_rate = rate_hz;
  v.sound_start_ns = start_ns;
  // The writer's own, set before any sample can reach it.
  AVChannelLayout mono;
  av_channel_layout_default(&mono, 1);
  if (swr_alloc_set_opts2(&v.swr, &v.aenc->ch_layout, v.aenc->sample_fmt, kSoundRateHz, &mono,
                          AV_SAMPLE_FMT_FLT, rate_hz, 0, nullptr) < 0 ||
      swr_init(v.swr) < 0)
    Fail(v, "cannot convert the sound");
}

void VideoAddSamples(const float* samples, size_t count) {
  VideoState& v = Writer();
  if (!v.active || count == 0) return;
  {
    std::lock_guard<std::mutex> lock(v.mutex);
    v.samples.insert(v.samples.end(), samples, samples + count);
    // Before the first frame nobody takes them: keep the latest only.
    if (!v.any_frame && v.samples.size() > kMaxEarlySamples) {
      size_t drop = v.samples.size() - kMaxEarlySamples / 2;
      v.samples.erase(v.samples.begin(), v.samples.begin() + long(drop));
      v.samples_dropped += drop;
    }
  }
  v.changed.notify_all();
}

void VideoAddFrame(const DisplayFrame& frame) {
  VideoState& v = Writer();
  if (!v.active) return;
  auto copy = std::make_unique<DisplayFrame>(frame);
  std::unique_lock<std::mutex> lock(v.mutex);
  v.changed.wait(lock, [&] { return v.frames.size() < kMaxQueued; });
  v.frames.push_back(std::move(copy));
  v.any_frame = true;
  lock.unlock();
  v.changed.notify_all();
}

void VideoEndAt(int64_t end_ns) {
  VideoState& v = Writer();
  std::lock_guard<std::mutex> lock(v.mutex);
  v.end_ns = end_ns;
}

void VideoFinish() {
  VideoState& v = Writer();
  if (!v.active) return;
  {
    std::lock_guard<std::mutex> lock(v.mutex);
    v.stop = true;
  }
  v.changed.notify_all();
  v.writer.join();
  v.active = false;
  int r = v.failed ? 0 : av_write_trailer(v.format);
  if (r < 0) Fail(v, "cannot complete the file: " + AvError(r));
  double made_s = std::chrono::duration<double>(std::chrono::steady_clock::now() - v.started).count();
  double show_s = double(v.sound_out) / kSoundRateHz;
  Release(v);
  if (v.failed) std::remove(v.path.c_str());  // no half-written file is left
  if (!v.failed)
    std::fprintf(stderr, "odemo: %s: %.1f s of show, %llu frames, made in %.1f s (%.1f times real time)\n",
                 v.path.c_str(), show_s, static_cast<unsigned long long>(v.frames_written), made_s,
                 made_s > 0 ? show_s / made_s : 0.0);
}

}  // namespace pc

// Everything else in the module is hidden (built with -fvisibility=hidden).
extern "C" __attribute__((visibility("default"))) const pc::VideoModule* odemo_video_module() {
  static const pc::VideoModule table{pc::kVideoModuleAbi, sizeof(pc::DisplayFrame), pc::VideoStart,
                                     pc::VideoActive, pc::VideoSetSound, pc::VideoAddSamples,
                                     pc::VideoAddFrame, pc::VideoEndAt, pc::VideoFinish};
  return &table;
}
