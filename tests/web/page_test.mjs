// The web page in headless Chromium, driven by puppeteer-core: it loads from
// the local server (scripts/serve-web.sh), answers the setup from the address
// and from typed keys, shows the title and then a flowing scene, takes keys
// (Space changes the scene, T shows the header), runs its sound once clicked,
// ends on Esc with the "play again" note, and plays again without the
// network. At a phone's size with touch alone, the setup is answered by a
// tap on a menu line and by the page's buttons, and so are the show's keys.
// Every failure is said on the page: a preset it cannot use, a program
// that stops with an error (its message and exit code), a server without
// the headers of cross-origin isolation. The page is sent compressed, can
// be installed, and a reload without the network plays. The failures are
// served by a plain static server that sends the headers and nothing more.
// Screenshots of the phone go to ODEMO_SHOTS (a folder) when it is set.
//
// The page's machine runs its own events on a paced clock, and the keys it
// is typed land at instants of machine time that it reports. A headless run
// given the same keys at those times (--keys) therefore shows the same
// frames: every frame the page showed is checked, pixel for pixel (by
// digest), against the frame of that run at the same machine time. The
// reference is odemo's headless run, ODEMO_REFERENCE: "native" (build/odemo)
// or "node" (the WebAssembly build's build-web/odemo-node.js).
//
//   node tests/web/page_test.mjs      (after scripts/build-web.sh)
import {execFileSync} from 'node:child_process';
import fs from 'node:fs';
import http from 'node:http';
import os from 'node:os';
import path from 'node:path';
import {fileURLToPath} from 'node:url';
import {readRecording, frameDigest} from './recording.mjs';
import {freePort, openServedPage} from './served_page.mjs';

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
const reference = process.env.ODEMO_REFERENCE || 'native';
const TIME = '10:00:00';
const PRESETS = ['/D1', '/M4', '/P1'];

let failures = 0;
function check(ok, what) {
  console.log(`${ok ? 'ok  ' : 'FAIL'} ${what}`);
  if (!ok) failures++;
}

// A static server of build-web/page: no compression, and the headers of
// cross-origin isolation only when `isolated`.
function staticServer(port, isolated) {
  const dir = path.join(root, 'build-web/page');
  const types = {'.html': 'text/html', '.js': 'text/javascript', '.wasm': 'application/wasm',
    '.png': 'image/png', '.webmanifest': 'application/manifest+json'};
  const server = http.createServer((req, res) => {
    const name = decodeURIComponent(new URL(req.url, 'http://x').pathname).replace(/\/$/, '/index.html');
    const file = path.join(dir, path.normalize(name));
    if (!file.startsWith(dir + path.sep) || !fs.existsSync(file)) {
      res.writeHead(404);
      res.end();
      return;
    }
    const headers = {'Content-Type': types[path.extname(file)] || 'application/octet-stream'};
    if (isolated) {
      headers['Cross-Origin-Opener-Policy'] = 'same-origin';
      headers['Cross-Origin-Embedder-Policy'] = 'require-corp';
    }
    res.writeHead(200, headers);
    res.end(fs.readFileSync(file));
  });
  return new Promise((resolve) => server.listen(port, '127.0.0.1', () => resolve(server)));
}

// Installed before the page's scripts run: a digest and a few measures of
// every frame the page shows.
function frameHook() {
  const frames = [];
  window.testFrames = frames;
  let page;
  Object.defineProperty(window, 'odemoPage', {
    get: () => page,
    set: (p) => {
      page = p;
      p.onFrame = (rgba, timeNs) => {
        let h = 0x811c9dc5, headerWhite = 0, dark = true, black = true;
        for (let i = 0, px = 0; i < rgba.length; i += 4, ++px) {
          const r = rgba[i], g = rgba[i + 1], b = rgba[i + 2];
          h = Math.imul(h ^ r, 16777619);
          h = Math.imul(h ^ g, 16777619);
          h = Math.imul(h ^ b, 16777619);
          const y = (px / 320) | 0;
          if (y >= 3 && y < 11 && r === 255 && g === 255 && b === 255) headerWhite++;
          if (y >= 20 && y < 180 && r !== g) dark = false;
          if (r || g || b) black = false;
        }
        frames.push({timeNs, digest: h >>> 0, headerWhite, dark, black});
      };
    },
  });
}

