// The keys the virtual PC types, by code: the characters the BIOS and the
// console hand the program, and two host keys of its own. The one table of
// their names is here too: --keys reads them, keys.txt and --help write
// them. The page's key map (web/page.js) is checked against these codes.
#pragma once
#include <cstdint>

namespace pc {

constexpr uint16_t kKeyBackspace = 8;
constexpr uint16_t kKeyTab = 9;
constexpr uint16_t kKeyEnter = 13;
constexpr uint16_t kKeyEscape = 27;
constexpr uint16_t kKeySpace = 32;
// Beyond the characters: the Scroll Lock toggle and a window's screenshot.
constexpr uint16_t kKeyScrollLock = 0x1000;
constexpr uint16_t kKeyScreenshot = 0x1001;  // F12

// Names that differ only in case are the same name.
struct NamedKey {
  const char* name;
  uint16_t code;
};
inline constexpr NamedKey kKeyNames[] = {
    {"Enter", kKeyEnter},   {"Space", kKeySpace},   {"Esc", kKeyEscape},
    {"Escape", kKeyEscape}, {"ScrollLock", kKeyScrollLock}, {"F12", kKeyScreenshot},
    {"Comma", ','},         {"Colon", ':'},         {"Backspace", kKeyBackspace},
    {"Tab", kKeyTab}};

}  // namespace pc
