// The page's sound worklet: plays the ring of samples that odemo's worker
// (web/worker.js) fills in the memory it shares with the page. A quantum the
// ring cannot fill is silence, and counted once the sound has begun. For the
// page's status it keeps the frames played and their peak.
class OdemoSound extends AudioWorkletProcessor {
  constructor(options) {
    super();
    const {control, samples, layout} = options.processorOptions;
    this.ctl = new Int32Array(control);
    this.ctlFloat = new Float32Array(control);
    this.ring = new Float32Array(samples);
    this.L = layout;
    this.begun = false;
  }

  process(inputs, outputs) {
    const out = outputs[0][0], n = out.length, {ctl, ring, L} = this;
    const read = Atomics.load(ctl, L.READ);
    if (((Atomics.load(ctl, L.WRITTEN) - read) | 0) < n) {
      if (this.begun) Atomics.add(ctl, L.UNDERRUNS, 1);
      return true;  // the output is silence unless written
    }
    this.begun = true;
    const at = read & (ring.length - 1), first = Math.min(n, ring.length - at);
    out.set(ring.subarray(at, at + first));
    if (first < n) out.set(ring.subarray(0, n - first), first);
    Atomics.store(ctl, L.READ, (read + n) | 0);
    let peak = this.ctlFloat[L.PEAK];
    for (let i = 0; i < n; i += 8) peak = Math.max(peak, Math.abs(out[i]));
    this.ctlFloat[L.PEAK] = peak;
    return true;
  }
}

registerProcessor('odemo-sound', OdemoSound);
