// A clean headless machine for the scene: graphics daemon, scene buffer,
// extended memory and the shared state fresh, in a folder of its own.
#pragma once
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "gfx/graphics_daemon.h"
#include "gfx/graphics_start.h"
#include "gfx/image_sheet.h"
#include "platform/services/console.h"
#include "platform/machine.h"
#include "platform/devices/memory.h"
#include "platform/services/runtime.h"
#include "tests/common/test_support.h"
#include "scene/demo_state.h"
#include "scene/drifter.h"
#include "scene/frame_store.h"
#include "scene/landscape.h"
#include "scene/palettes.h"
#include "scene/scene_frame.h"
#include "scene/sprites.h"
#include "xms/xms.h"

class SceneTest : public ::testing::Test {
 public:
  static std::vector<uint8_t> Image(uint16_t w, uint16_t h, std::vector<uint8_t> pixels) {
    return test_support::ImageRecord(w, h, std::move(pixels));
  }

 protected:
  void SetUp() override { Start(pc::kDefaultDosKb); }
  void TearDown() override {
    folder_.Leave();
    test_support::StopMachine();
  }

  // A fresh machine with the given conventional and extended memory.
  void Start(uint32_t dos_kb, uint32_t xms_kb = 15360) {
    folder_.Leave();
    pc::MachineConfig cfg;
    cfg.dos_kb = dos_kb;
    cfg.xms_kb = xms_kb;
    test_support::StartHeadlessMachine(cfg);
    pc::SetRandSeed(12345);
    folder_.Enter("scene");
    InitSceneModules();
    demo::ClearFrameSlots();
    demo::sceneBuffer = pc::HeapAlloc(demo::kSceneBufferBytes);
  }

  // The module initialisations of the graphics, the scene and extended
  // memory, in the program's order. No fatal handler is installed, so an
  // error prints "ODemo-Error: " and the message and exits with code 1.
  static void InitSceneModules() {
    gfx::GraphicsDaemonInit();
    gfx::GraphicsStartInit();
    gfx::ImageSheetInit();
    demo::DemoStateInit();
    demo::DrifterInit();
    demo::SceneFrameInit();
    demo::SpriteFlockInit();
    demo::PaletteStateInit();
    demo::InitLandscape();
    xms::XmsInit();
  }

  static void Write(const std::string& name, const std::vector<uint8_t>& bytes) {
    // The temporary stream closes at the end of the statement, so the bytes are in the file before
    // the code under test opens it.
    std::ofstream(name, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  }
  static std::vector<uint8_t> Read(const std::string& name) {
    // A file that cannot be opened reads as an empty vector.
    std::ifstream in(name, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
  }
  template <typename F>
  static int ExitCodeOf(F f) {
    return test_support::ExitCodeOf(f);
  }

  static uint16_t TableEntry(int a, int b) {
    // Each row has 200 two-byte entries, low byte first: (79, 199) is at byte 31998, the last of
    // the table's 32,000 bytes.
    const uint8_t* p = demo::sceneBuffer + 2 * (a * 200 + b);
    return uint16_t(p[0] | (p[1] << 8));
  }
  uint8_t* Screen() { return gfx::VirtualScreen; }
  uint8_t* Scene() { return demo::sceneBuffer; }

  test_support::TestFolder folder_;
};
