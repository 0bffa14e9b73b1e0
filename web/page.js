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
  const SCROLL_LOCK = 0x1000;
  // The sound device's buffer (--audio-buffer: 2,064 frames at 48 kHz). The
  // worker pulls from the queue before it as the machine wakes, once a
  // round of the machine (up to 70 ms), which the queue must hold.
  const SOUND_BUFFER_MS = 43;
  // A frame's sound is heard after the queue (twice the buffer and 20 ms),
  // the worklet's ring (40 ms on average beyond what the context takes at
  // once) and the context's own latency have passed: while the sound runs,
  // each picture is shown that much later, so that picture and sound go
  // together.
  const PICTURE_DELAY_MS = 2 * SOUND_BUFFER_MS + 20 + 40;
  // The context's buffers, in seconds: each of its renders wakes two of the
  // page's threads, at a cost far above the render's work, so it renders
  // about 30 ms at a time rather than the device's smallest (10 ms).
  const SOUND_LATENCY_HINT = 0.03;
  // The memory shared with the worker and the worklet, in 32-bit words: the
  // wake word; the ring of keys typed (written by the page, taken by the
  // worker); the sound's rate once open (-1: none), whether it plays, the
  // context's latency and the frames it renders at once; the ring of
  // samples's counts (written by the worker, read by the worklet), the
  // worklet's underruns and the peak it played, the worker's pulls, the
  // underruns of the queue before the ring and the samples it holds (-1:
  // none, a held level); the frames published in their
  // slots and those shown, and the frames' machine times by slot (64-bit).
  const SHARED = {WAKE: 0, KEYS_IN: 1, KEYS_OUT: 2, RATE: 3, SOUND_PLAYING: 4, SOUND_LATENCY_US: 5,
    SOUND_BURST: 6, WRITTEN: 7, READ: 8, UNDERRUNS: 9, PEAK: 10, PULLS: 11, QUEUE_UNDERRUNS: 12,
    FRAMES_POSTED: 13, FRAMES_SHOWN: 14, QUEUED: 15, KEY_RING: 64, KEY_RING_SIZE: 64, FRAME_TIMES: 128,
    WORDS: 144, FRAME_SLOTS: 8,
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

  // The switches the address presets: ?D=1&M=4&P=2, also F=n and R, L, N, S;
  // time=HH:MM:SS sets the machine's time of day (the random numbers' seed).
  function programArguments() {
    const params = new URLSearchParams(location.search);
    const args = ['--audio-buffer', String(SOUND_BUFFER_MS)];
    if (params.has('time')) args.push('--time', params.get('time'));
    for (const key of ['D', 'M', 'P', 'F']) {
      if (params.has(key)) args.push('/' + key + params.get(key));
    }
    for (const key of ['R', 'L', 'N', 'S']) {
      if (params.has(key)) args.push('/' + key);
    }
    return args;
  }

  // --- the text screen
  let cells, row, col, colour, textDirty = false;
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
    text.font = `${CELL_H - 2}px monospace`;
    text.textBaseline = 'top';
    for (let y = 0; y < ROWS; ++y) {
      for (let x = 0; x < COLS; ++x) {
        const [ch, c] = cells[y][x];
        if (ch === ' ') continue;
        text.fillStyle = COLOURS[c];
        text.fillText(ch, x * CELL_W, y * CELL_H + 1, CELL_W);
      }
    }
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

  // --- the program
  let worker = null, ended = false, running = false, gestured = false;
  const page = {
    showPicture(on) {
      pictureCanvas.classList.toggle('hidden', !on);
      textCanvas.classList.toggle('hidden', on);
    },
    // What the tests look at: the keys typed (machine time in ns, code), the
    // sound, the end.
    typed: [],
    pictureContext: picture,
    audioContext: () => audio && audio.ctx,
    status: () => ({
      sound: audio ? audio.ctx.state : 'none', soundPulls: ctl ? ctl[SHARED.PULLS] : 0,
      soundPlayedSeconds: audio ? ctl[SHARED.READ] / audio.ctx.sampleRate : 0,
      soundSeconds: audio ? audio.ctx.currentTime : 0,
      soundPeak: ctlFloat ? ctlFloat[SHARED.PEAK] : 0,
      soundUnderruns: ctl ? ctl[SHARED.UNDERRUNS] : 0,
      queueUnderruns: ctl ? ctl[SHARED.QUEUE_UNDERRUNS] : 0,
      queuedSeconds: audio && ctl[SHARED.QUEUED] > 0 ? ctl[SHARED.QUEUED] / audio.ctx.sampleRate : 0,
      ended,
      exitCode: page.exitCode, picture: !pictureCanvas.classList.contains('hidden'),
    }),
  };
  window.odemoPage = page;  // for the tests

  // The frames published up to count `upTo`, from their slots (each slot is
  // the worker's again once taken); the last of them to the canvas.
  let framesShown = 0, frameTimes = null;
  function showFrames(upTo) {
    if (((upTo - framesShown) | 0) <= 0) return;
    while (framesShown !== upTo) {
      const slot = framesShown % SHARED.FRAME_SLOTS;
      const rgba = new Uint8Array(frames, slot * SHARED.FRAME_BYTES, SHARED.FRAME_BYTES);
      if (page.onFrame) page.onFrame(rgba, frameTimes[slot]);
      if (((upTo - framesShown) | 0) === 1) image.data.set(rgba);
      framesShown = (framesShown + 1) | 0;
      Atomics.store(ctl, SHARED.FRAMES_SHOWN, framesShown);
    }
    Atomics.notify(ctl, SHARED.FRAMES_SHOWN);
    picture.putImageData(image, 0, 0);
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
      }
    } else if (m.openAudio) {
      openAudio();
    } else if ('exit' in m) {
      finish(m.exit);
    }
  }

  function showNote(s) {
    note.textContent = s;
    note.parentElement.classList.toggle('hidden', !s);
  }

  function start() {
    ended = false;
    page.typed = [];
    clearText();
    page.showPicture(false);
    showNote(gestured ? '' : 'Click or press a key to start the sound');
    share();
    running = true;
    framesShown = 0;
    frameTimes = new Float64Array(control, SHARED.FRAME_TIMES * 4, SHARED.FRAME_SLOTS);
    const frameMessages = !Atomics.waitAsync;
    if (!frameMessages) awaitFrames(ctl);
    worker.postMessage({start: {args: programArguments(), control, samples, frames,
      layout: SHARED, pictureDelayMs: PICTURE_DELAY_MS, frameMessages}});
  }

  function finish(code) {
    ended = true;
    running = false;
    closeAudio();
    page.showPicture(false);
    page.exitCode = code;
    showNote('The show has ended. Press a key or click to play again.');
  }

  function gesture() {
    gestured = true;
    if (audio && audio.ctx.state !== 'running') audio.ctx.resume();
    if (!ended && note.textContent.startsWith('Click')) showNote('');
  }

  function keyCode(e) {
    switch (e.key) {
      case 'Enter': return 13;
      case 'Escape': return 27;
      case 'Backspace': return 8;
      case 'Tab': return 9;
      case 'F11':
      case 'ScrollLock': return SCROLL_LOCK;
    }
    if (e.key.length === 1 && !e.ctrlKey && !e.metaKey && !e.altKey) {
      const c = e.key.charCodeAt(0);
      if (c >= 32 && c < 127) return c;
    }
    return -1;
  }

  window.addEventListener('keydown', (e) => {
    const code = keyCode(e);
    if (code < 0) return;
    e.preventDefault();
    gesture();
    if (ended) {
      if (!e.repeat) start();
      return;
    }
    if (running && !(code === SCROLL_LOCK && e.repeat)) typeKey(code);
  });
  window.addEventListener('pointerdown', (e) => {
    if (e.target.closest('#bar')) return;
    gesture();
    if (ended) start();
  });
  document.getElementById('fullscreen').addEventListener('click', () => {
    gesture();
    if (document.fullscreenElement) document.exitFullscreen();
    else document.documentElement.requestFullscreen();
  });

  // The program, its data and the sound's worklet are fetched once: playing
  // again, even without a network, starts from them. The worker stays for
  // every play.
  if (!window.crossOriginIsolated) {
    showNote('The page needs its server\'s headers (scripts/serve-web.sh serves it).');
    return;
  }
  const failed = (err) => showNote('The show could not be loaded: ' + err);
  worker = new Worker('worker.js');
  worker.onmessage = (e) => fromWorker(e.data);
  worker.onerror = (e) => failed(e.message);
  Promise.all([
    fetch('odemo.wasm').then((r) => r.arrayBuffer()).then((b) => WebAssembly.compile(b)),
    fetch('odemo.data').then((r) => r.arrayBuffer()),
    fetch('sound.js').then((r) => r.text()),
  ]).then(([wasm, data, sound]) => {
    soundModule = URL.createObjectURL(new Blob([sound], {type: 'text/javascript'}));
    worker.postMessage({init: {wasm, data}});
    start();
  }).catch(failed);
})();
