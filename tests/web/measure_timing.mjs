// Measures the page's timing (not a test: it prints figures), in headless
// Chromium with the show at ?D=1&M=4&P=1 and its sound running.
//
//   node tests/web/measure_timing.mjs starts [RUNS]   (20 unless given)
//     RUNS fresh pages, each clicked (the sound starts) at 0 to 2 s after
//     the picture opens, then played 6 s: the worklet's quanta that found
//     the ring short once the sound had begun, and the times the queue
//     before the ring ran dry.
//   node tests/web/measure_timing.mjs keys [KEYS]     (20 unless given)
//     KEYS Ts typed 1.3 to 2 s apart (each shows or hides the header): for
//     each, the time from the key (its event) to the canvas showing the
//     first frame with the header changed, and to the first frame of the
//     machine time the key was typed at (the page's own part);
//     and for every frame shown, how far the sound heard then is from the
//     frame's machine time (positive: the sound comes after the picture).
// After scripts/build-web.sh; served by scripts/serve-web.sh.
import path from 'node:path';
import {fileURLToPath} from 'node:url';
import {openServedPage} from './served_page.mjs';

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
const [what = 'keys', countArg] = process.argv.slice(2);
const count = Number(countArg || 20);
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const QUERY = 'D=1&M=4&P=1';

const {port, browser, close} = await openServedPage(root);

async function openShow() {
  const page = await browser.newPage();
  await page.setViewport({width: 800, height: 600});
  await page.goto(`http://127.0.0.1:${port}/?${QUERY}`);
  await page.waitForFunction(() => window.odemoPage?.status().picture, {timeout: 30000});
  return page;
}

const median = (xs) => {
  const s = [...xs].sort((a, b) => a - b);
  return s.length % 2 ? s[(s.length - 1) / 2] : (s[s.length / 2 - 1] + s[s.length / 2]) / 2;
};
const ms = (x) => `${x.toFixed(1)} ms`;

async function starts() {
  let clean = 0;
  for (let run = 1; run <= count; ++run) {
    const page = await openShow();
    const delay = (run % 5) * 500;
    await sleep(delay);
    await page.mouse.click(400, 300);
    await page.waitForFunction(() => window.odemoPage.status().sound === 'running', {timeout: 10000});
    await sleep(6000);
    const s = await page.evaluate(() => window.odemoPage.status());
    if (!s.soundUnderruns && !s.queueUnderruns) clean++;
    console.log(`run ${String(run).padStart(2)}: clicked ${delay} ms after the picture opened; ` +
                `${s.soundUnderruns} quanta short, the queue dry ${s.queueUnderruns} times ` +
                `(${s.soundPlayedSeconds.toFixed(2)} s played)`);
    await page.close();
  }
  console.log(`${clean} of ${count} runs without a short quantum or a dry queue`);
}

async function keys() {
  const page = await openShow();
  await page.mouse.click(400, 300);
  await page.waitForFunction(() => window.odemoPage.status().sound === 'running', {timeout: 10000});
  await sleep(6000);  // the title and the tables are behind
  await page.evaluate(() => {
    const p = window.odemoPage, header = new Map();
    window.keyTimes = [];
    window.shown = [];
    addEventListener('keydown', (e) => window.keyTimes.push(e.timeStamp), true);
    p.onFrame = (rgba, timeNs) => {
      let white = 0;
      for (let i = 3 * 320 * 4; i < 11 * 320 * 4; i += 4) white += rgba[i] === 255 && rgba[i + 1] === 255 && rgba[i + 2] === 255;
      header.set(timeNs, white > 100);
    };
    p.onShow = (timeNs) => window.shown.push({at: performance.now(), frameMs: timeNs / 1e6,
      header: header.get(timeNs), heardMs: p.soundHeardMs()});
  });
  for (let i = 0; i < count; ++i) {
    await sleep(1300 + Math.random() * 700);
    await page.keyboard.press('t');
  }
  await sleep(1000);
  const {keyTimes, shown, status, typed} = await page.evaluate(() => ({keyTimes: window.keyTimes,
    shown: window.shown, status: window.odemoPage.status(), typed: window.odemoPage.typed}));
  const latencies = keyTimes.map((t) => {
    const was = shown.findLast((s) => s.at <= t)?.header;
    const f = shown.find((s) => s.at > t && s.header !== was);
    return f ? f.at - t : NaN;
  });
  console.log(`key to picture over ${count} Ts: median ${ms(median(latencies))}, ` +
              `max ${ms(Math.max(...latencies))}, min ${ms(Math.min(...latencies))}`);
  console.log(`  each: ${latencies.map((l) => l.toFixed(0)).join(' ')}`);
  // The page's own part: from the key to the first frame of the machine time
  // it was typed at (the program itself shows its effect a frame or two on).
  const own = keyTimes.map((t, i) => {
    const keyMs = typed.at(i - keyTimes.length)?.[0] / 1e6;
    const f = shown.find((s) => s.frameMs >= keyMs);
    return f ? f.at - t : NaN;
  });
  console.log(`key to the frame of its machine time: median ${ms(median(own))}, max ${ms(Math.max(...own))}`);
  const offsets = shown.filter((s) => s.heardMs !== null).map((s) => s.frameMs - s.heardMs);
  const abs = offsets.map(Math.abs);
  console.log(`sound after picture over ${offsets.length} frames shown: median ${ms(median(offsets))}, ` +
              `|max| ${ms(Math.max(...abs))}, within 15 ms: ${abs.filter((a) => a <= 15).length}`);
  const sorted = [...offsets].sort((a, b) => a - b), pct = (q) => sorted[Math.floor(q * (sorted.length - 1))];
  console.log(`  percentiles 1, 10, 50, 90, 99: ${[0.01, 0.1, 0.5, 0.9, 0.99].map((q) => pct(q).toFixed(1)).join(', ')} ms`);
  if (process.env.VERBOSE) console.log(shown.map((s) => `${s.at.toFixed(0)}:${s.frameMs.toFixed(0)}:${s.heardMs?.toFixed(0)}`).join(' '));
  console.log(`(${status.soundUnderruns} quanta short, the queue dry ${status.queueUnderruns} times)`);
  await page.close();
}

try {
  await (what === 'starts' ? starts() : keys());
} finally {
  await close();
}
