// The page around odemo's WebAssembly build: its text screen, its picture,
// its keys and its sound, and the start again after the end. The program
// runs in a worker (worker.js) and blocks there where the virtual PC waits;
// it shares a little memory with the page: the keys typed and the wake word
// that ends its waits, and the ring of samples that the sound's worklet
// (sound.js) plays.
'use strict';

(() => {
  const COLS = 80, ROWS = 25, CELL_W = 8, CELL_H = 16;
  // The 16 text colours of the VGA.
  const COLOURS = ['#000000', '#0000aa', '#00aa00', '#00aaaa', '#aa0000', '#aa00aa', '#aa5500',
    '#aaaaaa', '#555555', '#5555ff', '#55ff55', '#55ffff', '#ff5555', '#ff55ff', '#ffff55',
    '#ffffff'];
  // The virtual PC's key codes (platform/key_codes.h; a test compares them).
  const KEY = { BACKSPACE: 8, TAB: 9, ENTER: 13, ESCAPE: 27, SCROLL_LOCK: 0x1000 };
  // The page's own keys, which the show never sees (platform/host/page_host.h).
  const HOST_KEYS = {PAUSE: 0x2001, STEP: 0x2002, SEEK_ON: 0x2003, SEEK_BACK: 0x2004, SEEK_TO: 0x1000000};
  // The sound device's buffer (--audio-buffer: 480 frames at 48 kHz). The
  // worker pulls half of it at a time from the queue before the ring, as the
  // worklet plays the ring down.
  const SOUND_BUFFER_MS = 10;
  // A frame's sound is heard after the queue (twice the buffer),
  // the worklet's ring (about 25 ms beyond what the context takes at once)
  // and the context's own latency have passed: while the sound runs, each
  // picture is shown that much later, so that picture and sound go
  // together. (The worker holds each frame for what the queue and the ring
  // hold as it comes; this is for when that is not known.)
  const PICTURE_DELAY_MS = 2 * SOUND_BUFFER_MS + 25;
  // The context's buffers, in seconds: each picture waits for its sound
  // through them, and each of their renders wakes two of the page's threads,
  // at a cost far above the render's work. Chromium renders 640 frames at a
  // time for this (14.5 ms at 44.1 kHz; with its output, 55 ms heard after),
  // where 'interactive' (10 ms; 42 ms) costs about 0.4% of a core more.
  const SOUND_LATENCY_HINT = 0.012;
  // The memory shared with the worker and the worklet, in 32-bit words: the
  // wake word; the ring of keys typed (written by the page, taken by the
  // worker); the sound's rate once open (-1: none), whether it plays, the
  // context's latency and the frames it renders at once; the ring of
  // samples's counts (written by the worker, read by the worklet), the
  // worklet's underruns and the peak it played, the worker's pulls, the
  // underruns of the queue before the ring and the samples it holds (-1:
  // none, a held level), whether the ring's latest samples are a held level,
  // whether the ring is filled for the start and whether the worklet began;
  // whether the page asks for the run's keys; the ring's low mark, at which
  // the worklet wakes the worker to top it up;
  // the frames published in their
  // slots and those shown, and the frames' machine times by slot (64-bit);
  // where the sound is (64-bit pairs): the samples written to the ring with
  // the machine time of the last, the context's frame at the worklet's
  // latest quantum with the samples read before it.
  const SHARED = {WAKE: 0, KEYS_IN: 1, KEYS_OUT: 2, RATE: 3, SOUND_PLAYING: 4, SOUND_LATENCY_US: 5,
    SOUND_BURST: 6, WRITTEN: 7, READ: 8, UNDERRUNS: 9, PEAK: 10, PULLS: 11, QUEUE_UNDERRUNS: 12,
    FRAMES_POSTED: 13, FRAMES_SHOWN: 14, QUEUED: 15, HELD: 16, RING_READY: 17, BEGUN: 18, KEYS_WANTED: 19, SOUND_LOW: 20, KEY_RING: 64, KEY_RING_SIZE: 64, FRAME_TIMES: 128,
    SOUND_WRITTEN_AT: 160, SOUND_READ_AT: 164, WORDS: 168, FRAME_SLOTS: 16,
    FRAME_BYTES: 320 * 200 * 4};
  const SOUND_RING_FRAMES = 1 << 16;

  const textCanvas = document.getElementById('text');
  const text = textCanvas.getContext('2d');
  const pictureCanvas = document.getElementById('picture');
  // Drawn off screen where the browser can: its frames then go to the
  // compositor directly, without a paint and a commit of the page for each.
  const picture = (pictureCanvas.transferControlToOffscreen
    ? pictureCanvas.transferControlToOffscreen() : pictureCanvas).getContext('2d');
  const image = picture.createImageData(320, 200);
  const note = document.getElementById('note-text');

  // The presets of the address, as the switches: ?D=1&M=4&P=2 answer the
  // setup, F=n sets the sprites, R, L, N and S (=1 or alone: on, =0: off)
  // the display settings, time=HH:MM:SS the machine's time of day (the
  // random numbers' seed), keys=SECONDS:KEY,... keys at machine times (a
  // saved run's, as --keys), start=SECONDS the show from there (a seek).
  // Answers the program's arguments, and what is
  // wrong with the address, each naming the value it cannot use.
  const ANSWERS = {
    D: [/^[0-3Q]$/i, 'the sound device is 0 (none), 1 (Sound Blaster), 2 (AdLib), 3 (PC speaker) or Q (quit)'],
    M: [/^[0-7]$/, 'the mixing rate is a digit from 0 (4,000 Hz) to 7 (16,000 Hz)'],
    P: [/^[12]$/, 'the song is 1 or 2'],
    F: [/^([0-9]|[12][0-9]|3[0-2])$/, 'the number of sprites is a whole number from 0 to 32'],
  };
  const SETTINGS = ['R', 'L', 'N', 'S'];
  const ON = ['', '1', 'on', 'yes', 'true'], OFF = ['0', 'off', 'no', 'false'];
  function programArguments() {
    const args = ['--audio-buffer', String(SOUND_BUFFER_MS)], errors = [];
    for (const [name, value] of new URLSearchParams(location.search)) {
      const key = name.toUpperCase(), shown = value === '' ? name : `${name}=${value}`;
      if (name.toLowerCase() === 'time') {
        args.push('--time', value);  // the program checks it, and says so
      } else if (name.toLowerCase() === 'keys') {
        args.push('--keys', value);  // a saved run's keys; checked as time is
      } else if (name.toLowerCase() === 'start') {
        args.push('--start', value);
      } else if (ANSWERS[key]) {
        const [valid, says] = ANSWERS[key];
        if (valid.test(value)) args.push('/' + key + value);
        else errors.push(`${shown}: ${says}.`);
      } else if (SETTINGS.includes(key)) {
        const v = value.toLowerCase();
        if (ON.includes(v)) args.push('/' + key);
        else if (!OFF.includes(v)) errors.push(`${shown}: ${key} is on (${key}=1, or ${key} alone) or off (${key}=0).`);
      } else {
        errors.push(`${shown}: not a preset; the address takes D, M, P, F, R, L, N, S, time, keys and start.`);
      }
    }
    return {args, errors};
  }

  // --- the text screen: 640 x 400 pixels, cells of 8 x 16 in the program's
  // font (each of its 8 rows twice), scaled pixel by pixel.
  let cells, row, col, colour, textDirty = false, font = null;
  const glyphSheets = new Map();  // colour: the 256 glyphs in a row, 2048 x 16
  function glyphSheet(c) {
    if (!glyphSheets.has(c)) {
      const sheet = document.createElement('canvas');
      sheet.width = 256 * CELL_W;
      sheet.height = CELL_H;
      const g = sheet.getContext('2d'), img = g.createImageData(sheet.width, CELL_H);
      const rgb = parseInt(COLOURS[c].slice(1), 16);
      for (let ch = 0; ch < 256; ++ch) {
        for (let y = 0; y < CELL_H; ++y) {
          const bits = font[ch * 8 + (y >> 1)];
          for (let x = 0; x < CELL_W; ++x) {
            if (!(bits & (0x80 >> x))) continue;
            const i = 4 * (y * sheet.width + ch * CELL_W + x);
            img.data[i] = rgb >> 16;
            img.data[i + 1] = (rgb >> 8) & 255;
            img.data[i + 2] = rgb & 255;
            img.data[i + 3] = 255;
          }
        }
      }
      g.putImageData(img, 0, 0);
      glyphSheets.set(c, sheet);
    }
    return glyphSheets.get(c);
  }
  function clearText() {
    cells = Array.from({length: ROWS}, () => Array.from({length: COLS}, () => [' ', 7]));
    row = 0;
    col = 0;
    colour = 7;
    drawText();
  }
  function newLine() {
    col = 0;
    if (++row === ROWS) {
      cells.shift();
      cells.push(Array.from({length: COLS}, () => [' ', 7]));
      row = ROWS - 1;
    }
  }
  function drawText() {
    textDirty = false;
    text.fillStyle = COLOURS[0];
    text.fillRect(0, 0, textCanvas.width, textCanvas.height);
    if (font) {
      for (let y = 0; y < ROWS; ++y) {
        for (let x = 0; x < COLS; ++x) {
          const [ch, c] = cells[y][x], code = ch.charCodeAt(0);
          if (ch === ' ' || code > 255) continue;
          text.drawImage(glyphSheet(c), code * CELL_W, 0, CELL_W, CELL_H, x * CELL_W, y * CELL_H,
                         CELL_W, CELL_H);
        }
      }
    }
    showKeys();
  }
  function writeText(s) {
    for (const ch of s) {
      if (ch === '\n') newLine();
      else if (ch === '\r') col = 0;
      else {
        if (col === COLS) newLine();
        cells[row][col++] = [ch, colour];
      }
    }
    if (!textDirty) {
      textDirty = true;
      setTimeout(drawText, 0);
    }
  }
  const rowText = (y) => cells[y].map(([ch]) => ch).join('');
  // The question the text screen waits on: the cursor stands after its
  // "Choose: ", and its answers are the menu lines above it ("  1-...",
  // "  4 -  11,000hz  (default)"), each with the row it is on.
  function question() {
    if (!running || pictureShown || !/Choose: $/.test(rowText(row).slice(0, col)) ||
        rowText(row).slice(col).trim()) return null;
    const answers = [];
    for (let y = row - 1; y >= 0 && !/Choose: /.test(rowText(y)); --y) {
      const m = /^\s+([0-9Q])\s*-\s*(.*?)\s*$/.exec(rowText(y));
      if (m) answers.unshift({key: m[1], label: m[2].replace(/\s+/g, ' '), row: y});
    }
    return answers.length ? answers : null;
  }
  // A tap on a menu line of the waiting question types its key; on a line
  // that tells of Enter, Enter.
  function tapText(e) {
    const answers = question();
    if (!answers) return false;
    const r = textCanvas.getBoundingClientRect();
    const y = Math.floor((e.clientY - r.top) / r.height * ROWS);
    const answer = answers.find((a) => a.row === y);
    if (answer) return pressKey(answer.key.charCodeAt(0));
    if (y >= 0 && y < ROWS && /enter/i.test(rowText(y))) return pressKey(KEY.ENTER);
    return false;
  }

  // --- the buttons for a visitor without a keyboard: the setup's answers,
  // the show's keys, playing again.
  const SHOW_KEYS = [[32, 'New scene'], [66, 'Overlay'], [91, 'Fewer sprites'], [93, 'More sprites'],
    [84, 'Header'], [KEY.ESCAPE, 'Quit']];
  // The page's: pause and go on, a frame step, seek.
  const PLAY_KEYS = [[HOST_KEYS.SEEK_BACK, 'Back 10 s'], [HOST_KEYS.PAUSE, 'Pause'],
    [HOST_KEYS.STEP, 'Step'], [HOST_KEYS.SEEK_ON, 'On 10 s']];
  const keysBar = document.getElementById('keys');
  let touch = navigator.maxTouchPoints > 0 || matchMedia('(any-pointer: coarse)').matches;
  let keysShown = '';
  function showKeys() {
    const answers = question();
    const buttons = !touch ? [] : ended ? [[KEY.ENTER, 'Play again']]
      : pictureShown ? [...SHOW_KEYS, ...PLAY_KEYS.filter(([code]) => code !== HOST_KEYS.STEP || pausedNow)]
      : answers ? [...answers.map((a) => [a.key.charCodeAt(0), `${a.key}: ${a.label}`]), [KEY.ENTER, 'Enter: the default']]
      : [];
    const shown = JSON.stringify(buttons);
    if (shown === keysShown) return;
    keysShown = shown;
    keysBar.replaceChildren(...buttons.map(([code, label]) => {
      const b = document.createElement('button');
      b.type = 'button';
      b.textContent = label;
      b.dataset.key = String(code);
      return b;
    }));
    keysBar.classList.toggle('hidden', !buttons.length);
  }
  keysBar.addEventListener('click', (e) => {
    const b = e.target.closest('button');
    if (b) pressKey(Number(b.dataset.key));
  });

  // --- the run kept: its keys at their machine times, as the native
  // program's keys.txt (whose first lines say the headless command that
  // replays it), and the page's address that replays it here.
  const saveButton = document.getElementById('save'), replayLink = document.getElementById('replay');
  let saveWanted = false;
  function replayAddress(keysText) {
    const params = new URLSearchParams(location.search);
    for (const name of [...params.keys()]) {
      if (/^(time|keys)$/i.test(name)) params.delete(name);
    }
    const time = /--time (\S+)/.exec(keysText);
    if (time) params.set('time', time[1]);
    const keys = keysText.split('\n').filter((l) => l && !l.startsWith('#')).join(',');
    if (keys) params.set('keys', keys);
    return `${location.origin}${location.pathname}?${params}`;
  }
  function download(name, text) {
    const a = document.createElement('a');
    a.href = URL.createObjectURL(new Blob([text], {type: 'text/plain'}));
    a.download = name;
    a.click();
    setTimeout(() => URL.revokeObjectURL(a.href), 1000);
  }
  function keptKeys(text) {
    page.keysText = text;
    replayLink.href = replayAddress(text);
    replayLink.classList.remove('hidden');
    if (saveWanted) {
      saveWanted = false;
      download('keys.txt', text);
    }
  }
  // While the show runs, its program is asked for the keys so far.
  function saveKeys() {
    gesture();
    if (running) {
      saveWanted = true;
      Atomics.store(ctl, SHARED.KEYS_WANTED, 1);
      wakeWorker();
    } else if (page.keysText) {
      download('keys.txt', page.keysText);
    }
  }
  saveButton.addEventListener('click', saveKeys);

  // --- the timeline: where the show is (the machine time of the frame
  // shown), over ten minutes or more; a click seeks there. A seek forward
  // runs the machine there at full speed; a seek back starts the program
  // again from power-on with the run's keys (rewindTo) and seeks forward.
  const timeline = document.getElementById('timeline'), timelineDone = document.getElementById('timeline-done');
  const timelineText = document.getElementById('timeline-text');
  const timelineSpan = (s) => Math.max(600, Math.ceil((s + 60) / 60) * 60);
  let rewindTo = null, timeShown = -1;
  // Redrawn once a second of the show: a change of the page's layout at every
  // frame would cost more than the show's own drawing.
  function showTime(ns) {
    const s = Math.floor(ns / 1e9);
    if (s === timeShown) return;
    timeShown = s;
    timelineDone.style.width = `${Math.min(100, 100 * s / timelineSpan(s))}%`;
    const mmss = (t) => `${Math.floor(t / 60)}:${String(Math.floor(t % 60)).padStart(2, '0')}`;
    timelineText.textContent = `${mmss(s)} / ${mmss(timelineSpan(s))}`;
  }
  timeline.addEventListener('click', (e) => {
    gesture();
    if (!running || !pictureShown) return;
    const r = timeline.getBoundingClientRect(), s = shownTimeNs / 1e9;
    const to = Math.max(0, (e.clientX - r.left) / r.width) * timelineSpan(s);
    typeKey(HOST_KEYS.SEEK_TO + Math.round(to * 10));
  });

  // --- the picture's place: the largest whole multiple of 320 x 240 device
  // pixels (the shape of a VGA's 4:3 screen) the page holds beside its bars,
  // as the native window opens; below twice that, the largest 4:3 area.
  const area = document.getElementById('area'), stage = document.getElementById('stage');
  function layout() {
    const dpr = window.devicePixelRatio || 1, w = area.clientWidth, h = area.clientHeight;
    const k = Math.floor(Math.min(w * dpr / 320, h * dpr / 240));
    let sw, sh;
    if (k >= 2) {
      sw = 320 * k / dpr;
      sh = 240 * k / dpr;
    } else if (w * 3 > h * 4) {
      sh = h;
      sw = h * 4 / 3;
    } else {
      sw = w;
      sh = w * 3 / 4;
    }
    Object.assign(stage.style, {width: `${sw}px`, height: `${sh}px`,
      left: `${Math.round((w - sw) / 2 * dpr) / dpr}px`, top: `${Math.round((h - sh) / 2 * dpr) / dpr}px`});
  }
  new ResizeObserver(layout).observe(area);
  layout();

  // --- the memory shared with the worker
  let control = null, samples = null, frames = null, ctl = null, ctlFloat = null;
  function share() {
    control = new SharedArrayBuffer(SHARED.WORDS * 4);
    samples = new SharedArrayBuffer(SOUND_RING_FRAMES * 4);
    frames = new SharedArrayBuffer(SHARED.FRAME_SLOTS * SHARED.FRAME_BYTES);
    ctl = new Int32Array(control);
    ctlFloat = new Float32Array(control);
  }
  function wakeWorker() {
    Atomics.add(ctl, SHARED.WAKE, 1);
    Atomics.notify(ctl, SHARED.WAKE);
  }
  // A key to the worker; false when its ring is full (the worker is stuck).
  function typeKey(code) {
    const keysIn = Atomics.load(ctl, SHARED.KEYS_IN);
    if (((keysIn - Atomics.load(ctl, SHARED.KEYS_OUT)) | 0) >= SHARED.KEY_RING_SIZE) return false;
    ctl[SHARED.KEY_RING + (keysIn & (SHARED.KEY_RING_SIZE - 1))] = code;
    Atomics.store(ctl, SHARED.KEYS_IN, (keysIn + 1) | 0);
    wakeWorker();
    return true;
  }

  // --- the sound
  let audio = null, soundModule = null;
  function answerRate(rate) {
    Atomics.store(ctl, SHARED.RATE, rate);
    Atomics.notify(ctl, SHARED.RATE);
  }
  // The worker times its top-ups and its held frames by whether the sound plays.
  function notePlaying() {
    const playing = audio && audio.node && audio.ctx.state === 'running' ? 1 : 0;
    noteLatency();
    if (Atomics.exchange(ctl, SHARED.SOUND_PLAYING, playing) !== playing) wakeWorker();
    noteSound();
  }
  function noteLatency() {
    if (!audio) return;
    const {ctx} = audio, base = ctx.baseLatency || 0;
    Atomics.store(ctl, SHARED.SOUND_LATENCY_US, Math.round((base + (ctx.outputLatency || 0)) * 1e6));
    Atomics.store(ctl, SHARED.SOUND_BURST, Math.ceil(base * ctx.sampleRate));
  }
  function openAudio() {
    const Context = window.AudioContext || window.webkitAudioContext;
    if (!Context || !window.AudioWorkletNode) return answerRate(-1);
    const ctx = new Context({latencyHint: SOUND_LATENCY_HINT});
    const opened = audio = {ctx, node: null};
    ctx.onstatechange = notePlaying;
    ctx.audioWorklet.addModule(soundModule).then(() => {
      if (audio !== opened) return;
      audio.node = new AudioWorkletNode(ctx, 'odemo-sound', {
        numberOfInputs: 0, outputChannelCount: [1],
        processorOptions: {control, samples, layout: SHARED},
      });
      audio.node.connect(ctx.destination);
      notePlaying();
    });
    if (gestured) ctx.resume();
    answerRate(ctx.sampleRate);
  }
  function closeAudio() {
    if (!audio) return;
    if (audio.node) audio.node.disconnect();
    audio.ctx.close();
    audio = null;
    notePlaying();
  }
  // The note that asks for a click stands while the context does not run
  // (browsers start it on a click or a key, or at once for a page they
  // trust).
  const SOUND_NOTE = 'Click, tap or press a key to start the sound';
  function noteSound() {
    const waiting = running && audio && audio.ctx.state !== 'running';
    if (waiting) showNote(SOUND_NOTE);
    else if (note.textContent === SOUND_NOTE) showNote('');
  }

  // --- the program
  let worker = null, ended = false, running = false, gestured = false, pictureShown = false;
  let presetArgs = null;
  const page = {
    showPicture(on) {
      pictureShown = on;
      pictureCanvas.classList.toggle('hidden', !on);
      textCanvas.classList.toggle('hidden', on);
      showKeys();
    },
    // What the tests look at: the keys typed (machine time in ns, code), the
    // sound (with what the queue, the ring and the context hold), the end.
    typed: [],
    pictureContext: picture,
    screenText: () => (cells ? cells.map((r) => r.map(([ch]) => ch).join('').trimEnd()).join('\n') : ''),
    audioContext: () => audio && audio.ctx,
    // The machine time (ms) of the sound heard now: from the sample the
    // speakers play, through the worklet's place in the ring, to the machine
    // time the worker wrote there. Null before the sound plays.
    soundHeardMs() {
      if (!audio || audio.ctx.state !== 'running' || !ctl) return null;
      const writtenAt = new Float64Array(control, SHARED.SOUND_WRITTEN_AT * 4, 2);
      const readAt = new Float64Array(control, SHARED.SOUND_READ_AT * 4, 2);
      if (!writtenAt[1] || !readAt[0]) return null;
      const {contextTime, performanceTime} = audio.ctx.getOutputTimestamp();
      const rate = audio.ctx.sampleRate;
      const index = readAt[1] + (contextTime * rate - readAt[0]);
      const behind = ((writtenAt[0] - index) | 0) / rate * 1000;  // ring indices wrap at 2^32
      return writtenAt[1] / 1e6 - behind + (performance.now() - performanceTime);
    },
    status: () => ({
      sound: audio ? audio.ctx.state : 'none', soundPulls: ctl ? ctl[SHARED.PULLS] : 0,
      soundPlayedSeconds: audio ? ctl[SHARED.READ] / audio.ctx.sampleRate : 0,
      soundSeconds: audio ? audio.ctx.currentTime : 0,
      soundPeak: ctlFloat ? ctlFloat[SHARED.PEAK] : 0,
      soundUnderruns: ctl ? ctl[SHARED.UNDERRUNS] : 0,
      queueUnderruns: ctl ? ctl[SHARED.QUEUE_UNDERRUNS] : 0,
      queuedSeconds: audio && ctl[SHARED.QUEUED] > 0 ? ctl[SHARED.QUEUED] / audio.ctx.sampleRate : 0,
      ringSeconds: audio ? ((ctl[SHARED.WRITTEN] - ctl[SHARED.READ]) | 0) / audio.ctx.sampleRate : 0,
      latencySeconds: ctl ? ctl[SHARED.SOUND_LATENCY_US] / 1e6 : 0,
      ended,
      exitCode: page.exitCode, picture: pictureShown, args: presetArgs,
    }),
  };
  window.odemoPage = page;  // for the tests

  // The frames published up to count `upTo`, from their slots (each slot is
  // the worker's again once taken); the last of them to the canvas.
  let framesShown = 0, frameTimes = null, shownTimeNs = 0;
  function showFrames(upTo) {
    if (((upTo - framesShown) | 0) <= 0) return;
    while (framesShown !== upTo) {
      const slot = framesShown % SHARED.FRAME_SLOTS;
      const rgba = new Uint8Array(frames, slot * SHARED.FRAME_BYTES, SHARED.FRAME_BYTES);
      if (page.onFrame) page.onFrame(rgba, frameTimes[slot]);
      if (((upTo - framesShown) | 0) === 1) {
        image.data.set(rgba);
        shownTimeNs = frameTimes[slot];
      }
      framesShown = (framesShown + 1) | 0;
      Atomics.store(ctl, SHARED.FRAMES_SHOWN, framesShown);
    }
    Atomics.notify(ctl, SHARED.FRAMES_SHOWN);
    picture.putImageData(image, 0, 0);
    if (page.onShow) page.onShow(shownTimeNs);
    showTime(shownTimeNs);
    noteLatency();  // known once the sound has played a while
  }
  // Woken by the worker for each frame it publishes.
  function awaitFrames(shared) {
    for (;;) {
      if (ctl !== shared) return;
      const wait = Atomics.waitAsync(ctl, SHARED.FRAMES_POSTED, framesShown);
      if (wait.async) {
        wait.value.then(() => awaitFrames(shared));
        return;
      }
      showFrames(Atomics.load(ctl, SHARED.FRAMES_POSTED));
    }
  }

  function fromWorker(m) {
    if ('frames' in m) showFrames(m.frames);
    if (m.batch) {
      for (const [what, a, b] of m.batch) {
        if (what === 'text') writeText(a);
        else if (what === 'colour') colour = a & 15;
        else if (what === 'picture') page.showPicture(a);
        else if (what === 'typed') page.typed.push([a, b]);
        else if (what === 'closeAudio') closeAudio();
        else if (what === 'font') font = a;
        else if (what === 'stderr') writeLine(a, 7);
        else if (what === 'keys') keptKeys(a);
        else if (what === 'paused') showPaused(a);
        else if (what === 'seeking') showSeeking(a, b);
        else if (what === 'rewind') rewindTo = {keys: a, timeOfDay: b[0], toNs: b[1]};
      }
    } else if (m.openAudio) {
      openAudio();
    } else if ('exit' in m) {
      finish(m.exit);
    }
  }
  // A line of the page's own on the text screen, in text colour c.
  function writeLine(s, c) {
    const was = colour;
    colour = c;
    if (col) newLine();
    writeText(s + '\n');
    colour = was;
  }

  // Paused (the machine's time stands, the sound faded out), and a seek's
  // progress, said in the note.
  let pausedNow = false;
  const PAUSED_NOTE = 'Paused: Pause or F9 goes on, F10 steps a frame.';
  function showPaused(on) {
    pausedNow = !!on;
    page.pausedNow = pausedNow;
    if (pausedNow) showNote(PAUSED_NOTE);
    else if (note.textContent === PAUSED_NOTE) showNote('');
    showKeys();
  }
  function showSeeking(at, to) {
    if (at < 0) {  // done, in `to` seconds
      page.lastSeekSeconds = to;
      if (/^Seeking/.test(note.textContent)) showNote('');
      return;
    }
    const mmss = (t) => `${Math.floor(t / 60)}:${String(Math.floor(t % 60)).padStart(2, '0')}`;
    showNote(`Seeking to ${mmss(to)} (${Math.floor(100 * at / to)}%)`);
  }

  function showNote(s) {
    note.textContent = s;
    note.parentElement.classList.toggle('hidden', !s);
  }

  // rewoundToNs: a seek back's start, the machine time gone back to (-1:
  // none); the program then replays the keys until one is typed.
  function start(args = presetArgs, rewoundToNs = -1) {
    ended = false;
    rewindTo = null;
    page.runs = (page.runs || 0) + 1;
    pausedNow = page.pausedNow = false;
    page.typed = [];
    page.keysText = null;
    saveWanted = false;
    replayLink.classList.add('hidden');
    clearText();
    page.showPicture(false);
    showNote('');
    share();
    running = true;
    framesShown = 0;
    frameTimes = new Float64Array(control, SHARED.FRAME_TIMES * 4, SHARED.FRAME_SLOTS);
    const frameMessages = !Atomics.waitAsync;
    if (!frameMessages) awaitFrames(ctl);
    worker.postMessage({start: {args, control, samples, frames,
      layout: SHARED, pictureDelayMs: PICTURE_DELAY_MS, frameMessages, rewoundToNs}});
  }

  // The end: after the show, a note to play again; after an error, its
  // message stays on the text screen (the program wrote it there, as in a
  // terminal) with the exit code, and a note that says what to do.
  function finish(code) {
    if (rewindTo && code === 0) {
      // The same run from power-on: its time of day and keys, to the time
      // gone back to (the address's start stays the show's).
      const {keys, timeOfDay: t, toNs} = rewindTo;
      const hhmmss = [t / 3600, t / 60 % 60, t % 60].map((v) => String(Math.floor(v)).padStart(2, '0')).join(':');
      const args = [];
      for (let i = 0; i < presetArgs.length; ++i) {
        if (['--time', '--keys'].includes(presetArgs[i])) ++i;
        else args.push(presetArgs[i]);
      }
      const list = keys.split('\n').filter((l) => l).join(',');
      closeAudio();
      start([...args, '--time', hhmmss, ...(list ? ['--keys', list] : [])], toNs);
      return;
    }
    ended = true;
    running = false;
    closeAudio();
    page.showPicture(false);
    page.exitCode = code;
    if (code === 0) {
      showNote('The show has ended. Press a key or click to play again.');
    } else {
      writeLine(`odemo ended with exit code ${code}.`, 12);
      drawText();
      showNote(code === 2
        ? `odemo stopped with exit code 2: it could not use the address's presets (the message is above). Correct the address and reload.`
        : `odemo stopped with exit code ${code} (the message is above). Press a key or click to play again.`);
    }
    showKeys();
  }

  function gesture() {
    gestured = true;
    if (audio && audio.ctx.state !== 'running') audio.ctx.resume();
  }

  function keyCode(e) {
    switch (e.key) {
      case 'Enter': return KEY.ENTER;
      case 'Escape': return KEY.ESCAPE;
      case 'Backspace': return KEY.BACKSPACE;
      case 'Tab': return KEY.TAB;
      case 'F11':
      case 'ScrollLock': return KEY.SCROLL_LOCK;
      case 'Pause':
      case 'F9': return HOST_KEYS.PAUSE;
      case 'F10': return HOST_KEYS.STEP;
      case 'ArrowRight': return HOST_KEYS.SEEK_ON;
      case 'ArrowLeft': return HOST_KEYS.SEEK_BACK;
    }
    if (e.key.length === 1 && !e.ctrlKey && !e.metaKey && !e.altKey) {
      const c = e.key.charCodeAt(0);
      if (c >= 32 && c < 127) return c;
    }
    return -1;
  }

  // A key from the keyboard or a button: to the program, or after the end a
  // new start (not after an error in the address: it would fail again).
  function pressKey(code, repeat = false) {
    gesture();
    if (ended) {
      if (!repeat && page.exitCode !== 2 && code < HOST_KEYS.PAUSE) start();
    } else if (running && !((code === KEY.SCROLL_LOCK || code === HOST_KEYS.PAUSE) && repeat)) {
      typeKey(code);
    }
    return true;
  }

  window.addEventListener('keydown', (e) => {
    const code = keyCode(e);
    if (code < 0) return;
    e.preventDefault();
    pressKey(code, e.repeat);
  });
  window.addEventListener('pointerdown', (e) => {
    if (e.pointerType === 'touch' && !touch) {
      touch = true;
      showKeys();
    }
    if (e.target.closest('button')) return;
    gesture();
    if (ended) pressKey(KEY.ENTER);
    else if (e.target === textCanvas) tapText(e);
  });
  const fullscreen = document.getElementById('fullscreen');
  fullscreen.addEventListener('click', () => {
    gesture();
    if (document.fullscreenElement) document.exitFullscreen();
    else document.documentElement.requestFullscreen();
  });
  document.addEventListener('fullscreenchange', () => {
    fullscreen.textContent = document.fullscreenElement ? 'Exit full screen' : 'Full screen';
  });
  if (!document.fullscreenEnabled) fullscreen.classList.add('hidden');

  // The program, its data and the sound's worklet are fetched once: playing
  // again, even without a network, starts from them. The worker stays for
  // every play.
  if (!window.crossOriginIsolated) {
    showNote(window.isSecureContext
      ? 'The show cannot run here: its server did not send the headers of cross-origin isolation. ' +
        'The server must send "Cross-Origin-Opener-Policy: same-origin" and ' +
        '"Cross-Origin-Embedder-Policy: require-corp" with the page\'s files ' +
        '(scripts/serve-web.sh does).'
      : 'The show cannot run here: cross-origin isolation needs a secure address. ' +
        'Open the page over https://, or at http://localhost/, from a server that sends ' +
        '"Cross-Origin-Opener-Policy: same-origin" and "Cross-Origin-Embedder-Policy: require-corp".');
    return;
  }
  const preset = programArguments();
  if (preset.errors.length) {
    showNote(`The address's presets cannot be used:\n${preset.errors.join('\n')}\n` +
             'Correct the address and reload.');
    page.presetErrors = preset.errors;
    return;
  }
  presetArgs = preset.args;
  const failed = (err) => showNote('The show could not be loaded: ' + err +
                                   '. Check the connection and reload.');
  worker = new Worker('worker.js');
  worker.onmessage = (e) => fromWorker(e.data);
  worker.onerror = (e) => failed(e.message);
  const fetchOk = (name) => fetch(name).then((r) => {
    if (!r.ok) throw new Error(`${name}: ${r.status} ${r.statusText}`);
    return r;
  });
  Promise.all([
    fetchOk('odemo.wasm').then((r) => r.arrayBuffer()).then((b) => WebAssembly.compile(b)),
    fetchOk('odemo.data').then((r) => r.arrayBuffer()),
    fetchOk('sound.js').then((r) => r.text()),
  ]).then(([wasm, data, sound]) => {
    soundModule = URL.createObjectURL(new Blob([sound], {type: 'text/javascript'}));
    worker.postMessage({init: {wasm, data}});
    start();
    // Installable, and played from its copies when reloaded offline. It
    // copies the files once the page has them (their second fetch then
    // finds them unchanged and takes them from the browser's cache).
    if ('serviceWorker' in navigator) navigator.serviceWorker.register('sw.js').catch(() => {});
  }).catch(failed);
})();
