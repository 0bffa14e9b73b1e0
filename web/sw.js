// The page's service worker: it keeps a copy of every file of the page, so
// that the page installs as an app and a reload without a network plays.
// Each file is fetched from the network first (a rebuilt page is picked up
// at once) and its copy updated; without a network the copy answers.
'use strict';

const CACHE = 'odemo';
const FILES = ['./', 'page.js', 'worker.js', 'sound.js', 'odemo.js', 'odemo.wasm', 'odemo.data',
  'manifest.webmanifest', 'favicon-32.png', 'icon-192.png', 'icon-512.png'];

self.addEventListener('install', (e) => {
  e.waitUntil(caches.open(CACHE).then((c) => c.addAll(FILES.map((f) => new Request(f, {cache: 'no-cache'}))))
    .then(() => self.skipWaiting()));
});

self.addEventListener('activate', (e) => e.waitUntil(self.clients.claim()));

self.addEventListener('fetch', (e) => {
  const url = new URL(e.request.url);
  if (e.request.method !== 'GET' || url.origin !== location.origin) return;
  // The page's address is one file whatever its presets.
  const key = e.request.mode === 'navigate' ? new Request(new URL('./', location).href) : e.request;
  e.respondWith(fetch(e.request).then((response) => {
    if (response.ok) {
      const copy = response.clone();
      caches.open(CACHE).then((c) => c.put(key, copy));
    }
    return response;
  }).catch(() => caches.open(CACHE).then((c) => c.match(key, {ignoreSearch: true, ignoreVary: true}))
    .then((copy) => copy || Response.error())));
});
