// Measures the page (not a test: it prints figures). The show at /F32 with
// the Sound Blaster and sound running, in headless Chromium with software
// rendering; after a settling time, the CPU time each of Chromium's
// processes used over a window of real time, as a share of one core. Then
// the size of the whole download as sent, compressed and not.
//
//   node tests/web/measure_page.mjs [SECONDS]     (after scripts/build-web.sh)
// VIEWPORT=WxH sets the page's size (1024x768 unless given), QUERY the
// address's presets (D=1&M=4&P=1&F=32 unless given); THREADS=1 also shows
// the renderer's threads (the program's worker among them), each with how
// often it woke (its voluntary context switches).
import fs from 'node:fs';
import path from 'node:path';
import {fileURLToPath} from 'node:url';
import {openServedPage} from './served_page.mjs';

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
const seconds = Number(process.argv[2] || 20);
const ticksPerSecond = 100;  // USER_HZ: /proc's unit of CPU time

function cpuTicks(pid) {
  const stat = fs.readFileSync(`/proc/${pid}/stat`, 'utf8');
  const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
  return Number(fields[11]) + Number(fields[12]);  // utime + stime
}

// Chromium's processes: the browser and its children, by --type.
function processes(browserPid) {
  const all = [];
  for (const pid of fs.readdirSync('/proc').filter((d) => /^\d+$/.test(d))) {
    try {
      const stat = fs.readFileSync(`/proc/${pid}/stat`, 'utf8');
      const ppid = Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]);
      // Chromium rewrites its children's command lines: one text with spaces.
      const cmd = fs.readFileSync(`/proc/${pid}/cmdline`, 'utf8').replace(/\0/g, ' ');
      all.push({pid: Number(pid), ppid, cmd});
    } catch { /* gone */ }
  }
  const ours = new Set([browserPid]);
  for (let grown = true; grown;) {
    grown = false;
    for (const p of all) if (!ours.has(p.pid) && ours.has(p.ppid)) { ours.add(p.pid); grown = true; }
  }
  return all.filter((p) => ours.has(p.pid)).map((p) => {
    const type = /--type=(\S+)/.exec(p.cmd)?.[1];
    const sub = /--utility-sub-type=(\S+)/.exec(p.cmd)?.[1];
    return {pid: p.pid, name: (type ?? 'browser') + (sub ? ` (${sub})` : '')};
  });
}

// CPU ticks and wakes of each renderer thread, by "tid name".
function threadTicks(procs) {
  const ticks = new Map();
  for (const p of procs.filter((q) => q.name === 'renderer')) {
    for (const t of fs.readdirSync(`/proc/${p.pid}/task`)) {
      try {
        const st = fs.readFileSync(`/proc/${p.pid}/task/${t}/stat`, 'utf8');
        const comm = st.slice(st.indexOf('(') + 1, st.lastIndexOf(')'));
        const status = fs.readFileSync(`/proc/${p.pid}/task/${t}/status`, 'utf8');
        const wakes = Number(/voluntary_ctxt_switches:\s*(\d+)/.exec(status)[1]);
        ticks.set(`${t} ${comm}`, {ticks: cpuTicks(`${p.pid}/task/${t}`), wakes});
      } catch { /* gone */ }
    }
  }
  return ticks;
}

const {port, browser, close} = await openServedPage(root);
try {
  const page = await browser.newPage();
  const [width, height] = (process.env.VIEWPORT || '1024x768').split('x').map(Number);
  await page.setViewport({width, height});
  const query = process.env.QUERY || 'D=1&M=4&P=1&F=32';
  await page.goto(`http://127.0.0.1:${port}/?${query}`);
  await page.waitForFunction(() => window.odemoPage?.status().picture, {timeout: 30000});
  await page.mouse.click(width / 2, height / 2);
  if (!/D=0/.test(query))
    await page.waitForFunction(() => window.odemoPage.status().sound === 'running', {timeout: 10000});
  await new Promise((r) => setTimeout(r, 8000));  // the title and the tables are behind
  const procs = processes(browser.process().pid);
  const before = new Map(procs.map((p) => [p.pid, cpuTicks(p.pid)]));
  const threadsBefore = threadTicks(procs);
  const start = performance.now();
  await new Promise((r) => setTimeout(r, seconds * 1000));
  const elapsed = (performance.now() - start) / 1000;
  const status = await page.evaluate(() => window.odemoPage.status());
  console.log(`The page at ?${query} (sound ${status.sound}, ${status.soundPulls} buffers, ` +
              `underruns: ${status.soundUnderruns} in the worklet, ${status.queueUnderruns} in the queue), ` +
              `${width} x ${height}, ${elapsed.toFixed(1)} s, share of one core:`);
  let total = 0;
  for (const p of procs) {
    let used;
    try { used = (cpuTicks(p.pid) - before.get(p.pid)) / ticksPerSecond; } catch { continue; }
    total += used;
    if (used > 0) console.log(`  ${p.name.padEnd(40)} ${(100 * used / elapsed).toFixed(1)} %`);
  }
  // The renderer's threads, for a closer look (THREADS=1).
  if (process.env.THREADS) {
    const threadsNow = threadTicks(procs);
    for (const [key, before] of threadsBefore) {
      const now = threadsNow.get(key);
      if (now === undefined || now.ticks <= before.ticks) continue;
      const share = (100 * (now.ticks - before.ticks) / ticksPerSecond / elapsed).toFixed(1);
      const wakes = ((now.wakes - before.wakes) / elapsed).toFixed(0);
      console.log(`    thread ${key.padEnd(34)} ${share.padStart(4)} %  ${wakes.padStart(4)} wakes/s`);
    }
  }
  console.log(`  ${'all of Chromium'.padEnd(40)} ${(100 * total / elapsed).toFixed(1)} %`);
} finally {
  await close();
}

// The download: every file of the page, as scripts/serve-web.sh sends it to
// a browser that takes brotli, or gzip (the build's compressed forms).
const pageDir = path.join(root, 'build-web/page');
let raw = 0, gz = 0, br = 0;
const size = (f) => (fs.existsSync(f) ? fs.statSync(f).size : 0);
for (const f of fs.readdirSync(pageDir).filter((n) => !/[.](gz|br)$/.test(n))) {
  const file = path.join(pageDir, f);
  raw += size(file);
  gz += size(`${file}.gz`) || size(file);
  br += size(`${file}.br`) || size(file);
}
const kb = (n) => `${(n / 1024).toFixed(0)} KB`;
console.log(`The download as sent: ${kb(br)} with brotli, ${kb(gz)} with gzip (${kb(raw)} uncompressed)`);
