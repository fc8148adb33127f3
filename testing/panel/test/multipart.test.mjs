// The streaming form reader: parts come out whole and in order however the body is cut into
// chunks, files go to disk with their sizes, and a body that ends early is refused.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { Readable } from 'node:stream';
import { describe, it } from 'node:test';

import { readMultipart } from '../src/http/multipart.mjs';

const boundary = 'b0undary';
function body(parts, { end = true } = {}) {
  const chunks = [];
  for (const p of parts) {
    const head = p.filename !== undefined
      ? `content-disposition: form-data; name="${p.name}"; filename="${p.filename}"\r\ncontent-type: application/octet-stream`
      : `content-disposition: form-data; name="${p.name}"`;
    chunks.push(Buffer.from(`--${boundary}\r\n${head}\r\n\r\n`), Buffer.from(p.value), Buffer.from('\r\n'));
  }
  if (end) chunks.push(Buffer.from(`--${boundary}--\r\n`));
  return Buffer.concat(chunks);
}
function request(bytes, chunkSize) {
  const pieces = [];
  for (let i = 0; i < bytes.length; i += chunkSize) pieces.push(bytes.subarray(i, i + chunkSize));
  const req = Readable.from(pieces);
  req.headers = { 'content-type': `multipart/form-data; boundary=${boundary}` };
  return req;
}

describe('multipart reader', () => {
  const file = Buffer.concat([Buffer.from(`\r\n--${boundary}`.slice(0, 9)), Buffer.alloc(20000, 7), Buffer.from('\r\n-')]);
  const parts = [
    { name: 'session_token', value: 'tok' },
    { name: 'body', value: 'two\r\nlines' },
    { name: 'file', filename: 'a.bin', value: file },
    { name: 'scope', value: 'branch' },
  ];
  for (const size of [1, 7, 64 * 1024]) {
    it(`reads the parts in order from chunks of ${size} bytes`, async () => {
      const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'multipart-'));
      const { parts: read } = await readMultipart(request(body(parts), size), { dir });
      assert.deepEqual(read.map((p) => p.name), ['session_token', 'body', 'file', 'scope']);
      assert.equal(read[1].value, 'two\r\nlines');
      assert.equal(read[2].size, file.length);
      assert.deepEqual(fs.readFileSync(read[2].file), file);
      assert.equal(read[3].value, 'branch');
      fs.rmSync(dir, { recursive: true });
    });
  }
  it('refuses a body that ends early and leaves no file behind', async () => {
    const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'multipart-'));
    await assert.rejects(readMultipart(request(body(parts, { end: false }), 1000), { dir }), /ended early/);
    await new Promise((resolve) => setTimeout(resolve, 50));
    assert.deepEqual(fs.readdirSync(dir), []);
    fs.rmSync(dir, { recursive: true });
  });
});
