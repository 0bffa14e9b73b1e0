// Reads a --record folder: frames.txt and the frames' PNG files (8-bit
// palette or RGB pictures), decoded with node's zlib.
import fs from 'node:fs';
import path from 'node:path';
import zlib from 'node:zlib';

export function decodePng(bytes) {
  let pos = 8, width = 0, height = 0, kind = 2, palette = null;
  const idat = [];
  while (pos < bytes.length) {
    const length = bytes.readUInt32BE(pos);
    const type = bytes.toString('latin1', pos + 4, pos + 8);
    const data = bytes.subarray(pos + 8, pos + 8 + length);
    if (type === 'IHDR') {
      width = data.readUInt32BE(0);
      height = data.readUInt32BE(4);
      kind = data[9];
      if (data[8] !== 8 || (kind !== 2 && kind !== 3) || data[12] !== 0)
        throw new Error('not 8-bit RGB or palette');
    } else if (type === 'PLTE') {
      palette = data;
    } else if (type === 'IDAT') {
      idat.push(data);
    }
    pos += 12 + length;
  }
  const raw = zlib.inflateSync(Buffer.concat(idat));
  const bpp = kind === 3 ? 1 : 3, stride = width * bpp, out = Buffer.alloc(stride * height);
  for (let y = 0; y < height; ++y) {
    const filter = raw[y * (stride + 1)], line = raw.subarray(y * (stride + 1) + 1, (y + 1) * (stride + 1));
    for (let x = 0; x < stride; ++x) {
      const a = x >= bpp ? out[y * stride + x - bpp] : 0;
      const b = y > 0 ? out[(y - 1) * stride + x] : 0;
      const c = x >= bpp && y > 0 ? out[(y - 1) * stride + x - bpp] : 0;
      let p = line[x];
      if (filter === 1) p += a;
      else if (filter === 2) p += b;
      else if (filter === 3) p += (a + b) >> 1;
      else if (filter === 4) {
        const e = a + b - c, pa = Math.abs(e - a), pb = Math.abs(e - b), pc = Math.abs(e - c);
        p += pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
      }
      out[y * stride + x] = p & 255;
    }
  }
  if (kind === 2) return {width, height, rgb: out};
  const rgb = Buffer.alloc(width * height * 3);
  for (let i = 0; i < out.length; ++i) palette.copy(rgb, i * 3, out[i] * 3, out[i] * 3 + 3);
  return {width, height, rgb};
}

// The frames in frames.txt order: {file, timeMs, rgb}.
export function readRecording(dir) {
  return fs.readFileSync(path.join(dir, 'frames.txt'), 'utf8').split('\n').filter(Boolean)
    .map((line) => {
      const [file, ms] = line.split(' ');
      return {file, timeMs: Number(ms), rgb: decodePng(fs.readFileSync(path.join(dir, file))).rgb};
    });
}

// FNV-1a over the RGB bytes (the page's test hook makes the same of its frames).
export function frameDigest(rgb) {
  let h = 0x811c9dc5;
  for (let i = 0; i < rgb.length; ++i) h = Math.imul(h ^ rgb[i], 16777619);
  return h >>> 0;
}
