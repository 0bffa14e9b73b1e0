// How soon the page answers a key, in headless Chromium with the show at
// ?D=1&M=4&P=1 and its sound running: 10 Ts typed 1.1 to 1.5 s apart, timed
// as tests/web/key_timing.mjs says. The figures are printed; the checks
// have room for a slow, busy machine (two cores, other tests beside), and
// fail where the page's own delay has come back (the picture held for a
// long sound path: 350 ms and more from a key to its picture), where a key
// misses the program's next look at its keyboard, where picture
// and sound part, or where the ring runs dry in steady play. About 30 s.
//
//   node tests/web/timing_test.mjs      (after scripts/build-web.sh)
import path from 'node:path';
import {fileURLToPath} from 'node:url';
import {describe, quantile, timeKeys} from './key_timing.mjs';
import {openServedPage} from './served_page.mjs';

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
const GAPS_MS = [1100, 1400, 1200, 1500, 1300, 1150, 1450, 1250, 1350, 1200];

let failures = 0;
function check(ok, what) {
  console.log(`${ok ? 'ok  ' : 'FAIL'} ${what}`);
  if (!ok) failures++;
}

const {port, browser, close} = await openServedPage(root);
try {
  const page = await browser.newPage();
  page.on('pageerror', (e) => check(false, `no error in the page: ${e.message}`));
  await page.setViewport({width: 800, height: 600});
  await page.goto(`http://127.0.0.1:${port}/?D=1&M=4&P=1`);
  await page.waitForFunction(() => window.odemoPage?.status().picture, {timeout: 30000});
  await page.mouse.click(400, 300);
  await page.waitForFunction(() => window.odemoPage.status().sound === 'running', {timeout: 10000});
  await new Promise((r) => setTimeout(r, 6000));  // the title and the tables are behind
  const timed = await timeKeys(page, GAPS_MS);
  for (const line of describe(timed)) console.log(`     ${line}`);
  const {picture, own, machine, offsets} = timed;
  const ms = (x) => `${x.toFixed(0)} ms`;
  check(picture.every((l) => l > 0 && l < 1000), 'every T shows its picture within a second');
  check(quantile(picture, 0.5) < 320 && quantile(picture, 0.95) < 450,
        `key to picture: median ${ms(quantile(picture, 0.5))} under 320 ms, p95 ${ms(quantile(picture, 0.95))} under 450 ms`);
  check(quantile(own, 0.5) < 280,
        `key to the frame of its machine time: median ${ms(quantile(own, 0.5))} under 280 ms`);
  // Taken at the program's next look at its keyboard, a T shows about 71 ms
  // of machine time on (a frame and a retrace), whatever the machine's load;
  // taken after the look (the machine ran ahead of the page), 114 ms.
  check(quantile(machine, 0.5) < 90,
        `in machine time, key to picture: median ${ms(quantile(machine, 0.5))} under 90 ms`);
  const near = offsets.filter((o) => Math.abs(o) <= 25).length;
  check(offsets.length > 100 && Math.abs(quantile(offsets, 0.5)) <= 15 && near >= 0.8 * offsets.length,
        `picture and sound together: median ${quantile(offsets, 0.5).toFixed(1)} ms within 15 ms, ` +
        `${near} of ${offsets.length} frames within 25 ms (80% needed)`);
  check(timed.queueDry === 0 && timed.shortQuanta <= 8,
        `steady play: ${timed.shortQuanta} quanta short (8 allowed, for one late wake of a busy machine), ` +
        `the queue dry ${timed.queueDry} times`);
} finally {
  await close();
}
console.log(failures ? `${failures} check(s) failed` : 'all timing checks passed');
process.exit(failures ? 1 : 0);
