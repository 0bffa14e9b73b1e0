#include "platform/services/keys.h"

#include <algorithm>
#include <climits>

#include "platform/services/bios.h"
#include "platform/clock.h"
#include "platform/key_codes.h"
#include "platform/services/console.h"
#include "platform/devices/display.h"

namespace pc {
namespace {

struct KeysState {
  std::vector<ScriptedKey> keys;
  size_t next = 0;
  int source_id = 0;
  bool replayed = false;
};

KeysState& Keys() {
  static KeysState* state = new KeysState();
  return *state;
}

// Scan codes for the keys the program looks at by name.
uint16_t WithScanCode(uint16_t ch) {
  switch (ch) {
    case kKeyEnter: return 0x1C0D;
    case kKeyEscape: return 0x011B;
    case kKeySpace: return 0x3920;
    default: return ch;
  }
}

}  // namespace

void ScriptedKeysInit(const std::vector<ScriptedKey>& keys, bool replayed) {
  KeysState& k = Keys();
  k.keys = keys;
  k.next = 0;
  k.replayed = replayed;
  k.source_id = AddTimedSource(TimedSource{
      [] { return NextScriptedKeyTime(); },
      [] {
        KeysState& s = Keys();
        if (s.next < s.keys.size()) DeliverKey(s.keys[s.next++].code);
      }});
}

const std::vector<ScriptedKey>& AllKeys() { return Keys().keys; }

std::vector<ScriptedKey> DeliveredKeys() {
  const KeysState& k = Keys();
  return std::vector<ScriptedKey>(k.keys.begin(), k.keys.begin() + long(k.next));
}

int64_t NextScriptedKeyTime() {
  KeysState& k = Keys();
  if (k.next >= k.keys.size()) return INT64_MAX;
  // Answers typed at a terminal: the text console leaves scripted keys for
  // the show, which takes those whose time has passed at once.
  if (!InGraphicsMode() && ConsoleHasTypist()) return INT64_MAX;
  return k.keys[k.next].time_ns;
}

int64_t TypeKeyNext(uint16_t code) {
  KeysState& k = Keys();
  const bool look = InKeyboardLook();
  const int64_t t = look ? Now() : Now() + 1;
  // After a seek back, the run takes another way from here.
  if (k.replayed) {
    k.keys.resize(k.next);
    k.replayed = false;
  }
  // After the keys due by then, so that the list stays in time order.
  auto at = std::upper_bound(k.keys.begin() + long(k.next), k.keys.end(), t,
                             [](int64_t when, const ScriptedKey& key) { return when < key.time_ns; });
  k.keys.insert(at, ScriptedKey{t, code});
  while (look && k.next < k.keys.size() && k.keys[k.next].time_ns <= t) DeliverKey(k.keys[k.next++].code);
  return t;
}

void NoteConsoleKey(uint16_t code) {
  KeysState& k = Keys();
  k.keys.insert(k.keys.begin() + long(k.next), ScriptedKey{Now(), code});
  ++k.next;
}

void TypeScrollLock(bool on) {
  KeysState& k = Keys();
  bool will_be = ScrollLock();
  for (size_t i = k.next; i < k.keys.size(); ++i) will_be ^= k.keys[i].code == kKeyScrollLock;
  if (will_be != on) TypeKeyNext(kKeyScrollLock);
}

void DeliverKey(uint16_t code) {
  if (code == kKeyScrollLock) {
    SetScrollLock(!ScrollLock());
    return;
  }
  if (code == kKeyScreenshot) {
    DisplayInjectInput(kInputScreenshotKey);  // a window takes it as F12
    return;
  }
  if (InGraphicsMode()) PushKey(WithScanCode(code));
  else ConsolePushKey(uint8_t(code));
}

}  // namespace pc
