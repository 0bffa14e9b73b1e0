#include "platform/output/recorder.h"

#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/host/host_files.h"
#include "platform/host/host_threads.h"
#include "platform/host/png_writer.h"

namespace pc {
namespace {

// Frames waiting for the writer; the display waits when this many are queued.
constexpr size_t kMaxQueued = 32;

struct RecorderState {
  std::filesystem::path dir;
  std::FILE* index = nullptr;
  uint64_t written = 0;
  std::vector<std::pair<std::string, int64_t>> shown;  // name, time in ms
  bool active = false;
  bool failed = false;        // the frames: none is written after a failure
  bool run_failed = false;    // any part of the recording, for the exit code
  std::mutex mutex;
  std::condition_variable changed;
  std::deque<std::unique_ptr<DisplayFrame>> queue;
  bool stop = false;
  std::thread writer;
};

RecorderState& Recorder() {
  static RecorderState* state = new RecorderState();
  return *state;
}

void WriteFrame(RecorderState& r, const DisplayFrame& frame) {
  if (r.failed) return;
  char name[32];
  std::snprintf(name, sizeof name, "frame-%06llu.png", static_cast<unsigned long long>(r.written + 1));
  // A palette picture: a third of the bytes to compress, and no conversion.
  uint8_t palette[768];
  for (size_t i = 0; i < 768; ++i) palette[i] = DacTo8(frame.dac[i]);
  std::string error;
  if (!WriteIndexedPng((r.dir / name).string(), kShownWidth, kShownHeight, frame.pixels.data(), palette,
                       true, &error)) {
    r.failed = true;
    RecordingFailed(error);
    return;
  }
  ++r.written;
  int64_t ms = frame.time_ns / 1'000'000;
  if (std::fprintf(r.index, "%s %lld\n", name, static_cast<long long>(ms)) < 0)
    RecordingFailed("cannot write " + (r.dir / "frames.txt").string());
  r.shown.emplace_back(name, ms);
}

void WriterLoop() {
  RecorderState& r = Recorder();
  for (;;) {
    std::unique_ptr<DisplayFrame> frame;
    {
      std::unique_lock<std::mutex> lock(r.mutex);
      r.changed.wait(lock, [&] { return r.stop || !r.queue.empty(); });
      if (r.queue.empty()) return;
      frame = std::move(r.queue.front());
      r.queue.pop_front();
    }
    r.changed.notify_all();
    WriteFrame(r, *frame);
  }
}

// frames.ffconcat: the frames with their durations for ffmpeg's concat
// demuxer (the last frame is named twice so that its duration counts).
void WriteConcatList(RecorderState& r) {
  if (r.shown.empty()) return;
  const std::string path = (r.dir / "frames.ffconcat").string();
  std::string why;
  std::FILE* f = HostCreateForWriting(path, true, &why);
  if (!f) {
    RecordingFailed("cannot write " + why);
    return;
  }
  std::fprintf(f, "ffconcat version 1.0\n");
  for (size_t i = 0; i < r.shown.size(); ++i) {
    int64_t next = i + 1 < r.shown.size() ? r.shown[i + 1].second : r.shown[i].second + 55;
    std::fprintf(f, "file %s\nduration %.3f\n", r.shown[i].first.c_str(),
                 double(next - r.shown[i].second) / 1000.0);
  }
  std::fprintf(f, "file %s\n", r.shown.back().first.c_str());
  if (std::ferror(f) || std::fclose(f) != 0) RecordingFailed("cannot write " + path);
}

}  // namespace

bool RecordingFolderUsable(const std::string& dir, std::string* error) {
  // The folder's own error is kept apart: the probe's checks below would
  // put a later "No such file or directory" in its place.
  std::error_code made, ec;
  std::filesystem::create_directories(dir, made);
  const std::filesystem::path probe = std::filesystem::path(dir) / "frames.txt";
  const bool existed = std::filesystem::exists(probe, ec);
  std::string why;
  std::FILE* f = ec ? nullptr : HostCreateForWriting(probe.string(), false, &why);
  if (!f) {
    *error = "cannot record into " + dir + ": " + (made ? made.message() : ec ? ec.message() : why);
    return false;
  }
  std::fclose(f);
  if (!existed) std::filesystem::remove(probe, ec);
  Recorder().run_failed = false;
  return true;
}

void RecordingFailed(const std::string& why) {
  RecorderState& r = Recorder();
  if (r.run_failed) return;
  r.run_failed = true;
  std::fprintf(stderr, "odemo: recording failed: %s\n", why.c_str());
}

bool RecordingHasFailed() { return Recorder().run_failed; }

bool RecorderStart(const std::string& dir, std::string* error) {
  RecorderFinish();
  RecorderState& r = Recorder();
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  std::string why;
  std::FILE* index = HostCreateForWriting((std::filesystem::path(dir) / "frames.txt").string(), true, &why);
  if (!index) {
    *error = "cannot record into " + dir + ": " + (ec ? ec.message() : why);
    return false;
  }
  r.dir = dir;
  r.index = index;
  r.written = 0;
  r.shown.clear();
  r.failed = false;
  r.stop = false;
  r.active = true;
  if (kHostHasThreads) r.writer = std::thread(WriterLoop);
  return true;
}

bool RecorderActive() { return Recorder().active; }

void RecorderAddFrame(const DisplayFrame& frame) {
  RecorderState& r = Recorder();
  if (!r.active) return;
  if (!kHostHasThreads) {
    WriteFrame(r, frame);
    return;
  }
  auto copy = std::make_unique<DisplayFrame>(frame);
  std::unique_lock<std::mutex> lock(r.mutex);
  r.changed.wait(lock, [&] { return r.queue.size() < kMaxQueued; });
  r.queue.push_back(std::move(copy));
  lock.unlock();
  r.changed.notify_all();
}

void RecorderFinish() {
  RecorderState& r = Recorder();
  if (!r.active) return;
  {
    std::lock_guard<std::mutex> lock(r.mutex);
    r.stop = true;
  }
  r.changed.notify_all();
  if (r.writer.joinable()) r.writer.join();
  WriteConcatList(r);
  if (std::ferror(r.index) || std::fclose(r.index) != 0)
    RecordingFailed("cannot write " + (r.dir / "frames.txt").string());
  r.index = nullptr;
  r.active = false;
  if (r.run_failed) {
    // Whatever was written would pass for a whole recording. Only the
    // recording's own files go: a pipe or device in their place stays.
    std::error_code ec;
    for (const char* name : {"frames.txt", "frames.ffconcat", "sound.wav", "heard.wav"})
      if (std::filesystem::is_regular_file(std::filesystem::symlink_status(r.dir / name, ec)))
        std::filesystem::remove(r.dir / name, ec);
  }
}

}  // namespace pc
