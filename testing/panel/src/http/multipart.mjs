// A streaming multipart/form-data reader: text fields are kept (each at most 1 MiB), file parts go
// straight to files in `dir` as they arrive, so a large upload never sits in memory. The parts
// are recorded in the order they came, with their names, file names and sizes.
import crypto from 'node:crypto';
import { once } from 'node:events';
import fs from 'node:fs';
import path from 'node:path';
import { setTimeout as sleep } from 'node:timers/promises';

import { HttpError } from './respond.mjs';

const MAX_FIELD = 1024 * 1024;
const MAX_HEAD = 16 * 1024;

export function isMultipart(headers) {
  return /^multipart\/form-data/i.test(String(headers['content-type'] ?? ''));
}

function boundaryOf(contentType) {
  const m = /boundary=(?:"([^"]+)"|([^;\s]+))/i.exec(contentType);
  if (!m) throw new HttpError(400, 'bad_multipart', 'The multipart body names no boundary.');
  return m[1] ?? m[2];
}

function parseHead(text) {
  const disposition = /content-disposition:[^\r\n]*/i.exec(text)?.[0] ?? '';
  const name = /\bname="([^"]*)"/i.exec(disposition)?.[1];
  const filename = /\bfilename="([^"]*)"/i.exec(disposition)?.[1];
  const contentType = /content-type:\s*([^\r\n]+)/i.exec(text)?.[1]?.trim() ?? '';
  return { name, filename, contentType };
}

// Reads the request's form. `pace()` answers the bytes per second to read at (0: as fast as it
// comes), asked again for every chunk, so a test can slow an upload down while it runs.
// Resolves {parts: [{name, value} | {name, filename, size, content_type, file}]}; the caller
// owns the files.
export async function readMultipart(req, { dir, pace = () => 0 }) {
  const delimiter = Buffer.from(`\r\n--${boundaryOf(String(req.headers['content-type']))}`);
  const parts = [];
  // The body starts with the delimiter without its line break.
  let pending = Buffer.from('\r\n');
  let state = 'preamble';
  let current = null;
  let fieldChunks = [];
  let fieldSize = 0;

  const openPart = (head) => {
    const { name, filename, contentType } = parseHead(head);
    if (name === undefined) throw new HttpError(400, 'bad_multipart', 'A part has no name.');
    if (filename !== undefined) {
      const file = path.join(dir, `part-${crypto.randomBytes(8).toString('hex')}`);
      const out = fs.createWriteStream(file);
      // A client that gives up mid-upload gets its part's stream destroyed while a write may still
      // be on its way; that write then fails after the fact. Failures are kept here and met where
      // the part is written or closed, never thrown at the whole panel.
      out.on('error', (err) => {
        out.failure ??= err;
      });
      current = { name, filename, content_type: contentType, size: 0, file, out };
    } else {
      current = { name };
      fieldChunks = [];
      fieldSize = 0;
    }
  };
  const write = async (chunk) => {
    if (!chunk.length) return;
    if (current.out) {
      current.size += chunk.length;
      if (current.out.failure) throw current.out.failure;
      if (!current.out.write(chunk)) await once(current.out, 'drain');
    } else {
      fieldSize += chunk.length;
      if (fieldSize > MAX_FIELD) throw new HttpError(413, 'payload_too_large', 'A form field is too large.');
      fieldChunks.push(chunk);
    }
  };
  const closePart = async () => {
    if (current.out) {
      await new Promise((resolve, reject) => current.out.end((err) => (err ? reject(err) : resolve())));
      delete current.out;
      parts.push(current);
    } else {
      parts.push({ name: current.name, value: Buffer.concat(fieldChunks).toString('utf8') });
    }
    current = null;
  };

  const consume = async () => {
    for (;;) {
      if (state === 'preamble') {
        const at = pending.indexOf(delimiter);
        if (at < 0) {
          pending = pending.subarray(Math.max(0, pending.length - delimiter.length));
          return;
        }
        pending = pending.subarray(at + delimiter.length);
        state = 'after-delimiter';
      }
      if (state === 'after-delimiter') {
        if (pending.length < 2) return;
        const two = pending.subarray(0, 2).toString('latin1');
        if (two === '--') {
          state = 'done';
          return;
        }
        if (two !== '\r\n') throw new HttpError(400, 'bad_multipart', 'A part delimiter is malformed.');
        pending = pending.subarray(2);
        state = 'head';
      }
      if (state === 'head') {
        const end = pending.indexOf('\r\n\r\n');
        if (end < 0) {
          if (pending.length > MAX_HEAD) throw new HttpError(400, 'bad_multipart', 'A part head is too long.');
          return;
        }
        openPart(pending.subarray(0, end).toString('utf8'));
        pending = pending.subarray(end + 4);
        state = 'body';
      }
      if (state === 'body') {
        const at = pending.indexOf(delimiter);
        if (at < 0) {
          const keep = Math.min(pending.length, delimiter.length);
          await write(pending.subarray(0, pending.length - keep));
          pending = pending.subarray(pending.length - keep);
          return;
        }
        await write(pending.subarray(0, at));
        await closePart();
        pending = pending.subarray(at + delimiter.length);
        state = 'after-delimiter';
      }
      if (state === 'done') return;
    }
  };

  try {
    for await (const chunk of req) {
      pending = pending.length ? Buffer.concat([pending, chunk]) : chunk;
      await consume();
      const bps = pace();
      if (bps > 0) await sleep(Math.ceil((chunk.length / bps) * 1000));
    }
    if (state !== 'done') throw new HttpError(400, 'bad_multipart', 'The multipart body ended early.');
  } catch (err) {
    if (current?.out) current.out.destroy();
    for (const part of [...parts, current].filter((p) => p?.file)) fs.rm(part.file, { force: true }, () => {});
    throw err;
  }
  return { parts };
}

// The parts as the request log keeps them: no file paths, secrets masked by the log itself.
export function formForLog(parts) {
  const secret = /pass(word)?|secret|token/i;
  return parts.map((p) => (p.file !== undefined
    ? { name: p.name, filename: p.filename, size: p.size, content_type: p.content_type }
    : { name: p.name, value: secret.test(p.name) ? '***' : p.value }));
}

// The text fields by name (the last wins) and the file parts by name.
export function formFields(parts) {
  const fields = {};
  for (const p of parts) fields[p.name] = p.file !== undefined ? { filename: p.filename, size: p.size, contentType: p.content_type, file: p.file } : p.value;
  return fields;
}
