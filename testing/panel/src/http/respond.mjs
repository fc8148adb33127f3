// Answer shapes shared by every area. Customer API answers wrap their payload in "data";
// failures carry {"error": {"code", "message"}}.

export function reply(status, body, headers = {}) {
  return { status, body, headers };
}

export function ok(data, status = 200, headers = {}) {
  return reply(status, { data }, headers);
}

export function fail(status, code, message, extra = {}, headers = {}) {
  return reply(status, { error: { code, message }, ...extra }, headers);
}

// A failure the handler raises instead of returning; the router turns it into an answer.
export class HttpError extends Error {
  constructor(status, code, message, headers = {}) {
    super(message);
    this.status = status;
    this.code = code;
    this.headers = headers;
  }
}

export const isObject = (v) => v !== null && typeof v === 'object' && !Array.isArray(v);

export function requireObject(value, code, message) {
  if (!isObject(value)) throw new HttpError(400, code, message);
  return value;
}

export function text(value) {
  return typeof value === 'string' ? value.trim() : '';
}
