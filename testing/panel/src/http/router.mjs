// A small router for the panel's HTTPS and control servers: routes by method and path pattern,
// reads JSON bodies, and turns handler results and HttpErrors into answers.
import { HttpError } from './respond.mjs';

const MAX_BODY = 1024 * 1024;

export class Router {
  constructor() {
    this.routes = [];
  }

  // `pattern`: a path with ":name" segments, e.g. "/api/v1/resolve/:code".
  add(method, pattern, handler) {
    const names = [];
    const source = pattern
      .split('/')
      .map((seg) => (seg.startsWith(':') ? (names.push(seg.slice(1)), '([^/]+)') : escapeRegExp(seg)))
      .join('/');
    this.routes.push({ method, regex: new RegExp(`^${source}$`), names, handler });
  }

  find(method, path) {
    let pathKnown = false;
    for (const route of this.routes) {
      const m = route.regex.exec(path);
      if (!m) continue;
      pathKnown = true;
      if (route.method !== method) continue;
      const params = {};
      route.names.forEach((name, i) => {
        params[name] = decodeURIComponent(m[i + 1]);
      });
      return { handler: route.handler, params };
    }
    return { handler: null, pathKnown };
  }
}

function escapeRegExp(s) {
  return s.replace(/[.*+?^${}()|[\]\\]/g, '\\$&');
}

export function readBody(req) {
  return new Promise((resolve, reject) => {
    const chunks = [];
    let size = 0;
    req.on('data', (chunk) => {
      size += chunk.length;
      if (size > MAX_BODY) {
        reject(new HttpError(413, 'payload_too_large', 'The request body is too large.'));
        req.destroy();
        return;
      }
      chunks.push(chunk);
    });
    req.on('end', () => resolve(Buffer.concat(chunks).toString('utf8')));
    req.on('error', reject);
  });
}

// JSON when the body reads as JSON; `undefined` for an empty body; otherwise the raw text stays.
export function parseBody(raw) {
  if (raw.trim() === '') return { json: undefined };
  try {
    return { json: JSON.parse(raw) };
  } catch {
    return { json: undefined, invalid: true };
  }
}

export function send(res, { status, body, headers = {}, raw, stream }) {
  if (res.headersSent || res.destroyed) return;
  // An answer that writes itself (a download at a set pace).
  if (typeof stream === 'function') return stream(res);
  const payload = raw !== undefined ? raw : body === undefined ? '' : JSON.stringify(body);
  const type = raw !== undefined ? 'text/plain; charset=utf-8' : 'application/json; charset=utf-8';
  const lower = Object.fromEntries(Object.entries(headers).map(([k, v]) => [k.toLowerCase(), v]));
  res.writeHead(status, { 'content-type': type, 'cache-control': 'no-store', ...lower });
  res.end(payload);
}
