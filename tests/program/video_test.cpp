// --video: the show as a video file, read back with FFmpeg's own libraries
// and held against the recording of the same run (--record): every frame at
// its own time, the pictures scaled sharp, the sound as loud as heard.wav.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswscale/swscale.h>
}

#include "run_odemo.h"
#include "show_frames.h"
#include "wav_read.h"

using testing_odemo::Frame;
using testing_odemo::MakeRunFolder;
using testing_odemo::ReadRecording;
using testing_odemo::RunOdemo;

namespace {

// What a video file holds, decoded.
struct Decoded {
  std::string video_codec, audio_codec;
  int width = 0, height = 0;
  double duration_s = 0;        // of the file
  double audio_s = 0;           // of the sound, by its samples
  std::vector<int64_t> pts_ms;  // of every frame, in the order shown
  std::vector<uint8_t> rgb;     // the frame wanted, as RGB
  double sound_rms = 0;
  AVRational frame_rate{0, 1};  // the stream's, as ffprobe reads it (r_frame_rate)
};

// Decodes the whole file; frame number `want` (from 0) is kept as RGB.
bool Decode(const std::string& path, size_t want, Decoded* out) {
  AVFormatContext* format = nullptr;
  if (avformat_open_input(&format, path.c_str(), nullptr, nullptr) < 0) return false;
  avformat_find_stream_info(format, nullptr);
  out->duration_s = double(format->duration) / AV_TIME_BASE;
  AVCodecContext* dec[2] = {nullptr, nullptr};
  int index[2] = {-1, -1};
  for (int kind = 0; kind < 2; ++kind) {
    AVMediaType type = kind == 0 ? AVMEDIA_TYPE_VIDEO : AVMEDIA_TYPE_AUDIO;
    index[kind] = av_find_best_stream(format, type, -1, -1, nullptr, 0);
    if (index[kind] < 0) return false;
    const AVCodecParameters* par = format->streams[index[kind]]->codecpar;
    const AVCodec* codec = avcodec_find_decoder(par->codec_id);
    dec[kind] = avcodec_alloc_context3(codec);
    avcodec_parameters_to_context(dec[kind], par);
    dec[kind]->pkt_timebase = format->streams[index[kind]]->time_base;
    if (avcodec_open2(dec[kind], codec, nullptr) < 0) return false;
    (kind == 0 ? out->video_codec : out->audio_codec) = codec->name;
  }
  out->width = dec[0]->width;
  out->height = dec[0]->height;
  out->frame_rate = format->streams[index[0]]->r_frame_rate;
  AVPacket* packet = av_packet_alloc();
  AVFrame* frame = av_frame_alloc();
  double sum_sq = 0;
  uint64_t samples = 0;
  auto take = [&](int kind) {
    while (avcodec_receive_frame(dec[kind], frame) == 0) {
      if (kind == 0) {
        AVRational tb = format->streams[index[0]]->time_base;
        out->pts_ms.push_back(av_rescale_q(frame->best_effort_timestamp, tb, {1, 1000}));
        if (out->pts_ms.size() == want + 1) {
          out->rgb.assign(size_t(frame->width) * size_t(frame->height) * 3, 0);
          SwsContext* sws = sws_getContext(frame->width, frame->height, AVPixelFormat(frame->format),
                                           frame->width, frame->height, AV_PIX_FMT_RGB24, SWS_POINT,
                                           nullptr, nullptr, nullptr);
          uint8_t* dst[1] = {out->rgb.data()};
          int stride[1] = {frame->width * 3};
          sws_scale(sws, frame->data, frame->linesize, 0, frame->height, dst, stride);
          sws_freeContext(sws);
        }
      } else {
        for (int i = 0; i < frame->nb_samples; ++i) {
          double x = frame->format == AV_SAMPLE_FMT_FLTP || frame->format == AV_SAMPLE_FMT_FLT
                         ? reinterpret_cast<const float*>(frame->data[0])[i]
                         : reinterpret_cast<const int16_t*>(frame->data[0])[i] / 32768.0;
          sum_sq += x * x;
        }
        samples += uint64_t(frame->nb_samples);
        out->audio_s = double(samples) / frame->sample_rate;
      }
      av_frame_unref(frame);
    }
  };
  while (av_read_frame(format, packet) >= 0) {
    for (int kind = 0; kind < 2; ++kind)
      if (packet->stream_index == index[kind] && avcodec_send_packet(dec[kind], packet) == 0) take(kind);
    av_packet_unref(packet);
  }
  for (int kind = 0; kind < 2; ++kind) {
    avcodec_send_packet(dec[kind], nullptr);
    take(kind);
    avcodec_free_context(&dec[kind]);
  }
  std::sort(out->pts_ms.begin(), out->pts_ms.end());
  out->sound_rms = samples ? std::sqrt(sum_sq / double(samples)) : 0;
  av_frame_free(&frame);
  av_packet_free(&packet);
  avformat_close_input(&format);
  return true;
}

// heard.wav's level from machine time `from_ms` on.
double HeardRms(const std::string& path, int64_t from_ms) {
  testing_odemo::Wav w = testing_odemo::ReadWav(path);
  // A sample index, not a byte offset: 500 ms at 44100 Hz gives 22050, and the loop starts at byte
  // 44100. This counts on 16-bit mono data.
  size_t first = size_t(from_ms) * w.rate / 1000;
  double sum_sq = 0;
  size_t n = 0;
  for (size_t i = first * 2; i + 1 < w.data.size(); i += 2, ++n) {
    // Low byte first; the cast restores the sign, so bytes FF FF become 65535 and then -1.
    double x = int16_t(w.data[i] | w.data[i + 1] << 8) / 32768.0;
    sum_sq += x * x;
  }
  return n ? std::sqrt(sum_sq / double(n)) : 0;
}

struct Case {
  const char* file;
  const char* size;  // --video-size, or null for the default
  int width, height;
  int area_x, area_y, area_w, area_h;  // where the 4:3 picture lies in it
  const char* video_codec;
  const char* audio_codec;
  const char* start = nullptr;  // --start: the video and the recording from there
};

void Check(const Case& c) {
  SCOPED_TRACE(c.file);
  std::string dir = MakeRunFolder("video");
  std::vector<std::string> args = {"--headless", "--time", "12:00:00", "/D1", "/M4", "/P1",
                                   "--keys", "6:Esc", "--record", "rec", "--video", c.file};
  if (c.size) args.insert(args.end(), {"--video-size", c.size});
  if (c.start) args.insert(args.end(), {"--start", c.start});
  auto r = RunOdemo(args, dir);
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_NE(r.err.find(std::string(c.file) + ": "), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("times real time"), std::string::npos) << r.err;

  const std::vector<Frame> frames = ReadRecording(dir + "/rec", false);
  ASSERT_GT(frames.size(), 50u);
  if (c.start) {  // at the first retrace from there
    EXPECT_GE(double(frames[0].time_ms), std::atof(c.start) * 1000);
    EXPECT_LT(double(frames[0].time_ms), std::atof(c.start) * 1000 + 15);
  }
  const size_t want = frames.size() / 2;
  Decoded d;
  ASSERT_TRUE(Decode(dir + "/" + c.file, want, &d));
  EXPECT_EQ(d.video_codec, c.video_codec);
  EXPECT_EQ(d.audio_codec, c.audio_codec);
  EXPECT_EQ(d.width, c.width);
  EXPECT_EQ(d.height, c.height);
  // The VGA's refresh, whose retraces every frame comes at: a millisecond
  // clock once read as 1000 frames a second.
  EXPECT_EQ(d.frame_rate.num, 70);
  EXPECT_EQ(d.frame_rate.den, 1);

  // One video frame for every recorded frame, at its own time (the file may
  // start them all a little late: the sound encoder's lead-in).
  ASSERT_EQ(d.pts_ms.size(), frames.size());
  for (size_t i = 0; i < frames.size(); ++i)
    ASSERT_NEAR(double(d.pts_ms[i] - d.pts_ms[0]), double(frames[i].time_ms - frames[0].time_ms), 1.0)
        << "frame " << i;
  const double shown_s = double(frames.back().time_ms - frames[0].time_ms) / 1000;
  EXPECT_GT(d.duration_s, shown_s);
  EXPECT_LT(d.duration_s, shown_s + 1.0);
  EXPECT_NEAR(d.audio_s, d.duration_s, 0.1);

  // The picture: the recorded frame scaled into the 4:3 area, black around.
  Frame png;
  ASSERT_TRUE(testing_odemo::ReadPng(dir + "/rec/" + frames[want].file, &png));
  double diff = 0;
  size_t far = 0, border = 0, border_pixels = 0;
  for (int y = 0; y < d.height; ++y)
    for (int x = 0; x < d.width; ++x) {
      const uint8_t* p = &d.rgb[(size_t(y) * size_t(d.width) + size_t(x)) * 3];
      const bool inside = x >= c.area_x && x < c.area_x + c.area_w && y >= c.area_y && y < c.area_y + c.area_h;
      if (!inside) {
        ++border_pixels;
        border += p[0] > 12 || p[1] > 12 || p[2] > 12;
        continue;
      }
      testing_odemo::Rgb e = png.At((x - c.area_x) * 320 / c.area_w, (y - c.area_y) * 200 / c.area_h);
      int dd = std::abs(p[0] - e.r) + std::abs(p[1] - e.g) + std::abs(p[2] - e.b);
      diff += dd;
      far += dd > 120;
    }
  const double pixels = double(c.area_w) * c.area_h;
  EXPECT_LT(diff / pixels, 24.0) << "mean difference over R, G and B";
  EXPECT_LT(double(far) / pixels, 0.02);
  EXPECT_LE(double(border), 0.001 * double(border_pixels)) << "black around the picture";

  // The sound: heard.wav's, from the first frame on (where it begins after
  // --start).
  double heard = HeardRms(dir + "/rec/heard.wav", c.start ? 0 : frames[0].time_ms);
  ASSERT_GT(heard, 0.01);
  EXPECT_NEAR(20 * std::log10(d.sound_rms / heard), 0.0, 1.0);
  std::filesystem::remove_all(dir);
}

TEST(Video, Mp4HoldsTheShowFrameByFrameWithItsSound) {
  Check({"show.mp4", nullptr, 1280, 960, 0, 0, 1280, 960, "h264", "aac"});
}

// From --start on.
TEST(Video, WebmAtAWideSizeKeepsTheShapeInTheMiddle) {
  Check({"show.webm", "800x480", 800, 480, 80, 0, 640, 480, "vp9", "opus", "2.5"});
}

TEST(Video, MissingEncodersAndBadNamesStopBeforeTheShow) {
  auto r = RunOdemo({"--headless", "/D0", "--video", "a.avi"}, MakeRunFolder("video-bad"));
  EXPECT_EQ(r.exit_code, 2);
  EXPECT_NE(r.err.find("--video"), std::string::npos) << r.err;
  // Empty standard output shows that the program stopped before printing its first start-up line.
  EXPECT_EQ(r.out, "");
  r = RunOdemo({"--headless", "/D0", "--video", "/nonexistent/a.mp4"}, MakeRunFolder("video-bad"));
  EXPECT_EQ(r.exit_code, 2);
  EXPECT_NE(r.err.find("/nonexistent/a.mp4: cannot be written"), std::string::npos) << r.err;
  EXPECT_EQ(r.out, "");
  // A show that ends before its first picture leaves no file.
  std::string dir = MakeRunFolder("video-none");
  // Without the XMS driver the start-up fails with exit code 1, after the video option was
  // accepted but before a frame exists.
  r = RunOdemo({"--headless", "--no-xms", "--video", "a.mp4"}, dir);
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_NE(r.err.find("showed no picture"), std::string::npos) << r.err;
  EXPECT_FALSE(std::filesystem::exists(dir + "/a.mp4"));
}

}  // namespace
