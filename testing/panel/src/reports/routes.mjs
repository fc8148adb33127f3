// Reports clients send about what they did (sign-in attempts, voice connects), the reporters'
// records (errors, audited actions, presence, SOS events) and problem reports from users.
import { authenticate } from '../auth/session.mjs';
import { CUSTOMER_PLATFORM_WORDS } from '../http/platform.mjs';
import { fail, isObject, ok, requireObject, text } from '../http/respond.mjs';

const API = '/api/customer/v1';

// The report endpoints the customer configuration names ("report_endpoints"), relative to the API.
export const REPORT_ENDPOINTS = {
  incident: '/reports/incidents',
  audit_event: '/reports/audit-events',
  presence: '/reports/presence',
  sos_event: '/reports/sos-events',
};

const SCHEMAS = {
  incident: 'client_error_report_v1',
  audit_event: 'client_audit_action_v1',
  presence: 'client_presence_availability_v1',
  sos_event: 'customer_sos_event_v1',
};

export function registerReports(router) {
  router.add('POST', `${API}/reports/client-actions`, clientAction);
  for (const [kind, path] of Object.entries(REPORT_ENDPOINTS)) {
    router.add('POST', `${API}${path}`, (ctx) => reporterRecord(ctx, kind));
  }
  router.add('POST', `${API}/reports`, userReport);
  router.add('POST', `${API}/presence/events`, presenceEvents);
}

// Coming-and-going: a batch of opened/closed/signed-out/killed events with the session token in
// the body. Answers the event keys it took; a key seen before is taken again without a second copy.
function presenceEvents(ctx) {
  const { account } = authenticate(ctx);
  const body = requireObject(ctx.body, 'request_rejected', 'A JSON body is required.');
  if (!Array.isArray(body.events)) return fail(422, 'validation_failed', 'events must be a list.');
  const store = ctx.panel.store;
  store.presenceEvents ??= [];
  const accepted = [];
  for (const event of body.events) {
    const key = isObject(event) ? text(event.event_key) : '';
    if (!key || !['opened', 'closed', 'signed_out', 'killed'].includes(text(event.kind))) continue;
    if (!store.presenceEvents.some((e) => e.event_key === key)) store.presenceEvents.push({ ...event, account_id: account.id });
    accepted.push(key);
  }
  return ok({ accepted }, 200);
}

// One reporter record: the schema must match the endpoint; audit and SOS records need an
// "Idempotency-Key", and a key seen before is answered as a replay without storing twice.
function reporterRecord(ctx, kind) {
  authenticate(ctx);
  const body = requireObject(ctx.body, 'request_rejected', 'A JSON body is required.');
  if (text(body.schema_version) !== SCHEMAS[kind]) return fail(422, 'validation_failed', `schema_version must be ${SCHEMAS[kind]}.`);
  const store = ctx.panel.store;
  store.reports ??= { incident: [], audit_event: [], presence: [], sos_event: [] };
  const key = text(ctx.headers['idempotency-key']);
  if (kind === 'audit_event' || kind === 'sos_event') {
    if (!key) return fail(422, 'validation_failed', 'Idempotency-Key is required.');
    if (store.reports[kind].some((r) => r.idempotency_key === key)) return ok({ accepted: true, replay: true }, 200);
  }
  store.reports[kind].push({ ...body, idempotency_key: key || undefined, received_at: new Date().toISOString() });
  return ok({ accepted: true }, 202);
}

// Problem reports (multipart form) and reports about a person (JSON), with the session token in
// the body. A second report about the same person from the same account is refused with 429.
function userReport(ctx) {
  const fields = isObject(ctx.body) ? ctx.body : multipartFields(ctx.rawBody ?? '', ctx.headers['content-type'] ?? '');
  if (!fields) return fail(400, 'request_rejected', 'A JSON or multipart body is required.');
  const { account } = authenticate({ ...ctx, body: { session_token: text(fields.session_token) } });
  const store = ctx.panel.store;
  store.userReports ??= [];
  const kind = text(fields.kind);
  if (!['app', 'channel', 'conversation', 'user', 'other'].includes(kind)) return fail(422, 'validation_failed', 'kind is not known.');
  const report = { account_id: account.id, kind };
  for (const key of ['severity', 'title', 'body', 'channel_id', 'reason']) if (text(fields[key])) report[key] = text(fields[key]);
  if (kind === 'user') {
    report.reported_user_id = Number(fields.reported_user_id);
    if (!Number.isInteger(report.reported_user_id)) return fail(422, 'validation_failed', 'reported_user_id is required.');
    const again = store.userReports.some((r) => r.kind === 'user' && r.account_id === account.id && r.reported_user_id === report.reported_user_id);
    if (again) return fail(429, 'already_reported', 'You already reported this person.');
  }
  if (fields.image) report.image = { filename: fields.image.filename, content_type: fields.image.contentType, bytes: fields.image.size };
  store.userReports.push({ ...report, received_at: new Date().toISOString() });
  return ok({ accepted: true }, 202);
}

// A small multipart/form-data reader: text fields by name, file parts as {filename, contentType, size}.
function multipartFields(raw, contentType) {
  const m = /boundary=(?:"([^"]+)"|([^;\s]+))/i.exec(contentType);
  if (!m) return null;
  const boundary = '--' + (m[1] ?? m[2]);
  const fields = {};
  for (const part of raw.split(boundary).slice(1)) {
    if (part.startsWith('--')) break;
    const split = part.indexOf('\r\n\r\n');
    if (split < 0) continue;
    const head = part.slice(0, split);
    const value = part.slice(split + 4).replace(/\r\n$/, '');
    const name = /name="([^"]*)"/i.exec(head)?.[1];
    if (!name) continue;
    const filename = /filename="([^"]*)"/i.exec(head)?.[1];
    if (filename !== undefined) {
      const type = /content-type:\s*([^\r\n]+)/i.exec(head)?.[1] ?? '';
      fields[name] = { filename, contentType: type.trim(), size: Buffer.byteLength(value, 'latin1') };
    } else {
      fields[name] = value;
    }
  }
  return fields;
}

// Accepted without a session: failed sign-ins are reported too.
function clientAction(ctx) {
  const body = requireObject(ctx.body, 'request_rejected', 'A JSON body is required.');
  const category = text(body.action_category);
  const outcome = text(body.action_outcome);
  if (!category || !outcome) return fail(422, 'validation_failed', 'action_category and action_outcome are required.');
  if (!CUSTOMER_PLATFORM_WORDS.includes(text(body.platform_class))) {
    return fail(422, 'unsupported_client_platform', 'platform_class is not a known platform.');
  }
  const report = { action_category: category, action_outcome: outcome, platform_class: text(body.platform_class) };
  for (const key of ['reason_code', 'device_fingerprint_hash', 'panel_code', 'occurred_at']) {
    if (text(body[key])) report[key] = text(body[key]);
  }
  ctx.panel.store.clientActions.push({ ...report, received_at: new Date().toISOString() });
  return ok({ accepted: true }, 202);
}
