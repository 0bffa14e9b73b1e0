// Times the page's answer to keys, in an open show with its sound running
// (the measuring script and the timing test share it). Each key is T, which
// shows or hides the header: from the key (its event) to the canvas showing
// the first frame with the header changed; to the first frame of the machine
// time the key was typed at (the page's own part: the program shows a key's
// effect a frame or two on); in machine time, from the key to the frame
// that shows it (the program reads keys once a frame: a key taken at that
// look shows a frame and a retrace on, one taken after it a frame later);
// and for every frame shown meanwhile, how far
// the sound heard then is from the frame's machine time (positive: the sound
// comes after the picture), from the worklet's place in the ring and the
// context's output timestamp. Also the worklet's quanta that found the ring
// short and the times the queue before it ran dry, over the keys.
export async function timeKeys(page, gapsMs) {
  const before = await page.evaluate(() => {
    const p = window.odemoPage, header = new Map();
    window.keyTimes = [];
    window.atKeys = [];
    window.shown = [];
    addEventListener('keydown', (e) => {
      window.keyTimes.push(e.timeStamp);
      const s = p.status();
      window.atKeys.push([s.queuedSeconds * 1000, s.ringSeconds * 1000, s.latencySeconds * 1000]);
    }, true);
    p.onFrame = (rgba, timeNs) => {
      let white = 0;
      for (let i = 3 * 320 * 4; i < 11 * 320 * 4; i += 4) white += rgba[i] === 255 && rgba[i + 1] === 255 && rgba[i + 2] === 255;
      header.set(timeNs, white > 100);
    };
    p.onShow = (timeNs) => window.shown.push({at: performance.now(), frameMs: timeNs / 1e6,
      header: header.get(timeNs), heardMs: p.soundHeardMs(), queuedMs: p.status().queuedSeconds * 1000});
    return p.status();
  });
  for (const gap of gapsMs) {
    await new Promise((r) => setTimeout(r, gap));
    await page.keyboard.press('t');
  }
  await new Promise((r) => setTimeout(r, 1000));
  const {keyTimes, atKeys, shown, status, typed} = await page.evaluate(() => {
    const p = window.odemoPage;
    p.onFrame = p.onShow = null;
    return {keyTimes: window.keyTimes, atKeys: window.atKeys, shown: window.shown, status: p.status(), typed: p.typed};
  });
  const answers = keyTimes.map((t) => {
    const was = shown.findLast((s) => s.at <= t)?.header;
    return shown.find((s) => s.at > t && s.header !== was);
  });
  const picture = answers.map((f, i) => (f ? f.at - keyTimes[i] : NaN));
  const machine = answers.map((f, i) => (f ? f.frameMs - typed.at(i - keyTimes.length)?.[0] / 1e6 : NaN));
  const own = keyTimes.map((t, i) => {
    const keyMs = typed.at(i - keyTimes.length)?.[0] / 1e6;
    const f = shown.find((s) => s.frameMs >= keyMs);
    return f ? f.at - t : NaN;
  });
  const offsets = shown.filter((s) => s.heardMs !== null).map((s) => s.frameMs - s.heardMs);
  // The sound path at each key (ms): the queue before the ring, the ring,
  // the context's latency.
  const path = [0, 1, 2].map((j) => atKeys.map((a) => a[j]));
  const queued = shown.map((s) => s.queuedMs);
  return {picture, own, machine, path, queued, offsets, shown,
    shortQuanta: status.soundUnderruns - before.soundUnderruns,
    queueDry: status.queueUnderruns - before.queueUnderruns};
}

// The q-quantile of xs (NaN counts as the largest).
export function quantile(xs, q) {
  const s = xs.map((x) => (Number.isNaN(x) ? Infinity : x)).sort((a, b) => a - b);
  return s[Math.min(s.length - 1, Math.floor(q * s.length))];
}

// The figures, as lines.
export function describe({picture, own, machine, path, queued, offsets, shortQuanta, queueDry}) {
  const ms = (x) => `${x.toFixed(1)} ms`;
  const within = offsets.filter((o) => Math.abs(o) <= 15).length;
  return [
    `key to picture over ${picture.length} Ts: median ${ms(quantile(picture, 0.5))}, ` +
      `p95 ${ms(quantile(picture, 0.95))}, max ${ms(Math.max(...picture))}, min ${ms(Math.min(...picture))}`,
    `  each: ${picture.map((l) => l.toFixed(0)).join(' ')}`,
    `key to the frame of its machine time: median ${ms(quantile(own, 0.5))}, max ${ms(Math.max(...own))}`,
    `in machine time, key to its picture: median ${ms(quantile(machine, 0.5))}, max ${ms(Math.max(...machine))}`,
    `the sound path at the keys (medians): the queue ${ms(quantile(path[0], 0.5))}, ` +
      `the ring ${ms(quantile(path[1], 0.5))}, the context ${ms(quantile(path[2], 0.5))}; ` +
      `the queue at the frames shown: median ${ms(quantile(queued, 0.5))}`,
    `sound after picture over ${offsets.length} frames shown: median ${ms(quantile(offsets, 0.5))}, ` +
      `|max| ${ms(Math.max(...offsets.map(Math.abs)))}, within 15 ms: ${within}`,
    `  percentiles 1, 10, 50, 90, 99: ${[0.01, 0.1, 0.5, 0.9, 0.99].map((q) => quantile(offsets, q).toFixed(1)).join(', ')} ms`,
    `(${shortQuanta} quanta short, the queue dry ${queueDry} times)`,
  ];
}
