// odemo's program in a worker of the page (web/page.js): it runs as on a
// PC, blocking where the virtual PC waits, on the wake word of the memory it
// shares with the page. The page types keys into that memory and wakes the
// worker; the sound goes to the page's worklet through a ring there, and
// each frame through a slot there, published (and the page woken) when it
// is to be shown: while the sound plays, once its sound is heard. The text
// and the rest go to the page as messages, each with the count of frames
// published before it, so that the page keeps their order.
'use strict';

importScripts('odemo.js');

// A held frame is shown at a wake this close to its time rather than wake
// the worker for it alone (each wake costs the page more than its work).
const HELD_SLACK_MS = 10;
// A frame published reaches the canvas about this much later (the page's
// thread wakes for it): it is published that much before its sound.
const PUBLISH_AHEAD_MS = 5;

let wasmModule = null, dataPackage = null;

onmessage = (e) => {
  const m = e.data;
  if (m.init) {
    ({wasm: wasmModule, data: dataPackage} = m.init);
  } else if (m.start) {
    run(m.start);
  }
};

function run({args, control, samples, frames, layout: L, pictureDelayMs, frameMessages, rewoundToNs}) {
  const ctl = new Int32Array(control);
  const ring = new Float32Array(samples);
  const ringMask = ring.length - 1;
  const slots = new Uint8Array(frames);
  const frameTimes = new Float64Array(control, L.FRAME_TIMES * 4, L.FRAME_SLOTS);
  const writtenAt = new Float64Array(control, L.SOUND_WRITTEN_AT * 4, 2);
  let framesIn = 0, framesPosted = 0;
  // Messages for the page, sent together at the next wait.
  let outbox = [];
  // Frames held for their sound: {due}, in the order of their slots.
  const held = [];
  let seenWake = 0;

  function flush() {
    if (outbox.length) postMessage({batch: outbox, frames: framesPosted});
    outbox = [];
  }
  // The page waits on the count (or, where it cannot, is told).
  function sendFrame() {
    flush();
    framesPosted = (framesPosted + 1) | 0;
    Atomics.store(ctl, L.FRAMES_POSTED, framesPosted);
    if (frameMessages) postMessage({frames: framesPosted});
    else Atomics.notify(ctl, L.FRAMES_POSTED);
  }
  function sendHeld(upTo) {
    while (held.length && held[0].due <= upTo) sendFrame(held.shift());
  }
  // The next free slot: the page frees them as it shows their frames (a
  // page that shows none for a second loses its oldest).
  function takeSlot() {
    for (let tries = 0; tries < 10; ++tries) {
      const shown = Atomics.load(ctl, L.FRAMES_SHOWN);
      if (((framesIn - shown) | 0) < L.FRAME_SLOTS) break;
      sendHeld(Infinity);
      Atomics.wait(ctl, L.FRAMES_SHOWN, shown, 100);
    }
    const slot = framesIn % L.FRAME_SLOTS;
    framesIn = (framesIn + 1) | 0;
    return slot;
  }

  const host = {
    font: (glyphs) => outbox.push(['font', glyphs]),
    write: (s) => outbox.push(['text', s]),
    colour: (c) => outbox.push(['colour', c]),
    showPicture(on) {
      sendHeld(Infinity);
      outbox.push(['picture', on]);
    },
    // A frame, shown once its sound is heard: after what is queued before
    // it (soundDelayMs, or where that is not known the usual delay) and the
    // context's latency; a frame step's (soundDelayMs -1) at once.
    present(rgba, width, height, timeNs, soundDelayMs) {
      if (rgba.length !== L.FRAME_BYTES) return;
      const slot = takeSlot(), f = {due: 0};
      slots.set(rgba, slot * L.FRAME_BYTES);
      frameTimes[slot] = timeNs;
      if (Atomics.load(ctl, L.SOUND_PLAYING) && !(soundDelayMs < 0)) {
        const delay = Number.isNaN(soundDelayMs) ? pictureDelayMs : soundDelayMs;
        f.due = performance.now() + delay + Atomics.load(ctl, L.SOUND_LATENCY_US) / 1000 - PUBLISH_AHEAD_MS;
        held.push(f);
      } else {
        sendHeld(Infinity);
        sendFrame(f);
      }
    },
    // The page opens the sound and answers its rate (0: none).
    openAudio(frames) {
      Atomics.store(ctl, L.RATE, 0);
      flush();
      postMessage({openAudio: frames});
      Atomics.wait(ctl, L.RATE, 0, 10000);
      return Math.max(0, Atomics.load(ctl, L.RATE));
    },
    closeAudio: () => outbox.push(['closeAudio']),
    soundQueue(underruns, queued) {
      ctl[L.QUEUE_UNDERRUNS] = underruns;
      ctl[L.QUEUED] = queued;
    },
    soundLevel: () => (Atomics.load(ctl, L.WRITTEN) - Atomics.load(ctl, L.READ)) | 0,
    soundPlaying: () => Atomics.load(ctl, L.SOUND_PLAYING),
    soundBurst: () => Atomics.load(ctl, L.SOUND_BURST),
    soundBegun: () => Atomics.load(ctl, L.BEGUN),
    soundReady: () => Atomics.store(ctl, L.RING_READY, 1),
    soundLow: (frames) => Atomics.store(ctl, L.SOUND_LOW, frames),
    // Samples for the ring, the last of them made at machine time `timeNs`;
    // `held`: they are a level held (no tick-rate sound).
    deliverSound(s, timeNs, held) {
      Atomics.store(ctl, L.HELD, held);
      const at = Atomics.load(ctl, L.WRITTEN);
      for (let i = 0; i < s.length; ++i) ring[(at + i) & ringMask] = s[i];
      Atomics.add(ctl, L.PULLS, 1);
      Atomics.store(ctl, L.WRITTEN, (at + s.length) | 0);
      writtenAt[0] = (at + s.length) | 0;
      writtenAt[1] = timeNs;
    },
    clockMs: () => performance.now(),
    nextKey() {
      seenWake = Atomics.load(ctl, L.WAKE);
      const out = Atomics.load(ctl, L.KEYS_OUT);
      if (out === Atomics.load(ctl, L.KEYS_IN)) return -1;
      const code = ctl[L.KEY_RING + (out & (L.KEY_RING_SIZE - 1))];
      Atomics.store(ctl, L.KEYS_OUT, (out + 1) | 0);
      return code;
    },
    typed: (timeNs, code) => outbox.push(['typed', timeNs, code]),
    // The page's "Save keys": the run's keys as keys.txt holds them.
    keysWanted: () => Atomics.exchange(ctl, L.KEYS_WANTED, 0),
    paused: (on) => outbox.push(['paused', on]),
    seeking: (at, to) => outbox.push(['seeking', at, to]),
    // A seek back: the page starts the program again; this start's, the
    // machine time (ns) gone back to, -1 for none.
    rewind: (keys, timeOfDay, toNs) => outbox.push(['rewind', keys, [timeOfDay, toNs]]),
    rewoundTo: () => rewoundToNs ?? -1,
    keys(text) {
      outbox.push(['keys', text]);
      flush();
    },
    // Until page time `until`, the held frames shown as they fall due (at
    // `until` for those due just before it); 1 when a key (or the sound's
    // start) ended it early.
    waitUntil(until) {
      for (;;) {
        const now = performance.now();
        sendHeld(now + HELD_SLACK_MS);
        flush();
        if (now >= until) return 0;
        const next = held.length && held[0].due < until - HELD_SLACK_MS ? held[0].due : until;
        if (next > now && Atomics.wait(ctl, L.WAKE, seenWake, next - now) !== 'timed-out') {
          return 1;
        }
      }
    },
  };

  createOdemo({
    odemoPage: host,
    arguments: args,
    getPreloadedPackage: () => dataPackage,
    instantiateWasm(imports, done) {
      WebAssembly.instantiate(wasmModule, imports).then((instance) => done(instance, wasmModule));
      return {};
    },
    print: (s) => console.log(s),
    // What the program says on its error stream, shown on the text screen
    // as a terminal would.
    printErr(s) {
      console.warn(s);
      outbox.push(['stderr', s]);
    },
    onExit(code) {
      sendHeld(Infinity);
      flush();
      postMessage({exit: code, frames: framesPosted});
    },
    onAbort(what) {
      outbox.push(['stderr', `odemo: stopped by a fault (${what})`]);
      flush();
      postMessage({exit: 1, frames: framesPosted});
    },
  });
}
