// Map tiles for the demo and the tests: small PNGs drawn here (a field colour by tile, a grid,
// two roads and a river), never fetched from a real tile server.
import zlib from 'node:zlib';
import { HttpError } from '../http/respond.mjs';

export const TILE_PATH = '/maps/tiles';
const SIZE = 256;

export function registerTiles(router) {
  router.add('GET', `${TILE_PATH}/:z/:x/:file`, tile);
}

// The template the channel sync hands out: the client fetches only this.
export function tileTemplate(origin) {
  return `${origin}${TILE_PATH}/{z}/{x}/{y}.png`;
}

function tile(ctx) {
  const z = Number(ctx.params.z);
  const x = Number(ctx.params.x);
  const m = /^(\d+)\.png$/.exec(ctx.params.file ?? '');
  const y = m ? Number(m[1]) : NaN;
  const count = 2 ** z;
  if (!Number.isInteger(z) || z < 0 || z > 19 || !Number.isInteger(x) || !Number.isInteger(y) || x < 0 || y < 0 || x >= count || y >= count) {
    throw new HttpError(404, 'no_tile', 'No such tile.');
  }
  return { status: 200, raw: drawTile(z, x, y), headers: { 'content-type': 'image/png', 'cache-control': 'max-age=86400' } };
}

export function drawTile(z, x, y) {
  const rgb = Buffer.alloc(SIZE * SIZE * 3);
  // Neighbouring tiles differ a little so that the seams show where tiles meet.
  const shade = ((x * 7 + y * 13 + z * 3) % 5) * 4;
  for (let py = 0; py < SIZE; py++) {
    for (let px = 0; px < SIZE; px++) {
      let r = 226 - shade, g = 232 - shade, b = 212 - shade; // fields
      const wx = x * SIZE + px, wy = y * SIZE + py;
      if (Math.abs(Math.sin(wx / 90) * 40 + 128 - (wy % SIZE)) < 6) { r = 170; g = 205; b = 240; } // river
      if (wx % 128 < 4 || wy % 128 < 4) { r = 255; g = 255; b = 255; } // roads
      if (px === 0 || py === 0) { r -= 20; g -= 20; b -= 20; } // tile edge
      const i = (py * SIZE + px) * 3;
      rgb[i] = r; rgb[i + 1] = g; rgb[i + 2] = b;
    }
  }
  return encodePng(rgb, SIZE, SIZE);
}

export function encodePng(rgb, width, height) {
  const rows = Buffer.alloc((width * 3 + 1) * height);
  for (let row = 0; row < height; row++) {
    rows[row * (width * 3 + 1)] = 0; // no filter
    rgb.copy(rows, row * (width * 3 + 1) + 1, row * width * 3, (row + 1) * width * 3);
  }
  const header = Buffer.alloc(13);
  header.writeUInt32BE(width, 0);
  header.writeUInt32BE(height, 4);
  header[8] = 8; // bit depth
  header[9] = 2; // truecolour
  return Buffer.concat([
    Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
    chunk('IHDR', header),
    chunk('IDAT', zlib.deflateSync(rows)),
    chunk('IEND', Buffer.alloc(0)),
  ]);
}

const CRC_TABLE = Array.from({ length: 256 }, (_, n) => {
  let c = n;
  for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
  return c >>> 0;
});

function crc32(buf) {
  let c = 0xffffffff;
  for (const byte of buf) c = CRC_TABLE[(c ^ byte) & 0xff] ^ (c >>> 8);
  return (c ^ 0xffffffff) >>> 0;
}

function chunk(type, data) {
  const out = Buffer.alloc(12 + data.length);
  out.writeUInt32BE(data.length, 0);
  out.write(type, 4, 'ascii');
  data.copy(out, 8);
  out.writeUInt32BE(crc32(out.subarray(4, 8 + data.length)), 8 + data.length);
  return out;
}
