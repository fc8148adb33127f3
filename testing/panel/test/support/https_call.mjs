// One HTTP(S) request to the panel under test, trusting its CA: the answer's status, headers,
// body as bytes, and the body read as JSON where it is JSON.
import https from 'node:https';
import http from 'node:http';

export function call(base, method, urlPath, { body, headers = {}, ca } = {}) {
  const url = new URL(urlPath, base);
  const payload = body === undefined ? undefined : JSON.stringify(body);
  const lib = url.protocol === 'https:' ? https : http;
  return new Promise((resolve, reject) => {
    const req = lib.request(url, { method, headers: { 'content-type': 'application/json', ...headers }, ca, agent: false }, (res) => {
      const chunks = [];
      res.on('data', (c) => chunks.push(c));
      res.on('end', () => {
        const raw = Buffer.concat(chunks);
        let json;
        try {
          json = raw.length ? JSON.parse(raw.toString('utf8')) : undefined;
        } catch {
          json = undefined;
        }
        resolve({ status: res.statusCode, headers: res.headers, json, raw });
      });
    });
    req.on('error', reject);
    req.end(payload);
  });
}
