// The log of requests the panel received, for tests to read. Secrets never enter it: tokens,
// passwords and cookies are masked before an entry is stored.

const SECRET_NAME = /pass(word)?|secret|token|cookie|authorization|credential/i;
const MASK = '***';
const MAX_ENTRIES = 5000;
const MAX_TEXT = 4096;

export function maskHeaders(headers) {
  const out = {};
  for (const [name, value] of Object.entries(headers)) {
    if (name === 'authorization' || name === 'proxy-authorization') {
      // Keep the scheme: tests check that "Bearer" was sent, never which token.
      const scheme = String(value).trim().split(/\s+/)[0];
      out[name] = String(value).trim().includes(' ') ? `${scheme} ${MASK}` : MASK;
    } else if (SECRET_NAME.test(name)) {
      out[name] = MASK;
    } else {
      out[name] = value;
    }
  }
  return out;
}

export function maskValue(value) {
  if (Array.isArray(value)) return value.map(maskValue);
  if (value !== null && typeof value === 'object') {
    const out = {};
    for (const [name, inner] of Object.entries(value)) {
      out[name] = SECRET_NAME.test(name) && inner !== null && typeof inner !== 'object' ? MASK : maskValue(inner);
    }
    return out;
  }
  return value;
}

// Bodies that are not JSON: mask name=value pairs with a secret-looking name, then cut.
export function maskText(body) {
  const masked = body.replace(/([A-Za-z_]*(?:pass(?:word)?|secret|token)[A-Za-z_]*)=[^&\s]*/gi, `$1=${MASK}`);
  return masked.length > MAX_TEXT ? masked.slice(0, MAX_TEXT) + '…' : masked;
}

export class RequestLog {
  constructor() {
    this.clear();
  }

  clear() {
    this.entries = [];
    this.nextSeq = this.nextSeq ?? 1;
  }

  // Records a request as it arrived; answers the entry so the status can be added later.
  add({ method, path, query, headers, json, rawBody, transport = 'https' }) {
    const entry = {
      seq: this.nextSeq++,
      at: new Date().toISOString(),
      transport,
      method,
      path,
      query: maskValue(query),
      headers: maskHeaders(headers),
      body: json !== undefined ? maskValue(json) : rawBody ? maskText(rawBody) : null,
      status: null,
    };
    this.entries.push(entry);
    if (this.entries.length > MAX_ENTRIES) this.entries.shift();
    return entry;
  }

  // A signalling event: "in" from a client (with "ack" when the client asked for one), "out" to
  // a client, "ack" for an acknowledgement sent, "connect"/"refused"/"disconnect" for the socket.
  addSocket({ direction, event, socketId, accountId, data, note }) {
    const entry = {
      seq: this.nextSeq++,
      at: new Date().toISOString(),
      transport: 'socket',
      direction,
      event,
      socket_id: socketId ?? null,
      account_id: accountId ?? null,
      body: data === undefined ? null : maskValue(data),
    };
    if (note !== undefined) entry.note = note;
    this.entries.push(entry);
    if (this.entries.length > MAX_ENTRIES) this.entries.shift();
    return entry;
  }

  since(seq = 0) {
    return this.entries.filter((e) => e.seq > seq);
  }
}
