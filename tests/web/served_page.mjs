// The page as the tests and the measuring scripts open it: served by
// scripts/serve-web.sh on a free port and opened in Debian's headless
// Chromium (CHROMIUM names another), with `browserArgs` beside its own.
// close() ends both and removes the browser's profile.
import {spawn} from 'node:child_process';
import fs from 'node:fs';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';
import puppeteer from 'puppeteer-core';

// A port free on this machine now.
export function freePort() {
  return new Promise((resolve) => {
    const s = net.createServer().listen(0, '127.0.0.1', () => {
      const {port} = s.address();
      s.close(() => resolve(port));
    });
  });
}

export async function openServedPage(root, {browserArgs = []} = {}) {
  const port = await freePort();
  const server = spawn(path.join(root, 'scripts/serve-web.sh'), [String(port)], {stdio: ['ignore', 'pipe', 'inherit']});
  await new Promise((resolve, reject) => {
    server.stdout.on('data', (d) => String(d).includes('serving') && resolve());
    server.on('exit', (code) => reject(new Error(`serve-web.sh ended (${code})`)));
  });
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'odemo-chromium-'));
  const browser = await puppeteer.launch({
    executablePath: process.env.CHROMIUM || '/usr/bin/chromium',
    userDataDir: profile,
    args: ['--headless', '--disable-gpu', '--no-first-run', '--disable-background-networking',
      '--disable-component-update', '--disable-sync', ...browserArgs,
      ...(process.getuid?.() === 0 ? ['--no-sandbox'] : [])],
  });
  const close = async () => {
    await browser.close();
    server.kill();
    fs.rmSync(profile, {recursive: true, force: true});
  };
  return {port, server, browser, close};
}
