// A clean headless machine with the sound module started, a scratch folder
// as the current directory, and a log of port traffic.
#pragma once
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform/services/console.h"
#include "platform/machine.h"
#include "platform/devices/ports.h"
#include "platform/services/runtime.h"
#include "sound/devices.h"
#include "sound/mixer.h"
#include "sound/sequencer.h"
#include "sound/song.h"
#include "tests/sound/song_builder.h"
#include "tests/common/test_support.h"

// `value` is the byte read or written, according to `dir`.
struct PortOp {
  char dir;  // 'i' or 'o'
  uint16_t port;
  uint8_t value;
  bool operator==(const PortOp& o) const { return dir == o.dir && port == o.port && value == o.value; }
};

// Lets failed comparisons print accesses readably: {'o', 0x220, 0x0A} gives "out 220h 0Ah".
inline std::ostream& operator<<(std::ostream& os, const PortOp& op) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%s %03Xh %02Xh", op.dir == 'i' ? "in" : "out", op.port, op.value);
  return os << buf;
}

// Takes ports over and records every access; reads answer through `reply`.
class PortLog {
 public:
  using Reply = std::function<uint8_t(uint16_t)>;
  // Both ends of the range are included in the call to MapPorts. The handlers keep `this`, so the
  // log must stay alive and in place for as long as the ports are mapped.
  void Watch(uint16_t first, uint16_t last, Reply reply = nullptr,
             std::function<void(uint16_t, uint8_t)> also = nullptr) {
    pc::MapPorts(first, last,
                 pc::PortDevice{[this, reply](uint16_t p) {
                                  // Without a `reply`, reads give FFh. The reply runs before the
                                  // read is logged, so accesses it makes itself come first in the
                                  // log.
                                  uint8_t v = reply ? reply(p) : 0xFF;
                                  ops.push_back({'i', p, v});
                                  return v;
                                },
                                [this, also](uint16_t p, uint8_t v) {
                                  // Logged before `also` runs, so accesses made by `also` follow
                                  // the write that caused them.
                                  ops.push_back({'o', p, v});
                                  if (also) also(p, v);
                                },
                                nullptr});
  }
  // Accesses to one port only.
  std::vector<PortOp> On(uint16_t port) const {
    std::vector<PortOp> r;
    for (const PortOp& op : ops)
      if (op.port == port) r.push_back(op);
    return r;
  }
  std::vector<uint8_t> Written(uint16_t port) const {
    std::vector<uint8_t> r;
    for (const PortOp& op : ops)
      if (op.port == port && op.dir == 'o') r.push_back(op.value);
    return r;
  }
  // One list for all watched ranges, in order of access, so the order between different ports can
  // be checked as well.
  std::vector<PortOp> ops;
};

class SoundTest : public ::testing::Test {
 protected:
  void SetUp() override {
    namespace fs = std::filesystem;
    old_dir_ = fs::current_path();
    // The process id and the test name keep tests that run at the same time out of each other's
    // folders.
    dir_ = fs::temp_directory_path() /
           ("odemo-sound-" + std::to_string(getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Clears what an earlier run with the same id may have left.
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    // Done before Start, so the machine comes up with the scratch folder as its current directory.
    fs::current_path(dir_);
    Start();
  }
  void TearDown() override {
    // The machine stops while its folder still exists; the old directory is restored before the
    // folder is removed.
    test_support::StopMachine();
    std::filesystem::current_path(old_dir_);
    std::filesystem::remove_all(dir_);
  }
  // A test can call this again for another configuration, after shutting down the machine SetUp
  // started.
  void Start(pc::MachineConfig cfg = {}) {
    test_support::StartHeadlessMachine(cfg);
    sound::SoundModuleInit();
  }
  // Runs `f`, which must end the program; gives the exit code.
  template <typename F>
  int ExitCodeOf(F f) {
    const int code = test_support::ExitCodeOf(f);
    // -1 means that `f` returned normally. The failure is recorded, but the test goes on with -1
    // as the code.
    if (code == -1) ADD_FAILURE() << "the program did not end";
    return code;
  }
  void WriteSong(const std::string& name, const test_songs::SongPlan& plan) {
    test_songs::WriteFile(name, test_songs::SongFile(plan));
  }
  std::filesystem::path dir_, old_dir_;
};
