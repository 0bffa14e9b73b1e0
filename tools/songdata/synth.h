// The instrument synthesiser: turns an instrument's parameters (read from
// instruments.txt) into an 8-bit unsigned sample with its loop and tuning.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace songdata {

constexpr double kSampleRate = 11025;  // bytes per second at a step of 1

enum class Wave { Sine, Saw, Square, Triangle, Pulse };

// One oscillator of a tone: a band-limited waveform at an interval from the
// instrument's pitch.
struct Oscillator {
  Wave wave = Wave::Saw;
  double pulse_width = 0.5;  // Pulse only, 0..1
  double semitones = 0;      // interval from the instrument's pitch
  double cents = 0;          // further detune
  double level = 1;
  double decay_ms = 0;       // own exponential decay, 0 = none
};

struct Instrument {
  std::string id;            // name in instruments.txt
  std::string sample_name;   // name stored in the file (at most 8)
  bool drum = false;
  int centre = 60;           // note the sample sounds at when played 1:1
  double length_ms = 500;
  double loop_ms = 0;        // 0: one-shot
  double gain = 1;           // peak level, 1 = full scale
  // Amplitude envelope (frozen where the loop begins).
  double attack_ms = 2;
  double decay_ms = 0;       // 0: no decay
  double sustain = 1;
  double fade_ms = 0;        // one-shots: fade out over the last part
  // Tone: harmonic roll-off that sweeps from start to end cutoff.
  double cutoff_start = 5000, cutoff_end = 5000, cutoff_ms = 0;
  double vibrato_hz = 0, vibrato_cents = 0, vibrato_delay_ms = 0;
  std::vector<Oscillator> oscillators;
  // Drum: a swept sine body and filtered noise.
  double body_start_hz = 0, body_end_hz = 0, body_sweep_ms = 1, body_decay_ms = 1,
         body_level = 0;
  double noise_level = 0, noise_decay_ms = 1, noise_highpass = 0, noise_lowpass = 0;
  double drive = 0;          // soft saturation amount, 0 = none
  uint32_t seed = 1;
};

struct SynthResult {
  std::vector<uint8_t> data;
  uint16_t loop_length = 0;
  double tuning = 1;         // at note 60 the sample advances tuning x 11025 bytes/s
  double pitch_hz = 0;       // the pitch it really has at its centre note
};

// The equal-tempered pitch of a note (69 = 440 Hz).
double NoteHz(double note);

// Synthesises an instrument; fails (returns false, sets error) on
// parameters that cannot make a sample.
bool Synthesize(const Instrument& ins, SynthResult* out, std::string* error);

}  // namespace songdata
