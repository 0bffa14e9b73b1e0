// The BIOS: keyboard buffer and flags, the timer tick count, video mode 3
// and the time of day.
#pragma once
#include <cstdint>
#include <functional>

namespace pc {

constexpr uint16_t kBdaKeyFlags = 0x17;   // 0040:0017h, bit 4 Scroll Lock
constexpr uint16_t kBdaTickCount = 0x6C;  // 0040:006Ch, 32 bits
constexpr uint8_t kScrollLockBit = 0x10;

// time_of_day_s: seconds since midnight at power-on (sets the tick count).
void BiosInit(uint32_t time_of_day_s);
// The time of day at power-on, in seconds.
uint32_t BiosStartTimeOfDay();

// The 32-bit tick count at 0040:006Ch. Reading it is an observation: the
// ticks due run first.
uint32_t TickCount();
void SetTickCount(uint32_t value);
// The midnight-rollover flag at 0040:0070h.
void SetMidnightFlag();
// A read from a polling loop: when the count is the one the previous poll
// saw, waits until the next moment it could change.
uint32_t PollTickCount();

// Keyboard flag byte at 0040:0017h.
uint8_t KeyFlags();
void SetScrollLock(bool on);
bool ScrollLock();

// Interrupt 16h: function 01h (is a key waiting? with its code) and 00h
// (take the key, waiting for one). Codes are (scan << 8) | character.
bool Int16KeyWaiting(uint16_t* key = nullptr);
uint16_t Int16ReadKey();
// Puts a key into the 16-entry buffer (the window backend, scripted keys);
// a full buffer drops it, as the BIOS does.
bool PushKey(uint16_t code);
void ClearKeyBuffer();

// Interrupt 10h, AX = 0003h: 80 x 25 text mode, screen cleared.
void SetTextMode();
bool InGraphicsMode();
// The graphics library reports entering / leaving its mode here.
void SetGraphicsMode(bool on);
// Called when the display goes back to text mode (closes the window).
void SetTextModeHook(std::function<void()> hook);

// Interrupt 21h function 2Ch: the time of day.
struct TimeOfDay { uint8_t hour, minute, second, hundredths; };
TimeOfDay GetTime();

}  // namespace pc
