#include "tools/songdata/synth.h"

#include <algorithm>
#include <cmath>

#include "tools/songdata/det_math.h"

namespace songdata {
namespace {

constexpr double kTopHz = 5300;       // highest partial kept (just below half the rate)
constexpr double kVibratoRampMs = 200;  // vibrato fades in over this time
constexpr int kMaxData = 65000;       // a sample block must stay below 64 KB

long Round(double x) { return long(std::floor(x + 0.5)); }

// Amplitude of harmonic h of a waveform (phase: sine for all but Pulse).
double HarmonicLevel(const Oscillator& o, int h) {
  switch (o.wave) {
    case Wave::Sine: return h == 1 ? 1 : 0;
    case Wave::Saw: return 1.0 / h;
    case Wave::Square: return h % 2 ? 1.0 / h : 0;
    case Wave::Triangle: return h % 2 ? ((h / 2) % 2 ? -1.0 : 1.0) / (double(h) * h) : 0;
    case Wave::Pulse: return SinTurns(0.5 * h * o.pulse_width) / h;
  }
  return 0;
}

// The amplitude envelope at time t (seconds).
double Envelope(const Instrument& ins, double t) {
  double a = ins.attack_ms / 1000;
  if (a > 0 && t < a) return t / a;
  if (ins.decay_ms <= 0) return 1;
  return ins.sustain + (1 - ins.sustain) * ExpD(-(t - a) * 1000 / ins.decay_ms);
}

// Scales to the instrument's peak and stores 8-bit unsigned values.
bool Quantize(const Instrument& ins, const std::vector<double>& x, SynthResult* out,
              std::string* error) {
  double peak = 0;
  for (double v : x) peak = std::max(peak, std::fabs(v));
  if (peak <= 0) {
    *error = "the sound is silent";
    return false;
  }
  double scale = 127.0 * std::clamp(ins.gain, 0.0, 1.0) / peak;
  out->data.resize(x.size());
  for (size_t i = 0; i < x.size(); ++i)
    out->data[i] = uint8_t(std::clamp(128 + Round(x[i] * scale), 1L, 255L));
  return true;
}

// Linear fade over the last fade_ms of a one-shot, and always over its last
// 2 ms, so that the voice's drop back to silence makes no click.
void FadeEnd(const Instrument& ins, std::vector<double>* x) {
  long n = long(x->size());
  long fade = std::max(Round(ins.fade_ms * kSampleRate / 1000), Round(0.002 * kSampleRate));
  fade = std::min(fade, n);
  for (long i = 0; i < fade; ++i) (*x)[size_t(n - 1 - i)] *= double(i) / double(fade);
}

bool SynthesizeTone(const Instrument& ins, SynthResult* out, std::string* error) {
  const double R = kSampleRate;
  long total = Round(ins.length_ms * R / 1000);
  double pitch = NoteHz(ins.centre);
  long loop = 0;
  double f0 = pitch;
  if (ins.loop_ms > 0) {
    // The loop holds a whole number of periods of the fundamental; the tuning
    // below makes up for the pitch that this rounding leaves.
    long periods = std::max(1L, Round(ins.loop_ms / 1000 * pitch));
    loop = Round(double(periods) * R / pitch);
    f0 = double(periods) * R / double(loop);
  }
  if (total < 2 || total > kMaxData) {
    *error = "length gives " + std::to_string(total) + " bytes; expected 2.." +
             std::to_string(kMaxData);
    return false;
  }
  if (loop >= total) {
    *error = "the loop (" + std::to_string(loop) + " bytes) must be shorter than the sample (" +
             std::to_string(total) + " bytes)";
    return false;
  }
  long loop_start = total - loop;
  double t_freeze = loop ? double(loop_start) / R : 1e9;

  // Every partial and the vibrato repeat a whole number of times in the loop.
  auto fit = [&](double hz) {
    if (!loop) return hz;
    return double(std::max(1L, Round(hz * double(loop) / R))) * R / double(loop);
  };
  double vib_hz = ins.vibrato_hz > 0 ? fit(ins.vibrato_hz) : 0;
  double vib_depth = ins.vibrato_cents != 0 ? Pow2(ins.vibrato_cents / 1200) - 1 : 0;
  if (loop && vib_depth != 0 &&
      (ins.vibrato_delay_ms + kVibratoRampMs) / 1000 > t_freeze + 1e-9) {
    *error = "vibrato must be fully in before the loop starts";
    return false;
  }

  struct Partial {
    double hz, level, phase = 0;
    int osc;
  };
  std::vector<Partial> partials;
  for (size_t o = 0; o < ins.oscillators.size(); ++o) {
    const Oscillator& osc = ins.oscillators[o];
    double hz = fit(f0 * Pow2((osc.semitones + osc.cents / 100) / 12));
    for (int h = 1; h * hz * (1 + std::fabs(vib_depth)) < kTopHz; ++h) {
      double level = HarmonicLevel(osc, h) * osc.level;
      if (level != 0) partials.push_back({hz * h, level, 0, int(o)});
    }
  }
  if (partials.empty()) {
    *error = "no oscillator gives a partial below " + std::to_string(int(kTopHz)) + " Hz";
    return false;
  }

  // A looped sound is made one byte longer: that byte must equal the loop's
  // first, or the loop would have a seam.
  std::vector<double> x(size_t(total + (loop ? 1 : 0)), 0.0);
  for (long n = 0; n < long(x.size()); ++n) {
    double t = double(n) / R;
    double te = std::min(t, t_freeze);
    double cutoff = ins.cutoff_end;
    if (ins.cutoff_ms > 0)
      cutoff += (ins.cutoff_start - ins.cutoff_end) * ExpD(-te * 1000 / ins.cutoff_ms);
    double ramp = 0;
    if (vib_depth != 0 && t > ins.vibrato_delay_ms / 1000)
      ramp = std::min(1.0, (t - ins.vibrato_delay_ms / 1000) * 1000 / kVibratoRampMs);
    double bend = 1 + vib_depth * ramp * SinTurns(vib_hz * t);
    double env = Envelope(ins, te);
    double v = 0;
    for (Partial& p : partials) {
      double ratio = p.hz / cutoff;
      double w = 1 / std::sqrt(1 + ratio * ratio * ratio * ratio);
      const Oscillator& osc = ins.oscillators[size_t(p.osc)];
      double own = osc.decay_ms > 0 ? ExpD(-te * 1000 / osc.decay_ms) : 1;
      double s = osc.wave == Wave::Pulse ? CosTurns(p.phase) : SinTurns(p.phase);
      v += p.level * w * own * s;
      p.phase += p.hz * bend / R;
      p.phase -= std::floor(p.phase);
    }
    x[size_t(n)] = v * env;
  }
  if (loop) {
    double peak = 0;
    for (double v : x) peak = std::max(peak, std::fabs(v));
    if (std::fabs(x.back() - x[size_t(loop_start)]) > 1e-6 * peak) {
      *error = "the loop does not join up (an envelope or sweep still moves in it)";
      return false;
    }
    x.pop_back();
  } else {
    FadeEnd(ins, &x);
  }
  if (!Quantize(ins, x, out, error)) return false;
  out->loop_length = uint16_t(loop);
  out->pitch_hz = f0;
  // At the centre note the sample plays 1:1 (11025 bytes/s) at pitch f0;
  // note 60 must sound at NoteHz(60).
  out->tuning = Pow2((60.0 - ins.centre) / 12) * pitch / f0;
  return true;
}

bool SynthesizeDrum(const Instrument& ins, SynthResult* out, std::string* error) {
  const double R = kSampleRate;
  long total = Round(ins.length_ms * R / 1000);
  if (total < 2 || total > kMaxData) {
    *error = "length gives " + std::to_string(total) + " bytes; expected 2.." +
             std::to_string(kMaxData);
    return false;
  }
  Noise noise(ins.seed);
  double hp_a = ins.noise_highpass > 0 ? ExpD(-2 * kPi * ins.noise_highpass / R) : 0;
  double lp_a = ins.noise_lowpass > 0 ? 1 - ExpD(-2 * kPi * ins.noise_lowpass / R) : 1;
  double hp_prev_in = 0, hp_out = 0, lp1 = 0, lp2 = 0, phase = 0;
  std::vector<double> x(size_t(total), 0.0);
  for (long n = 0; n < total; ++n) {
    double t = double(n) / R;
    double body = 0;
    if (ins.body_level != 0) {
      double hz = ins.body_end_hz +
                  (ins.body_start_hz - ins.body_end_hz) * ExpD(-t * 1000 / ins.body_sweep_ms);
      body = SinTurns(phase) * ExpD(-t * 1000 / ins.body_decay_ms);
      phase += hz / R;
      phase -= std::floor(phase);
    }
    double nz = 0;
    if (ins.noise_level != 0) {
      double w = noise.Next();
      if (ins.noise_highpass > 0) {  // one-pole high-pass
        hp_out = hp_a * (hp_out + w - hp_prev_in);
        hp_prev_in = w;
        w = hp_out;
      }
      if (ins.noise_lowpass > 0) {  // two one-pole low-passes
        lp1 += lp_a * (w - lp1);
        lp2 += lp_a * (lp1 - lp2);
        w = lp2;
      }
      nz = w * ExpD(-t * 1000 / ins.noise_decay_ms);
    }
    x[size_t(n)] = (ins.body_level * body + ins.noise_level * nz) * Envelope(ins, t);
  }
  if (ins.drive > 0) {
    double peak = 0;
    for (double v : x) peak = std::max(peak, std::fabs(v));
    if (peak > 0)
      for (double& v : x) {
        double u = v / peak;
        v = u * (1 + ins.drive) / (1 + ins.drive * std::fabs(u));
      }
  }
  FadeEnd(ins, &x);
  if (!Quantize(ins, x, out, error)) return false;
  out->loop_length = 0;
  out->pitch_hz = 0;
  out->tuning = Pow2((60.0 - ins.centre) / 12);
  return true;
}

}  // namespace

double NoteHz(double note) { return 440 * Pow2((note - 69) / 12); }

bool Synthesize(const Instrument& ins, SynthResult* out, std::string* error) {
  *out = SynthResult{};
  return ins.drum ? SynthesizeDrum(ins, out, error) : SynthesizeTone(ins, out, error);
}

}  // namespace songdata
