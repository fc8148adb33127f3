// What a test asked the panel to do differently: one-shot answer overrides for the next matching
// requests, and standing switches (maintenance, updates, bootstrap variant, guests, session life).
import { BOOTSTRAP_STATES } from '../trust/bootstrap.mjs';
import { isObject } from '../http/respond.mjs';

export function defaultScenario() {
  return {
    maintenance: { on: false, title: '', message: '', back_by: null },
    // mode: "none", "optional" or "forced"; version/build: the build offered.
    update: { mode: 'none', version: '', build: 0, notes: '' },
    bootstrap: { state: 'valid', fields: {}, after_signing: {} },
    next: [],
    // ICE servers handed out in "joined-room".
    ice_servers: [],
    // One-shot faults of the signalling server, each {…, times}: connects refused with a code
    // (or left hanging), acknowledgements withheld, delayed, garbled…, floor presses and
    // admissions refused with a code, server events withheld from a client; and the adversarial
    // mode (signaling/adversary.mjs), null when the server is plain.
    signaling: { connectFailures: [], ackFaults: [], floorRefusals: [], admissionRefusals: [], withheldEvents: [], adversary: null },
  };
}

const UPDATE_MODES = ['none', 'optional', 'forced'];

// Merges standing switches into the scenario; throws on anything it does not know, so a test
// with a typo fails loudly instead of testing the default.
export function applyScenario(scenario, store, changes) {
  if (!isObject(changes)) throw new Error('scenario must be an object');
  for (const [key, value] of Object.entries(changes)) {
    switch (key) {
      case 'maintenance':
        scenario.maintenance = { ...defaultScenario().maintenance, ...(typeof value === 'boolean' ? { on: value } : value) };
        break;
      case 'update':
        if (!UPDATE_MODES.includes(value?.mode)) throw new Error(`update.mode must be one of ${UPDATE_MODES.join(', ')}`);
        scenario.update = { ...defaultScenario().update, ...value };
        break;
      case 'bootstrap':
        if (value.state !== undefined && !BOOTSTRAP_STATES.includes(value.state)) {
          throw new Error(`bootstrap.state must be one of ${BOOTSTRAP_STATES.join(', ')}`);
        }
        scenario.bootstrap = { ...defaultScenario().bootstrap, ...value };
        break;
      case 'guests_allowed':
        store.guestsAllowed = value === true;
        break;
      case 'session_ttl_seconds':
        if (!Number.isInteger(value) || value < 1) throw new Error('session_ttl_seconds must be a positive integer');
        store.sessionTtlSeconds = value;
        break;
      case 'branch_code':
        store.defaultBranch = value === null ? null : String(value);
        break;
      case 'next':
        queueOverrides(scenario, value);
        break;
      case 'ice_servers':
        if (!Array.isArray(value)) throw new Error('ice_servers must be a list');
        scenario.ice_servers = value;
        break;
      default:
        throw new Error(`unknown scenario key ${key}`);
    }
  }
}

// One override: {match: {method, path}, status, error: {shape, code, message, …}, body, headers,
// delay_ms, stall, hang_up (the connection is dropped unanswered), times}. Further keys of "error"
// (retry_after, limit_mb, sent_mb…) stand inside the error object of the "object" shape, as the
// chat writes' refusals carry them; "retry_after" also sets the Retry-After header. "path" matches exactly, or as a prefix when it ends with "*".
export function queueOverrides(scenario, list) {
  for (const item of Array.isArray(list) ? list : [list]) {
    if (!isObject(item)) throw new Error('an override must be an object');
    if (item.error !== undefined && !ERROR_SHAPES.includes(item.error?.shape ?? 'object')) {
      throw new Error(`error.shape must be one of ${ERROR_SHAPES.join(', ')}`);
    }
    scenario.next.push({ times: 1, ...item });
  }
}

// Takes the first override matching the request, counting one use of it.
export function takeOverride(scenario, method, path) {
  const index = scenario.next.findIndex((o) => matches(o.match, method, path));
  if (index < 0) return null;
  const override = scenario.next[index];
  override.times -= 1;
  if (override.times <= 0) scenario.next.splice(index, 1);
  return override;
}

function matches(match, method, path) {
  if (!match) return true;
  if (match.method && match.method.toUpperCase() !== method) return false;
  if (!match.path) return true;
  return match.path.endsWith('*') ? path.startsWith(match.path.slice(0, -1)) : path === match.path;
}

const DEFAULT_CODES = {
  400: 'request_rejected', 401: 'session_expired', 403: 'access_denied', 404: 'not_found',
  408: 'request_timeout', 409: 'conflict', 422: 'validation_failed', 423: 'approval_pending',
  429: 'rate_limited', 500: 'server_error', 502: 'service_unavailable', 503: 'service_unavailable',
  504: 'timeout',
};

// The error body shapes servers are seen to send, so clients can be tested on each.
export const ERROR_SHAPES = ['object', 'reason_code', 'error_code', 'text', 'top_level', 'envelope', 'plain_text', 'html', 'empty'];

// Answer {status, body, headers, raw} of an override that replaces the real answer.
export function overrideAnswer(override) {
  const status = override.status ?? 200;
  const { shape: _shape, code: _code, message: _message, ...extra } = override.error ?? {};
  const headers = { ...(extra.retry_after !== undefined ? { 'retry-after': String(extra.retry_after) } : {}), ...(override.headers ?? {}) };
  if (override.body !== undefined) return { status, body: override.body, headers };
  if (status < 400 && override.error === undefined) return null;
  const code = override.error?.code ?? DEFAULT_CODES[status] ?? 'request_failed';
  const message = override.error?.message ?? `Simulated failure ${code}.`;
  switch (override.error?.shape ?? 'object') {
    case 'object':
      return { status, headers, body: { error: { code, message, ...extra } } };
    case 'reason_code':
      return { status, headers, body: { error: { reason_code: code, message } } };
    case 'error_code':
      return { status, headers, body: { error: { error_code: code, message } } };
    case 'text':
      return { status, headers, body: { error: code, message } };
    case 'top_level':
      return { status, headers, body: { code, message } };
    case 'envelope':
      return { status, headers, body: { success: false, status, message, error: { code, message } } };
    case 'plain_text':
      return { status, headers: { 'content-type': 'text/plain', ...headers }, raw: message };
    case 'html':
      return { status, headers: { 'content-type': 'text/html', ...headers }, raw: `<html><body><h1>${status}</h1></body></html>` };
    case 'empty':
      return { status, headers, raw: '' };
    default:
      throw new Error(`unknown error shape ${override.error.shape}`);
  }
}