// The picture canvas's digest (as frameHook's), and whether it is a frame
// the page was given.
function canvasFrame() {
  const px = window.odemoPage.pictureContext.getImageData(0, 0, 320, 200).data;
  let h = 0x811c9dc5;
  for (let i = 0; i < px.length; i += 4) {
    h = Math.imul(h ^ px[i], 16777619);
    h = Math.imul(h ^ px[i + 1], 16777619);
    h = Math.imul(h ^ px[i + 2], 16777619);
  }
  const digest = h >>> 0;
  return {digest, known: window.testFrames.some((f) => f.digest === digest)};
}

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

async function waitFor(page, fn, what, timeoutMs = 30000, ...args) {
  try {
    await page.waitForFunction(fn, {timeout: timeoutMs, polling: 100}, ...args);
    return true;
  } catch {
    check(false, `${what} (waited ${timeoutMs / 1000} s)`);
    return false;
  }
}

const lastFrameMs = (page) => page.evaluate(() => {
  const f = window.testFrames;
  return f.length ? f[f.length - 1].timeNs / 1e6 : 0;
});

// Runs the reference headless with the page's keys; its frames by time.
// The setup's three answers typed on the text screen, one at a time.
async function answerSetup(page, keys) {
  for (const k of keys) {
    await page.keyboard.press(k);
    await sleep(300);
  }
}

function referenceFrames(keys, args) {
  const list = keys.map(([t, code]) => `${(t / 1e9).toFixed(9)}:${keyName(code)}`).join(',');
  return headlessFrames(['--time', TIME, ...(list ? ['--keys', list] : []), ...args]);
}

// The reference's frames by time of a headless run with `args` (and
// --record), in a folder of the data files and `files` (name: text).
function headlessFrames(args, files = {}) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'odemo-page-ref-'));
  for (const f of ['AMBER.pal', 'AMBER.IMG', 'AMBER.TUN', 'SKYLANCE.TUN'])
    fs.copyFileSync(path.join(root, 'build/data', f), path.join(dir, f));
  for (const [name, text] of Object.entries(files)) fs.writeFileSync(path.join(dir, name), text);
  const program = reference === 'node'
    ? ['node', [path.join(root, 'build-web/odemo-node.js')]]
    : [path.join(root, 'build/odemo'), []];
  execFileSync(program[0], [...program[1], '--headless', '--record', 'rec', ...args.filter((a) => a !== '--headless')],
               {cwd: dir, stdio: ['ignore', 'ignore', 'inherit']});
  const byMs = new Map();
  for (const f of readRecording(path.join(dir, 'rec'))) byMs.set(f.timeMs, frameDigest(f.rgb));
  fs.rmSync(dir, {recursive: true, force: true});
  return byMs;
}

// Frames the page showed that are not those of `ref` at their times.
const differing = (frames, ref) => frames.filter((f) => ref.get(Math.floor(f.timeNs / 1e6)) !== f.digest);

function keyName(code) {
  return {13: 'Enter', 27: 'Esc', 32: 'Space', 44: 'Comma', 58: 'Colon', 0x1000: 'ScrollLock'}[code] ??
    String.fromCharCode(code);
}

// Every frame the page showed is the reference's frame of the same time.
function compareFrames(frames, keys, args, what) {
  const wrong = differing(frames, referenceFrames(keys, args));
  check(frames.length > 0 && wrong.length === 0,
        `${what}: the page's ${frames.length} frames are the ${reference} headless run's` +
        (wrong.length ? ` (${wrong.length} differ, first at ${wrong[0].timeNs / 1e6} ms)` : ''));
}

// "Save keys": the keys.txt the page downloads ('' for none).
async function savedKeys(page) {
  const downloads = fs.mkdtempSync(path.join(os.tmpdir(), 'odemo-downloads-'));
  const cdp = await page.createCDPSession();
  await cdp.send('Browser.setDownloadBehavior', {behavior: 'allow', downloadPath: downloads});
  await page.click('#save');
  const keysFile = path.join(downloads, 'keys.txt');
  for (let i = 0; i < 50 && !fs.existsSync(keysFile); ++i) await sleep(100);
  await sleep(100);  // written whole
  const text = fs.existsSync(keysFile) ? fs.readFileSync(keysFile, 'utf8') : '';
  fs.rmSync(downloads, {recursive: true, force: true});
  await cdp.detach();
  return text;
}
const keyLines = (text) => text.split('\n').filter((l) => /^\d+\.\d{9}:/.test(l));

