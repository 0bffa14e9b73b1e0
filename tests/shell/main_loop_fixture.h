// A headless machine with the show's modules up, ready for the main loop:
// graphics daemon, scene buffer, seven small frame tables, sprites.
#pragma once
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "gfx/graphics_daemon.h"
#include "gfx/image_sheet.h"
#include "platform/services/bios.h"
#include "platform/clock.h"
#include "platform/services/console.h"
#include "platform/machine.h"
#include "platform/devices/memory.h"
#include "platform/services/runtime.h"
#include "scene/demo_state.h"
#include "scene/frame_store.h"
#include "scene/landscape.h"
#include "scene/overlays.h"
#include "scene/scene_frame.h"
#include "scene/sprites.h"
#include "shell/lifecycle.h"
#include "shell/main_loop.h"
#include "tests/common/test_support.h"
#include "sound/mixer.h"
#include "xms/xms.h"

class MainLoopTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test_support::StartHeadlessMachine();
    pc::SetRandSeed(2024);
    demo::InitModules();
    demo::ClearFrameSlots();
    demo::sceneBuffer = pc::HeapAlloc(demo::kSceneBufferBytes);
    // Tables that read a plain gradient of the picture.
    for (int t = 0; t < 7; ++t) {
      for (int i = 0; i < 16000; ++i) {
        uint16_t e = uint16_t(32000 + 320 * ((i / 200 + t) % 99) + (i % 200));
        demo::sceneBuffer[2 * i] = uint8_t(e & 0xFF);
        demo::sceneBuffer[2 * i + 1] = uint8_t(e >> 8);
      }
      demo::StoreFrameTable(demo::frameSlots[t], demo::sceneBuffer);
    }
    std::memset(demo::sceneBuffer, 254, 64000);
    demo::ChooseOverlay();
    demo::InitSprites();
  }
  void TearDown() override {
    pc::ConsoleCapture(false);
    pc::MachineShutdown();
  }
  // The show as MainLoop starts it.
  void Enter() { demo::EnterMainLoop(); }
  // Runs frames until the loop would end; the number run (at most `limit`).
  int FramesToEnd(int limit = 2000) {
    for (int n = 1; n <= limit; ++n)
      if (!demo::RunFrame()) return n;
    return -1;
  }
  static void Type(char c) { pc::PushKey(uint16_t(uint8_t(c))); }
};
