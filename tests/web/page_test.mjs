// The web page in headless Chromium, driven by puppeteer-core: it loads from
// the local server (scripts/serve-web.sh), answers the setup from the address
// and from typed keys, shows the title and then a flowing scene, takes keys
// (Space changes the scene, T shows the header), runs its sound once clicked,
// ends on Esc with the "play again" note, and plays again without the
// network.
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
import {spawn, execFileSync} from 'node:child_process';
import fs from 'node:fs';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';
import {fileURLToPath} from 'node:url';
import puppeteer from 'puppeteer-core';
import {readRecording, frameDigest} from './recording.mjs';

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
const reference = process.env.ODEMO_REFERENCE || 'native';
const chromium = process.env.CHROMIUM || '/usr/bin/chromium';
const TIME = '10:00:00';
const PRESETS = ['/D1', '/M4', '/P1'];

let failures = 0;
function check(ok, what) {
  console.log(`${ok ? 'ok  ' : 'FAIL'} ${what}`);
  if (!ok) failures++;
}

async function freePort() {
  return new Promise((resolve) => {
    const s = net.createServer().listen(0, '127.0.0.1', () => {
      const {port} = s.address();
      s.close(() => resolve(port));
    });
  });
}

async function startServer(port) {
  const server = spawn(path.join(root, 'scripts/serve-web.sh'), [String(port)],
                       {stdio: ['ignore', 'pipe', 'inherit']});
  await new Promise((resolve, reject) => {
    server.stdout.on('data', (d) => { if (String(d).includes('serving')) resolve(); });
    server.on('exit', (code) => reject(new Error(`serve-web.sh ended (${code})`)));
  });
  return server;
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
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'odemo-page-ref-'));
  for (const f of ['AMBER.pal', 'AMBER.IMG', 'AMBER.TUN', 'SKYLANCE.TUN'])
    fs.copyFileSync(path.join(root, 'build/data', f), path.join(dir, f));
  const list = keys.map(([t, code]) => `${(t / 1e9).toFixed(9)}:${keyName(code)}`).join(',');
  const program = reference === 'node'
    ? ['node', [path.join(root, 'build-web/odemo-node.js')]]
    : [path.join(root, 'build/odemo'), []];
  execFileSync(program[0], [...program[1], '--headless', '--time', TIME, '--record', 'rec',
    ...(list ? ['--keys', list] : []), ...args], {cwd: dir, stdio: ['ignore', 'ignore', 'inherit']});
  const byMs = new Map();
  for (const f of readRecording(path.join(dir, 'rec'))) byMs.set(f.timeMs, frameDigest(f.rgb));
  fs.rmSync(dir, {recursive: true, force: true});
  return byMs;
}

function keyName(code) {
  return {13: 'Enter', 27: 'Esc', 32: 'Space', 44: 'Comma', 58: 'Colon', 0x1000: 'ScrollLock'}[code] ??
    String.fromCharCode(code);
}

// Every frame the page showed is the reference's frame of the same time.
function compareFrames(frames, keys, args, what) {
  const ref = referenceFrames(keys, args);
  const wrong = frames.filter((f) => ref.get(Math.floor(f.timeNs / 1e6)) !== f.digest);
  check(frames.length > 0 && wrong.length === 0,
        `${what}: the page's ${frames.length} frames are the ${reference} headless run's` +
        (wrong.length ? ` (${wrong.length} differ, first at ${wrong[0].timeNs / 1e6} ms)` : ''));
}

const port = await freePort();
const server = await startServer(port);
const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'odemo-chromium-'));
const browser = await puppeteer.launch({
  executablePath: chromium,
  userDataDir: profile,
  args: ['--headless', '--disable-gpu', '--no-first-run', '--disable-background-networking',
    '--disable-component-update', '--disable-sync', '--mute-audio',
    ...(process.getuid?.() === 0 ? ['--no-sandbox'] : [])],
});
try {
  const page = await browser.newPage();
  await page.setViewport({width: 800, height: 600});
  page.on('pageerror', (e) => check(false, `no error in the page: ${e.message}`));
  await page.evaluateOnNewDocument(frameHook);
  const base = `http://127.0.0.1:${port}/`;

  // 1. The setup from the address, the show, its keys and sound, and Esc.
  await page.goto(`${base}?D=1&M=4&P=1&time=${TIME}`);
  check(await waitFor(page, () => window.odemoPage?.status().picture, 'the picture opens'),
        'the setup is answered from the address and the picture opens');
  await page.mouse.click(400, 300);
  check(await waitFor(page, () => window.odemoPage.status().sound === 'running', 'sound runs'),
        'a click starts the sound');
  // While the context is suspended it reads nothing: the queue before it
  // keeps no more than a little.
  await page.evaluate(() => window.odemoPage.audioContext().suspend());
  await sleep(3000);
  const waiting = await page.evaluate(() => window.odemoPage.status());
  check(waiting.sound === 'suspended' && waiting.queuedSeconds < 0.5,
        `with the sound suspended its queue holds ${waiting.queuedSeconds.toFixed(2)} s`);
  await page.evaluate(() => window.odemoPage.audioContext().resume());
  await page.click('#fullscreen');
  check(await waitFor(page, () => document.fullscreenElement !== null, 'full screen', 5000),
        'the button goes full screen');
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
} finally {
  await browser.close();
  server.kill();
  fs.rmSync(profile, {recursive: true, force: true});
}
console.log(failures ? `${failures} failed` : 'all passed');
process.exit(failures ? 1 : 0);
