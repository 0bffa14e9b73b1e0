// video_writer.h through the video module, loaded at the first VideoStart.
// The module's place is fixed when the program is built: where this build
// tree made it for the tree's own programs, else beside the installed program
// (lib/odemo/modules/ next to its bin/).
#include <dlfcn.h>

#include <atomic>
#include <filesystem>

#include "platform/host/host_files.h"
#include "platform/host/native/video_module.h"
#include "platform/host/native/video_progress.h"
#include "platform/machine.h"
#include "platform/output/video_writer.h"

namespace pc {
namespace {

// Set once, before any sound or frame can come (VideoStart runs at machine
// start); read from the sound's thread too.
std::atomic<const VideoModule*> loaded{nullptr};

// The build tree's module for a program of the build tree, else the one
// installed beside the program.
std::string ModulePath() {
  const std::string bin = HostProgramFolder();
  std::error_code ec;
  const std::string tree = std::filesystem::weakly_canonical(ODEMO_BUILD_TREE, ec).string() + "/";
  if (bin.empty() || (bin + "/").rfind(tree, 0) == 0) return ODEMO_VIDEO_MODULE_BUILT;
  return bin + "/" ODEMO_VIDEO_MODULE_INSTALLED;
}

const VideoModule* Load(std::string* error) {
  if (const VideoModule* m = loaded.load()) return m;
  const std::string path = ModulePath();
  void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    const char* why = dlerror();
    *error = "the video writer cannot be loaded: " + std::string(why ? why : path);
    return nullptr;
  }
  auto entry = reinterpret_cast<const VideoModule* (*)()>(dlsym(handle, "odemo_video_module"));
  const VideoModule* m = entry ? entry() : nullptr;
  if (!m || m->abi != kVideoModuleAbi || m->frame_bytes != sizeof(DisplayFrame)) {
    *error = "the video writer " + path + " belongs to another build of odemo";
    dlclose(handle);
    return nullptr;
  }
  loaded.store(m);  // loaded for good: its thread and state live until exit
  return m;
}

}  // namespace

bool VideoStart(const std::string& path, int width, int height, std::string* error) {
  std::string why;
  const VideoModule* m = Load(&why);
  if (!m) {
    *error = path + ": " + why;
    return false;
  }
  if (!m->start(path, width, height, error)) return false;
  VideoProgressStart(ScriptedEnd(Config().keys));
  return true;
}

bool VideoActive() {
  const VideoModule* m = loaded.load();
  return m && m->active();
}

void VideoSetSound(int rate_hz, int64_t start_ns) {
  if (const VideoModule* m = loaded.load()) m->set_sound(rate_hz, start_ns);
}

void VideoAddSamples(const float* samples, size_t count) {
  if (const VideoModule* m = loaded.load()) m->add_samples(samples, count);
}

void VideoAddFrame(const DisplayFrame& frame) {
  if (const VideoModule* m = loaded.load(); m && m->active()) {
    m->add_frame(frame);
    VideoProgressFrame(frame.time_ns);
  }
}

void VideoEndAt(int64_t end_ns) {
  VideoProgressEnd();
  if (const VideoModule* m = loaded.load()) m->end_at(end_ns);
}

void VideoFinish() {
  VideoProgressEnd();
  if (const VideoModule* m = loaded.load()) m->finish();
}

}  // namespace pc