const {port, server, browser, close} = await openServedPage(root, {browserArgs: ['--mute-audio']});
try {
  const page = await browser.newPage();
  await page.setViewport({width: 800, height: 600});
  page.on('pageerror', (e) => check(false, `no error in the page: ${e.message}`));
  await page.evaluateOnNewDocument(frameHook);
  const base = `http://127.0.0.1:${port}/`;
  const sent = new Map(), missing = [];
  page.on('response', (r) => {
    if (r.status() === 404) missing.push(r.url());
    const length = Number(r.headers()['content-length']);
    if (r.status() === 200 && !r.fromServiceWorker()) {
      sent.set(new URL(r.url()).pathname, {length, encoding: r.headers()['content-encoding']});
    }
  });
  const soundNote = () => page.evaluate(() => ({
    note: document.getElementById('note').classList.contains('hidden') ? ''
      : document.getElementById('note-text').textContent,
    sound: window.odemoPage.status().sound}));

  // 1. The setup from the address, the show, its keys and sound, and Esc.
  await page.goto(`${base}?D=1&M=4&P=1&time=${TIME}`);
  check(await waitFor(page, () => window.odemoPage?.status().picture, 'the picture opens'),
        'the setup is answered from the address and the picture opens');
  await waitFor(page, () => window.odemoPage.status().sound !== 'none', 'the sound opens');
  const before = await soundNote();
  check((before.sound === 'running') === (before.note === ''),
        `before a click the sound is ${before.sound}, the note "${before.note}"`);
  await page.mouse.click(400, 300);
  check(await waitFor(page, () => window.odemoPage.status().sound === 'running', 'sound runs'),
        'a click starts the sound');
  const after = await soundNote();
  check(after.note === '', `with the sound running no note ("${after.note}")`);
  // While the context is suspended it reads nothing: the queue before it
  // keeps no more than a little.
  await page.evaluate(() => window.odemoPage.audioContext().suspend());
  await sleep(3000);
  const waiting = await page.evaluate(() => window.odemoPage.status());
  check(waiting.sound === 'suspended' && waiting.queuedSeconds < 0.5,
        `with the sound suspended its queue holds ${waiting.queuedSeconds.toFixed(2)} s`);
  const suspendedNote = await soundNote();
  check(/start the sound/.test(suspendedNote.note), `with the sound suspended the note asks for it`);
  await page.evaluate(() => window.odemoPage.audioContext().resume());
  await page.click('#fullscreen');
  check(await waitFor(page, () => document.fullscreenElement !== null &&
    document.getElementById('fullscreen').textContent === 'Exit full screen', 'full screen', 5000),
        'the button goes full screen');
  const full = await page.evaluate(() => {
    const b = document.getElementById('fullscreen').getBoundingClientRect();
    const s = document.getElementById('stage').getBoundingClientRect();
    return {label: document.getElementById('fullscreen').textContent,
      apart: b.bottom <= s.top || b.top >= s.bottom || b.right <= s.left || b.left >= s.right,
      stage: [s.width * devicePixelRatio, s.height * devicePixelRatio],
      pixelated: getComputedStyle(document.getElementById('text')).imageRendering};
  });
  check(full.label === 'Exit full screen' && full.apart,
        `full screen: the button says "${full.label}" and is beside the picture`);
  check(full.stage[0] % 320 === 0 && full.stage[0] / 320 === full.stage[1] / 240 && full.pixelated === 'pixelated',
        `the picture at a whole multiple of 320 x 240 (${full.stage.join(' x ')}), pixel by pixel (${full.pixelated})`);
  await page.click('#fullscreen');
  await waitFor(page, () => (window.testFrames.at(-1)?.timeNs ?? 0) > 5e9, 'the scene', 30000);
  // With the sound running the canvas shows the frames a little late (to
  // go with their sound): what it shows is one of them, and it moves on.
  const shown = [];
  for (let i = 0; i < 6; ++i) {
    shown.push(await page.evaluate(canvasFrame));
    await sleep(150);
  }
  check(shown.every((s) => s.known) && new Set(shown.map((s) => s.digest)).size > 2,
        `with the sound, the canvas shows the frames (${new Set(shown.map((s) => s.digest)).size} of 6 distinct)`);
  await page.keyboard.press('Space');
  await waitFor(page, () => (window.testFrames.at(-1)?.timeNs ?? 0) > 9e9, 'the new scene', 30000);
  // F9 pauses: no frame comes, and the note says so; F10 steps a frame at
  // a time; F9 goes on. The frames stay those of the run without pauses.
  await page.keyboard.press('F9');
  await sleep(600);
  const frameCount = () => page.evaluate(() => window.testFrames.length);
  const pausedAt = await frameCount();
  await sleep(800);
  const stillAt = await frameCount();
  const pausedNote = await page.$eval('#note-text', (n) => n.textContent);
  for (let i = 0; i < 3; ++i) {
    await page.keyboard.press('F10');
    await sleep(400);
  }
  const steppedAt = await frameCount();
  await page.keyboard.press('F9');
  await sleep(300);
  const goesOn = await page.evaluate(() => !window.odemoPage.pausedNow);
  check(stillAt === pausedAt && /^Paused/.test(pausedNote) && steppedAt === pausedAt + 3 && goesOn,
        `F9 pauses (${stillAt - pausedAt} frames in 0.8 s, the note "${pausedNote}"), ` +
        `F10 steps ${steppedAt - pausedAt} frames for 3, F9 goes on`);
  await page.keyboard.press('t');
  await waitFor(page, () => (window.testFrames.at(-1)?.timeNs ?? 0) > 12e9, 'the header', 30000);
  const playing = await page.evaluate(() => window.odemoPage.status());
  await page.keyboard.press('Escape');
  const ended = await waitFor(page, () => window.odemoPage.status().ended, 'the end', 30000);
  const status = await page.evaluate(() => window.odemoPage.status());
  const note = await page.$eval('#note-text', (n) => n.textContent);
  check(ended && status.exitCode === 0 && /play again/.test(note),
        `Esc ends the show (exit ${status.exitCode}) with the note "${note}"`);
  check(status.soundPulls > 20 && status.soundPeak > 0.01,
        `the sound device was fed (${status.soundPulls} buffers, peak ${status.soundPeak.toFixed(3)})`);
  // The worklet played its ring for nearly all the time the context ran
  // (the title's tables may stall the machine a moment).
  check(playing.soundPlayedSeconds > 0.8 * playing.soundSeconds && playing.soundSeconds > 5,
        `the worklet played ${playing.soundPlayedSeconds.toFixed(2)} s of the context's ` +
        `${playing.soundSeconds.toFixed(2)} s (${playing.soundUnderruns} quanta short, ` +
        `${playing.queueUnderruns} times the queue ran dry)`);
  const frames = await page.evaluate(() => window.testFrames);
  const typed = await page.evaluate(() => window.odemoPage.typed);
  check(typed.length === 3, `the three keys were typed at machine times ${typed.map(([t]) => (t / 1e9).toFixed(3))}`);
  const [space, tKey, esc] = typed.map(([t]) => t);
  const between = (a, b) => frames.filter((f) => f.timeNs > a && f.timeNs < b);
  check(between(3e9, space).some((f) => !f.dark && f.headerWhite === 0),
        'the flowing scene before Space: lit, no header');
  const distinct = new Set(between(3e9, space).map((f) => f.digest)).size;
  check(distinct > 20, `the scene flows (${distinct} distinct frames before Space)`);
  check(between(space, space + 3e9).some((f) => f.dark), 'Space: the new scene starts dark');
  check(between(tKey + 1e9, esc).every((f) => f.headerWhite > 100), 'T: the header is shown');
  check(frames.at(-1).black, 'the last frame is black');
  compareFrames(frames, typed, PRESETS, 'show');
  // The run kept: "Save keys" downloads its keys.txt, whose command line
  // replays it headless natively with the same frames; its replay link
  // plays it again in the page with the same frames.
  const keysText = await savedKeys(page);
  const command = /^# (odemo .*)$/m.exec(keysText)?.[1] ?? '';
  console.log(`     keys.txt says: ${command}`);
  check(command === `odemo --headless --time ${TIME} ${PRESETS.join(' ')} --keys @keys.txt` &&
        keyLines(keysText).length === 3,
        'Save keys downloads keys.txt: the headless command with the presets and time, and the three keys');
  const saved = differing(frames, headlessFrames(command.split(' ').slice(1), {'keys.txt': keysText}));
  check(saved.length === 0, `keys.txt replayed headless (${reference}): the page's ${frames.length} frames` +
        (saved.length ? ` (${saved.length} differ, first at ${saved[0].timeNs / 1e6} ms)` : ''));
  const link = await page.$eval('#replay', (a) => a.href);
  console.log(`     the replay link: ${link}`);
  await page.evaluate(() => { window.testFrames.length = 0; });
  await page.goto(link);
  await waitFor(page, () => window.odemoPage?.status().ended, 'the replay\'s end', 60000);
  const replayed = await page.evaluate(() => window.testFrames);
  const replayWrong = differing(replayed, referenceFrames(typed, PRESETS));
  check(replayed.length > 0 && replayWrong.length === 0 && replayed.at(-1).timeNs > esc,
        `the replay link plays the run again: its ${replayed.length} frames are the run's` +
        (replayWrong.length ? ` (${replayWrong.length} differ, first at ${replayWrong[0].timeNs / 1e6} ms)` : ''));
  // Seeks: the Right arrow 10 s on at full speed; the Left arrow 10 s back
  // (the program again from power-on, seeking there), where a key typed
  // replaces the run's keys still to come (b, typed before the seek back);
  // a click on the timeline near its end (10 minutes), timed. The frames
  // around each are the headless run's, and the run's keys (Save keys, the
  // replay link) those in effect.
  await page.goto(`${base}?D=1&M=4&P=1&time=${TIME}`);
  await waitFor(page, () => (window.testFrames.at(-1)?.timeNs ?? 0) > 3e9, 'the scene', 30000);
  await page.evaluate(() => { window.testFrames.length = 0; });
  const runs = await page.evaluate(() => window.odemoPage.runs);
  await page.keyboard.press('ArrowRight');
  await waitFor(page, () => (window.testFrames.at(-1)?.timeNs ?? 0) > 14e9, 'the seek on', 30000);
  await page.keyboard.press('b');
  await waitFor(page, () => window.odemoPage.typed.length === 1, 'b typed', 5000);
  const firstTyped = await page.evaluate(() => window.odemoPage.typed);
  const bAt = firstTyped[0][0];
  await waitFor(page, (t) => (window.testFrames.at(-1)?.timeNs ?? 0) > t + 1e9, 'b seen', 30000, bAt);
  const onward = await page.evaluate(() => window.testFrames.splice(0));
  const jump = onward.findIndex((f, i) => i > 0 && f.timeNs - onward[i - 1].timeNs > 5e9);
  check(jump > 0 && onward[jump].timeNs - onward[jump - 1].timeNs > 9e9,
        `the Right arrow seeks on: from ${(onward[jump - 1]?.timeNs / 1e9).toFixed(2)} s to ${(onward[jump]?.timeNs / 1e9).toFixed(2)} s`);
  await page.keyboard.press('ArrowLeft');
  await waitFor(page, (n) => window.odemoPage.runs > n, 'the seek back', 30000, runs);
  const beforeBack = await page.evaluate(() => window.testFrames.splice(0));  // the first run's last
  await waitFor(page, () => (window.testFrames.at(-1)?.timeNs ?? 0) > 8e9, 'the run back', 30000);
  await page.keyboard.press('c');
  // Past b's time: b would have come by now.
  await waitFor(page, (t) => (window.testFrames.at(-1)?.timeNs ?? 0) > t + 1e9, 'past b', 30000, bAt);
  const keptBack = await savedKeys(page);
  await page.keyboard.press('Escape');
  await waitFor(page, () => window.odemoPage.status().ended, 'the end', 30000);
  const rerun = await page.evaluate(() => window.testFrames.splice(0));
  const seekTyped = await page.evaluate(() => window.odemoPage.typed);
  check(rerun.length > 0 && rerun[0].timeNs > 3e9 && rerun[0].timeNs < 8e9 && rerun.at(-1).timeNs > bAt + 1e9 &&
        seekTyped.length === 2,
        `the Left arrow seeks back: the show again from ${(rerun[0]?.timeNs / 1e9).toFixed(2)} s, ` +
        `to ${(rerun.at(-1)?.timeNs / 1e9).toFixed(2)} s`);
  const seekWrong = differing([...onward, ...beforeBack], referenceFrames([...firstTyped, [30e9, 27]], PRESETS)).length +
                    differing(rerun, referenceFrames(seekTyped, PRESETS)).length;
  check(seekWrong === 0, `the seeks' ${onward.length + beforeBack.length + rerun.length} frames are the headless runs' ` +
        `(the run back without b, with c)` + (seekWrong ? ` (${seekWrong} differ)` : ''));
  const linkKeys = new URL(await page.$eval('#replay', (a) => a.href)).searchParams.get('keys') ?? '';
  const inEffect = (keys) => keys.map(([t, code]) => `${(t / 1e9).toFixed(9)}:${keyName(code)}`);
  check(keyLines(keptBack).join(',') === inEffect(seekTyped.slice(0, 1)).join(',') &&
        linkKeys === inEffect(seekTyped).join(','),
        `after the seek back c replaced b: Save keys gave ${keyLines(keptBack).join(',')}, ` +
        `the replay link ${linkKeys}`);
  await page.keyboard.press('Enter');
  await waitFor(page, () => (window.testFrames.at(-1)?.timeNs ?? 0) > 2e9, 'the scene', 30000);
  const bar = await page.$eval('#timeline', (t) => { const r = t.getBoundingClientRect(); return [r.left, r.top, r.width, r.height]; });
  await page.evaluate(() => { window.odemoPage.lastSeekSeconds = undefined; });
  await page.mouse.click(bar[0] + bar[2] * 0.999, bar[1] + bar[3] / 2);
  await waitFor(page, () => window.odemoPage.lastSeekSeconds !== undefined, 'the seek to 10 minutes', 60000);
  const longSeek = await page.evaluate(() => [window.odemoPage.lastSeekSeconds, window.testFrames.at(-1)?.timeNs]);
  await waitFor(page, () => (window.testFrames.at(-1)?.timeNs ?? 0) > 599e9, 'the show after the seek', 10000);
  const seekEnd = await page.evaluate(() => window.testFrames.at(-1).timeNs / 1e9);
  console.log(`     a click on the timeline's end seeks to ${seekEnd.toFixed(1)} s in ${longSeek[0].toFixed(2)} s`);
  check(seekEnd > 599, 'the timeline seeks to 10 minutes');
  await page.keyboard.press('Escape');
  await waitFor(page, () => window.odemoPage.status().ended, 'the end', 30000);
  const big = ['/odemo.wasm', '/odemo.data'].map((f) => sent.get(f));
  const total = [...sent.values()].reduce((n, f) => n + f.length, 0);
  check(big.every((f) => f && /gzip|br/.test(f.encoding)),
        `the page's files are sent compressed (${big.map((f) => f?.encoding).join(', ')}): ` +
        `${(total / 1024).toFixed(0)} KB in all, ${sent.size} files`);
  check(missing.length === 0, `no file is missing (${missing.join(', ') || 'favicon and icons found'})`);
  const client = await page.createCDPSession();
  const {installabilityErrors} = await client.send('Page.getInstallabilityErrors');
  check(installabilityErrors.length === 0,
        `the page can be installed${installabilityErrors.map((e) => ` (${e.errorId})`).join('')}`);

  // 2. The setup answered by keys on the page's text screen, then ! at once.
  await page.evaluate(() => { window.testFrames.length = 0; });
  await page.keyboard.press('Enter');  // plays again
  await waitFor(page, () => !window.odemoPage.status().ended, 'a new start');
  await page.goto(`${base}?time=${TIME}`);
  await sleep(1000);
  await answerSetup(page, ['1', '4', '2']);
  check(await waitFor(page, () => window.odemoPage.status().picture, 'the picture opens'),
        'the setup is answered on the text screen');
  await waitFor(page, () => (window.testFrames.at(-1)?.timeNs ?? 0) > 4e9, 'the scene', 30000);
  await page.keyboard.press('!');
  await waitFor(page, () => window.odemoPage.status().ended, 'the end', 30000);
  const menuFrames = await page.evaluate(() => window.testFrames);
  const menuTyped = await page.evaluate(() => window.odemoPage.typed);
  compareFrames(menuFrames, menuTyped, [], 'menu');

  // 3. Without the network, the page plays again from what it loaded.
  server.kill();
  await page.keyboard.press('Enter');
  await waitFor(page, () => !window.odemoPage.status().ended, 'a new start');
  await sleep(500);
  await answerSetup(page, ['0', '4', '1']);
  check(await waitFor(page, () => window.odemoPage.status().picture, 'the picture opens'),
        'without the network the page plays again');
  await page.keyboard.press('!');
  await waitFor(page, () => window.odemoPage.status().ended, 'the end', 30000);
  // A reload without the network plays from the service worker's copies.
  await page.setOfflineMode(true);
  const offline = await page.goto(`${base}?D=0&M=4&P=1&time=${TIME}`).then(() => '', (e) => e.message);
  check(!offline && await waitFor(page, () => window.odemoPage?.status().picture, 'the picture opens offline'),
        `a reload without the network plays${offline ? ` (${offline})` : ''}`);
  await page.setOfflineMode(false);

  // 4. A phone: 390 x 844, touch alone, the setup answered by taps.
  const phone = await browser.newPage();
  phone.on('pageerror', (e) => check(false, `no error in the page: ${e.message}`));
  await phone.setViewport({width: 390, height: 844, isMobile: true, hasTouch: true, deviceScaleFactor: 2});
  await phone.evaluateOnNewDocument(frameHook);
  const plain = await staticServer(await freePort(), true);
  const plainBase = `http://127.0.0.1:${plain.address().port}/`;
  await phone.goto(`${plainBase}?time=${TIME}`);
  const shots = process.env.ODEMO_SHOTS;
  const shot = async (name) => shots && phone.screenshot({path: path.join(shots, `phone-${name}.png`)});
  const buttons = () => phone.$$eval('#keys button', (bs) => bs.map((b) => b.textContent));
  const tapButton = async (label) => {
    for (const b of await phone.$$('#keys button')) {
      if ((await b.evaluate((e) => e.textContent)) === label) return b.tap();
    }
    return check(false, `a button "${label}"`);
  };
  await waitFor(phone, () => document.querySelectorAll('#keys button').length > 0, 'the setup\'s buttons');
  const deviceButtons = await buttons();
  await shot('1-device');
  check(deviceButtons.includes('1: SoundBlaster/compatable (8-bit sound) (default)') && deviceButtons.includes('Q: Quit.'),
        `the device question's buttons: ${deviceButtons.join(' | ')}`);
  // A tap on the menu line "  2-Adlib/compatable ...": the AdLib.
  const line = await phone.evaluate(() => {
    const rows = window.odemoPage.screenText().split('\n');
    const y = rows.findIndex((r) => r.startsWith('  2-Adlib'));
    const r = document.getElementById('text').getBoundingClientRect();
    return {x: r.left + r.width * 0.2, y: r.top + (y + 0.5) * r.height / 25};
  });
  await phone.touchscreen.tap(line.x, line.y);
  await waitFor(phone, () => /Choose mixing rate/.test(window.odemoPage.screenText()) &&
    [...document.querySelectorAll('#keys button')].some((b) => b.textContent.startsWith('7:')), 'the rate question');
  await shot('2-rate');
  const rateButtons = await buttons();
  check(rateButtons.length === 9 && rateButtons[7] === '7: 16,000hz (best sound, slowest graphics)',
        `a tap on the AdLib's line answers 2; the rate question's buttons: ${rateButtons.join(' | ')}`);
  await tapButton('Enter: the default');
  await waitFor(phone, () => /Choose song/.test(window.odemoPage.screenText()), 'the song question');
  await shot('3-song');
  const songButtons = await buttons();
  check(songButtons.join(' | ') === '1: "Amberfold" | 2: "SkyLance" | Enter: the default',
        `the song question's buttons: ${songButtons.join(' | ')}`);
  await tapButton('2: "SkyLance"');
  check(await waitFor(phone, () => window.odemoPage.status().picture, 'the picture opens'),
        'the setup answered by touch alone: the picture opens');
  await waitFor(phone, () => (window.testFrames.at(-1)?.timeNs ?? 0) > 6e9, 'the scene', 30000);
  await shot('4-show');
  const showButtons = await buttons();
  const layoutOk = await phone.evaluate(() => {
    const s = document.getElementById('stage').getBoundingClientRect();
    return [...document.querySelectorAll('#keys button, #bar button')].every((b) => {
      const r = b.getBoundingClientRect();
      return r.bottom <= s.top || r.top >= s.bottom;
    });
  });
  check(showButtons.join(' | ') === 'New scene | Overlay | Fewer sprites | More sprites | Header | Quit | Back 10 s | Pause | On 10 s' && layoutOk,
        `the show's buttons, beside the picture: ${showButtons.join(' | ')}`);
  await tapButton('New scene');
  await sleep(1500);
  await tapButton('More sprites');
  await sleep(1000);
  await tapButton('Quit');
  await waitFor(phone, () => window.odemoPage.status().ended, 'the end', 30000);
  const phoneTyped = await phone.evaluate(() => window.odemoPage.typed);
  check(phoneTyped.map(([, c]) => c).join(',') === '50,13,50,32,93,27',
        `the taps typed ${phoneTyped.map(([, c]) => keyName(c)).join(', ')}`);
  compareFrames(await phone.evaluate(() => window.testFrames), phoneTyped, [], 'phone');
  await phone.close();

  // 5. Failures, each said on the page.
  const failure = await browser.newPage();
  failure.on('pageerror', (e) => check(false, `no error in the page: ${e.message}`));
  const noteOf = () => failure.$eval('#note-text', (n) => n.textContent);
  await failure.goto(`${plainBase}?D=1&M=4&P=1&time=25:99:99`);
  await waitFor(failure, () => window.odemoPage?.status().ended, 'the end of a bad time');
  const badTime = await failure.evaluate(() => ({screen: window.odemoPage.screenText(),
    code: window.odemoPage.status().exitCode}));
  const badTimeNote = await noteOf();
  console.log(`     the page says: ${badTime.screen.trim().split('\n').join(' / ')} -- ${badTimeNote}`);
  check(badTime.code === 2 && badTime.screen.includes('odemo: --time: "25:99:99" is not a time HH:MM:SS') &&
        badTime.screen.includes('exit code 2') && /Correct the address/.test(badTimeNote),
        'a bad time= stops the program: its message and exit code are on the screen');
  await failure.keyboard.press('Enter');
  await sleep(300);
  check(await failure.evaluate(() => window.odemoPage.status().ended), 'a key does not start it again to fail again');
  await failure.goto(`${plainBase}?D=9&M=4&P=1&F=40&R=0&L=maybe&X=1`);
  await sleep(300);
  const badPreset = await noteOf();
  console.log(`     the page says: ${badPreset.split('\n').join(' / ')}`);
  check(['D=9: the sound device is', 'F=40: the number of sprites', 'L=maybe: L is on', 'X=1: not a preset']
    .every((t) => badPreset.includes(t)) && !badPreset.includes('R=0') && !badPreset.includes('M=4'),
        'bad presets are named with what they take');
  await failure.goto(`${plainBase}?D=0&R=0&N&S=1&time=${TIME}`);
  await waitFor(failure, () => window.odemoPage?.status().args, 'the arguments');
  const args = await failure.evaluate(() => window.odemoPage.status().args.filter((a) => a.startsWith('/')));
  check(args.join(' ') === '/D0 /N /S', `R=0 is off, N and S=1 on: ${args.join(' ')}`);
  plain.close();
  const bare = await staticServer(await freePort(), false);
  await failure.goto(`http://127.0.0.1:${bare.address().port}/?D=1&M=4&P=1`);
  await sleep(500);
  const bareNote = await noteOf();
  console.log(`     the page says: ${bareNote}`);
  check(bareNote.includes('"Cross-Origin-Opener-Policy: same-origin"') &&
        bareNote.includes('"Cross-Origin-Embedder-Policy: require-corp"') && /server must send/.test(bareNote),
        'without the headers the page names them and says the server must send them');
  bare.close();
  await failure.close();
} finally {
  await close();
}
console.log(failures ? `${failures} failed` : 'all passed');
process.exit(failures ? 1 : 0);
