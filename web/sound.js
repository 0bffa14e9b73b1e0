// The page's sound worklet: plays the ring of samples that odemo's worker
// (web/worker.js) fills in the memory it shares with the page. A quantum the
// ring cannot fill is silence, and counted (or, while the ring holds a held
// level, that level). It begins once the worker has filled the ring for the
// start. For the
// page's status it keeps the frames played and their peak, and where in the
// ring the context's latest quantum began.
class OdemoSound extends AudioWorkletProcessor {
  constructor(options) {
    super();
    const {control, samples, layout} = options.processorOptions;
    this.ctl = new Int32Array(control);
    this.ctlFloat = new Float32Array(control);
    this.ring = new Float32Array(samples);
    this.readAt = new Float64Array(control, layout.SOUND_READ_AT * 4, 2);
    this.L = layout;
    this.begun = false;
  }

  process(inputs, outputs) {
    const out = outputs[0][0], n = out.length, {ctl, ring, L} = this;
    const read = Atomics.load(ctl, L.READ);
    if (!this.begun) {
      // It begins once the worker has filled the ring for the start.
      if (!Atomics.load(ctl, L.RING_READY) || ((Atomics.load(ctl, L.WRITTEN) - read) | 0) < n) return true;
      this.begun = true;
      Atomics.store(ctl, L.BEGUN, 1);
    }
    if (((Atomics.load(ctl, L.WRITTEN) - read) | 0) < n) {
      // A held level goes on while the worker is busy (the program making
      // its tables, before the music starts), as a device's queue does;
      // tick-rate sound that runs short is a gap.
      if (Atomics.load(ctl, L.HELD)) out.fill(ring[(read - 1) & (ring.length - 1)]);
      else Atomics.add(ctl, L.UNDERRUNS, 1);
      return true;  // the output is silence unless written
    }
    this.readAt[0] = currentFrame;
    this.readAt[1] = read;
    const at = read & (ring.length - 1), first = Math.min(n, ring.length - at);
    out.set(ring.subarray(at, at + first));
    if (first < n) out.set(ring.subarray(0, n - first), first);
    Atomics.store(ctl, L.READ, (read + n) | 0);
    // Down to the worker's low mark: it is woken to top the ring up, on the
    // context's own clock.
    const left = (Atomics.load(ctl, L.WRITTEN) - read - n) | 0, low = Atomics.load(ctl, L.SOUND_LOW);
    if (left <= low && left + n > low) {
      Atomics.add(ctl, L.WAKE, 1);
      Atomics.notify(ctl, L.WAKE);
    }
    let peak = this.ctlFloat[L.PEAK];
    for (let i = 0; i < n; i += 8) peak = Math.max(peak, Math.abs(out[i]));
    this.ctlFloat[L.PEAK] = peak;
    return true;
  }
}

registerProcessor('odemo-sound', OdemoSound);
