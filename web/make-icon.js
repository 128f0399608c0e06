// Writes the app's icon as a PNG of SIZE pixels square (the browser installs
// a site only with a bitmap icon of at least 144 pixels): the same floppy
// disk as icon.svg, drawn from its rectangles on the same 64-unit grid.
//   node make-icon.js SIZE OUTPUT.png
'use strict';
const fs = require('fs');
const zlib = require('zlib');

const [size, output] = [Number(process.argv[2]), process.argv[3]];
if (!(size > 0) || !output) {
  console.error('usage: node make-icon.js SIZE OUTPUT.png');
  process.exit(2);
}
// [x, y, width, height, corner radius, colour], in icon.svg's order.
const SHAPES = [[0, 0, 64, 64, 10, 0x0b5cad], [12, 10, 40, 44, 3, 0xfbfbfc], [20, 10, 24, 14, 0, 0x1b1f24],
  [36, 12, 5, 10, 0, 0xfbfbfc], [18, 32, 28, 18, 2, 0xc9d0d8]];

function inside([x, y, w, h, r], px, py) {
  if (px < x || py < y || px >= x + w || py >= y + h) return false;
  const cx = Math.min(Math.max(px, x + r), x + w - r);
  const cy = Math.min(Math.max(py, y + r), y + h - r);
  return (px - cx) ** 2 + (py - cy) ** 2 <= r * r;
}

const rows = Buffer.alloc(size * (1 + 4 * size));
for (let y = 0; y < size; y++) {
  rows[y * (1 + 4 * size)] = 0; // no filter
  for (let x = 0; x < size; x++) {
    const [u, v] = [((x + 0.5) * 64) / size, ((y + 0.5) * 64) / size];
    let colour = null;
    for (const shape of SHAPES) if (inside(shape, u, v)) colour = shape[5];
    const at = y * (1 + 4 * size) + 1 + 4 * x;
    if (colour !== null) rows.set([colour >> 16, (colour >> 8) & 0xff, colour & 0xff, 0xff], at);
  }
}

const table = Array.from({ length: 256 }, (_, n) => {
  let c = n;
  for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
  return c >>> 0;
});
const crc32 = (bytes) => {
  let c = 0xffffffff;
  for (const b of bytes) c = table[(c ^ b) & 0xff] ^ (c >>> 8);
  return (c ^ 0xffffffff) >>> 0;
};
function chunk(type, data) {
  const head = Buffer.alloc(8);
  head.writeUInt32BE(data.length, 0);
  head.write(type, 4, 'latin1');
  const tail = Buffer.alloc(4);
  tail.writeUInt32BE(crc32(Buffer.concat([head.subarray(4), data])), 0);
  return Buffer.concat([head, data, tail]);
}
const header = Buffer.alloc(13);
header.writeUInt32BE(size, 0);
header.writeUInt32BE(size, 4);
header.set([8, 6, 0, 0, 0], 8); // 8-bit RGBA
fs.writeFileSync(output, Buffer.concat([Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]), chunk('IHDR', header),
  chunk('IDAT', zlib.deflateSync(rows, { level: 9 })), chunk('IEND', Buffer.alloc(0))]));
