// Measures the page's timing (not a test: it prints figures), in headless
// Chromium with the show at ?D=1&M=4&P=1 and its sound running.
//
//   node tests/web/measure_timing.mjs starts [RUNS]   (20 unless given)
//     RUNS fresh pages, each clicked (the sound starts) at 0 to 2 s after
//     the picture opens, then played 6 s: the worklet's quanta that found
//     the ring short once the sound had begun, and the times the queue
//     before the ring ran dry.
//   node tests/web/measure_timing.mjs keys [KEYS]     (20 unless given)
//     KEYS Ts typed 1.3 to 2 s apart, timed as tests/web/key_timing.mjs
//     says: key to picture, key to the frame of its machine time, and the
//     sound heard against each frame shown.
// After scripts/build-web.sh; served by scripts/serve-web.sh.
import path from 'node:path';
import {fileURLToPath} from 'node:url';
import {describe, timeKeys} from './key_timing.mjs';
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
  const gaps = Array.from({length: count}, () => 1300 + Math.random() * 700);
  const timed = await timeKeys(page, gaps);
  for (const line of describe(timed)) console.log(line);
  if (process.env.VERBOSE) console.log(timed.shown.map((s) => `${s.at.toFixed(0)}:${s.frameMs.toFixed(0)}:${s.heardMs?.toFixed(0)}`).join(' '));
  await page.close();
}

try {
  await (what === 'starts' ? starts() : keys());
} finally {
  await close();
}
