// The panel's request handling as clients meet it: sessions and their rotation, account states,
// scenarios, and a request log that keeps no secret.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import https from 'node:https';
import http from 'node:http';
import os from 'node:os';
import path from 'node:path';
import { after, before, beforeEach, describe, it } from 'node:test';
import { fileURLToPath } from 'node:url';
import { startPanel } from '../src/panel.mjs';
import { verifyDocument } from '../src/trust/bootstrap.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const API = '/api/customer/v1';
const linux = { os_family: 'linux', os_version: 'linux_desktop', form_factor: 'desktop' };
const windows = { os_family: 'windows', os_version: 'windows_desktop', form_factor: 'desktop' };
const device = { device_fingerprint_hash: 'sha256:' + 'a'.repeat(64), display_name: 'linux_desktop_client' };

let panel;
let stateDir;
let ca;

function call(base, method, urlPath, { body, token, headers = {} } = {}) {
  const url = new URL(urlPath, base);
  const payload = body === undefined ? undefined : typeof body === 'string' ? body : JSON.stringify(body);
  const h = { 'content-type': 'application/json', ...headers };
  if (token) h.authorization = `Bearer ${token}`;
  const lib = url.protocol === 'https:' ? https : http;
  return new Promise((resolve, reject) => {
    const req = lib.request(url, { method, headers: h, ca, agent: false }, (res) => {
      let text = '';
      res.on('data', (c) => (text += c));
      res.on('end', () => {
        let json;
        try {
          json = JSON.parse(text);
        } catch {
          json = undefined;
        }
        resolve({ status: res.statusCode, headers: res.headers, json, text });
      });
    });
    req.on('error', reject);
    req.end(payload);
  });
}

const api = (method, p, opts) => call(panel.settings.origin, method, p, opts);
const control = (method, p, body) =>
  call(panel.settings.controlUrl, method, p, { body, headers: { authorization: `Bearer ${panel.controlToken}` } });
const login = (id, secret, extra = {}) =>
  api('POST', `${API}/auth/login`, { body: { credentials: { login_identifier: id, secret }, device, client_platform: linux, ...extra } });

before(async () => {
  stateDir = fs.mkdtempSync(path.join(os.tmpdir(), 'panel-test-'));
  panel = await startPanel({ stateDir, seedFile: path.join(here, '..', 'seeds', 'test.json'), quiet: true });
  ca = fs.readFileSync(panel.info().ca_file);
});
after(async () => {
  await panel.close();
  fs.rmSync(stateDir, { recursive: true, force: true });
});
beforeEach(() => panel.reset());

describe('sessions', () => {
  it('rotates both tokens on refresh and refuses the spent ones', async () => {
    const first = (await login('operator', 'operator-pass-1')).json.data;
    assert.equal(first.approval.status, 'approved');
    assert.equal((await api('GET', `${API}/config`, { token: first.session.access_token })).status, 200);

    const refreshed = await api('POST', `${API}/session/refresh`, { body: { refresh_token: first.session.refresh_token, client_platform: windows } });
    assert.equal(refreshed.status, 200);
    const second = refreshed.json.data.session;
    assert.notEqual(second.refresh_token, first.session.refresh_token);

    const reused = await api('POST', `${API}/session/refresh`, { body: { refresh_token: first.session.refresh_token, client_platform: linux } });
    assert.equal(reused.status, 401);
    assert.equal(reused.json.error.code, 'invalid_session');
    assert.equal((await api('GET', `${API}/config`, { token: first.session.access_token })).status, 401);
    assert.equal((await api('GET', `${API}/config`, { token: second.access_token })).status, 200);
  });

  it('expires access tokens but lets the refresh token renew them', async () => {
    const { session } = (await login('operator', 'operator-pass-1')).json.data;
    assert.equal((await control('POST', '/sessions/expire', { login: 'operator' })).json.data.expired, 1);
    const expired = await api('POST', `${API}/channels/sync`, { token: session.access_token, body: { session_token: session.access_token, device, client_platform: linux } });
    assert.equal(expired.status, 401);
    assert.equal(expired.json.error.code, 'session_expired');
    const renewed = await api('POST', `${API}/session/refresh`, { body: { refresh_token: session.refresh_token, client_platform: linux } });
    assert.equal(renewed.status, 200);
  });

  it('forgets an account\'s sessions, refresh tokens included, as a restarted server does', async () => {
    const { session } = (await login('operator', 'operator-pass-1')).json.data;
    await control('POST', '/sessions/expire', { login: 'operator' });
    assert.equal((await api('GET', `${API}/config`, { token: session.access_token })).status, 401);
    const forgot = (await control('POST', '/sessions/forget', { login: 'operator' })).json.data;
    assert.equal(forgot.sessions, 1);
    const renewed = await api('POST', `${API}/session/refresh`, { body: { refresh_token: session.refresh_token, client_platform: linux } });
    assert.equal(renewed.status, 401);
  });

  it('ends the session on logout', async () => {
    const { session } = (await login('operator', 'operator-pass-1')).json.data;
    const out = await api('POST', `${API}/auth/logout`, { token: session.access_token, body: { session_token: session.access_token } });
    assert.deepEqual(out.json.data, { signed_out: true });
    assert.equal((await api('GET', `${API}/config`, { token: session.access_token })).json.error.code, 'invalid_session');
  });
});

describe('sign-in', () => {
  it('answers each account state as the client expects', async () => {
    const cases = [
      ['pending.user', 'pending-pass-1', {}, 200, 'pending'],
      ['rejected.user', 'rejected-pass-1', {}, 200, 'rejected'],
      ['disabled.user', 'disabled-pass-1', {}, 200, 'disabled'],
      ['operator', 'wrong', {}, 401, 'invalid_credentials'],
      ['nobody', 'x', {}, 401, 'invalid_credentials'],
      ['OPERATOR ', 'operator-pass-1', { customer_panel_code: ' HQ ' }, 200, 'approved'],
      ['operator', 'operator-pass-1', { customer_panel_code: 'field' }, 403, 'customer_auth_wrong_branch'],
      ['operator', 'operator-pass-1', { customer_panel_code: 'nowhere' }, 404, 'branch_not_found'],
      ['operator', 'operator-pass-1', { client_platform: { os_family: 'linux', os_version: 'windows_desktop' } }, 400, 'unsupported_client_platform'],
    ];
    for (const [id, secret, extra, status, outcome] of cases) {
      const answer = await login(id, secret, extra);
      assert.equal(answer.status, status, `${id} ${JSON.stringify(extra)}`);
      if (status === 200) {
        assert.equal(answer.json.data.approval.status, outcome, id);
        assert.equal('session' in answer.json.data, outcome === 'approved', `${id} session`);
      } else {
        assert.equal(answer.json.error.code, outcome, id);
      }
    }
  });

  it('locks an identifier out after five wrong passwords', async () => {
    for (let i = 0; i < 5; i++) assert.equal((await login('operator', 'wrong')).status, 401);
    const locked = await login('operator', 'operator-pass-1');
    assert.equal(locked.status, 429);
    assert.equal(locked.json.error.code, 'rate_limited');
    assert.ok(Number(locked.headers['retry-after']) > 0);
  });

  it('lets guests in only while guest access is on', async () => {
    const guest = () => api('POST', `${API}/auth/guest`, { body: { device, client_platform: windows } });
    assert.equal((await api('GET', `${API}/auth/guest-access`)).json.data.allow_guest, true);
    const first = (await guest()).json.data;
    assert.ok(first.session.access_token);
    assert.equal((await guest()).json.data.user.user_id, first.user.user_id, 'same device, same guest');
    await control('POST', '/scenario', { guests_allowed: false });
    assert.equal((await api('GET', `${API}/auth/guest-access`)).json.data.allow_guest, false);
    assert.equal((await guest()).status, 403);
  });

  it('takes a registration request, refuses a second from the device, and admits it once approved', async () => {
    const request = () => api('POST', `${API}/registration-requests`, {
      body: { requested_user: { display_name: 'Rita', contact: 'rita@test.example', secret: 'rita-pass-1' }, device, client_platform: linux },
    });
    const made = await request();
    assert.equal(made.status, 201);
    assert.equal(made.json.data.approval.status, 'pending');
    const again = await request();
    assert.equal(again.status, 409);
    assert.equal(again.json.registration_id, made.json.data.registration_id);
    assert.equal(again.json.approval.reason_code, 'duplicate_device');
    assert.equal((await login('rita@test.example', 'rita-pass-1')).json.data.approval.status, 'pending');
    await control('POST', '/accounts', { login: 'rita@test.example', status: 'approved' });
    assert.ok((await login('rita@test.example', 'rita-pass-1')).json.data.session);
  });

  it('changes a password only when it is new, long enough and confirmed', async () => {
    const { session, principal } = (await login('new.user', 'initial-pass-1')).json.data;
    assert.equal(principal.must_change_password, true);
    const other = (await login('new.user', 'initial-pass-1')).json.data.session;
    const change = (p, c = p) => api('POST', `${API}/auth/password`, {
      token: session.access_token, body: { session_token: session.access_token, new_password: p, new_password_confirmation: c },
    });
    for (const [p, c, code] of [['long-enough-1', 'long-enough-2', 'password_confirmation_mismatch'], ['short', 'short', 'password_too_short'], ['initial-pass-1', 'initial-pass-1', 'password_reused']]) {
      const refused = await change(p, c);
      assert.equal(refused.status, 422);
      assert.equal(refused.json.error.code, code);
    }
    assert.equal((await change('brand-new-pass-1')).status, 200);
    assert.equal((await login('new.user', 'brand-new-pass-1')).json.data.principal.must_change_password, false);
    assert.equal((await api('GET', `${API}/config`, { token: other.access_token })).status, 401, 'other sessions end');
  });
});

describe('channels and admission', () => {
  it('admits a channel the account may listen on and denies one it may not', async () => {
    const { session } = (await login('field.agent', 'field-pass-1', { customer_panel_code: 'field' })).json.data;
    const admit = (channel_id) => api('POST', `${API}/rtc/admission`, {
      token: session.access_token,
      body: { session_token: session.access_token, device, client_platform: linux, requested_scope: { channel_id, operation: 'push_to_talk', media_intent: 'push_to_talk' } },
    });
    const synced = await api('POST', `${API}/channels/sync`, { token: session.access_token, body: { session_token: session.access_token, device, client_platform: linux, requested_scope: { include_offline_policy: true } } });
    assert.deepEqual(synced.json.data.channels.map((c) => c.channel_id), ['ch-field', 'ch-lobby']);
    const granted = (await admit('ch-field')).json.data;
    assert.equal(granted.decision, 'granted');
    assert.equal(granted.signaling_url, panel.settings.signalingUrl);
    const denied = (await admit('ch-dispatch')).json.data;
    assert.deepEqual([denied.decision, denied.denial_code], ['denied', 'channel_denied']);
  });
});

describe('signalling', () => {
  // One socket.io connect over Engine.IO polling (no client library needed): answers the
  // packet the server sends back, "40…" for a connection, "44…" for a refusal.
  async function connectWith(auth) {
    const base = '/rtc/signaling/?EIO=4&transport=polling';
    const open = await api('GET', base);
    const sid = JSON.parse(open.text.slice(1)).sid;
    await api('POST', `${base}&sid=${sid}`, { body: '40' + JSON.stringify(auth), headers: { 'content-type': 'text/plain' } });
    return (await api('GET', `${base}&sid=${sid}`)).text;
  }

  it('connects only with a live admission the panel granted', async () => {
    const { session } = (await login('operator', 'operator-pass-1')).json.data;
    const admission = (await api('POST', `${API}/rtc/admission`, {
      token: session.access_token,
      body: { session_token: session.access_token, device, client_platform: linux, requested_scope: { channel_id: 'presence', operation: 'presence', media_intent: 'presence' } },
    })).json.data;
    assert.equal(admission.decision, 'granted');

    assert.match(await connectWith({ rtc_admission_token: admission.rtc_admission_token }), /^40\{"sid"/);
    assert.match(await connectWith({}), /^44.*missing_rtc_admission/);
    assert.match(await connectWith({ rtc_admission_token: 'zadm_made_up' }), /^44.*invalid_rtc_admission/);
    for (const a of panel.store.admissions.values()) a.expiresAt = Date.now() - 1;
    assert.match(await connectWith({ rtc_admission_token: admission.rtc_admission_token }), /^44.*expired_rtc_admission/);
  });
});

describe('scenarios', () => {
  it('shapes the next matching answer, then answers normally', async () => {
    const shapes = [
      ['object', (b) => b.error.code],
      ['reason_code', (b) => b.error.reason_code],
      ['error_code', (b) => b.error.error_code],
      ['text', (b) => b.error],
      ['top_level', (b) => b.code],
      ['envelope', (b) => b.success === false && b.error.code],
    ];
    for (const [shape, codeOf] of shapes) {
      await control('POST', '/next', { match: { path: `${API}/auth/guest-access` }, status: 503, error: { shape, code: 'service_unavailable' } });
      assert.equal((await api('GET', `${API}/branch`)).status, 200, 'other paths are untouched');
      const shaped = await api('GET', `${API}/auth/guest-access`);
      assert.equal(shaped.status, 503, shape);
      assert.equal(codeOf(shaped.json), 'service_unavailable', shape);
      assert.equal((await api('GET', `${API}/auth/guest-access`)).status, 200, `${shape} used once`);
    }
    await control('POST', '/next', { status: 502, error: { shape: 'plain_text' } });
    const plain = await api('GET', `${API}/branch`);
    assert.equal(plain.status, 502);
    assert.equal(plain.json, undefined);
    assert.equal((await control('POST', '/scenario', { no_such_switch: 1 })).status, 400);
  });

  it('holds a stalled request until reset', async () => {
    await control('POST', '/next', { match: { path: `${API}/branch` }, stall: true });
    const stalled = api('GET', `${API}/branch`).then(() => 'answered', () => 'dropped');
    const raced = await Promise.race([stalled, new Promise((r) => setTimeout(() => r('waiting'), 300))]);
    assert.equal(raced, 'waiting');
    await control('POST', '/reset');
    assert.equal(await stalled, 'dropped');
  });

  it('switches maintenance, updates and the bootstrap variant', async () => {
    const project = `/api/customer/project/${panel.settings.projectId}`;
    await control('POST', '/scenario', { maintenance: { on: true, message: 'Back soon' }, update: { mode: 'forced', version: '1.2.0', build: 9 } });
    const maintenance = (await api('POST', `${project}/linux_desktop/check_maintenance`)).json;
    assert.deepEqual([maintenance.success, maintenance.data.maintenance, maintenance.message], [true, true, 'Back soon']);
    assert.equal((await api('POST', `${project}/windows_desktop/check_version`)).json.data.force_update, true);
    const maker = (await api('GET', '/api/v1/app/update?platform=linux&version=1.0.0&build=4')).json.data;
    assert.deepEqual([maker.maintenance.on, maker.update.needed, maker.update.must], [true, true, true]);
    const current = (await api('GET', '/api/v1/app/update?platform=windows&version=1.2.0&build=9')).json.data;
    assert.equal(current.update.needed, false, 'the running build is the offered one');

    await control('POST', '/scenario', { bootstrap: { state: 'revoked' } });
    const revoked = (await api('GET', '/.well-known/zelmor/customer-bootstrap.json')).json;
    assert.equal(revoked.manifest_status, 'revoked');
    assert.ok(verifyDocument(revoked, panel.keys.root.publicKey));
  });
});

describe('request log', () => {
  it('keeps what was sent but no password or token', async () => {
    const { session } = (await login('operator', 'operator-pass-1')).json.data;
    await api('POST', `${API}/auth/password`, {
      token: session.access_token,
      body: { session_token: session.access_token, new_password: 'Secret-New-1', new_password_confirmation: 'Secret-New-1' },
    });
    await api('POST', `${API}/session/refresh`, { body: { refresh_token: session.refresh_token, client_platform: linux }, headers: { cookie: 'sid=cookie-secret' } });
    const log = (await control('GET', '/requests')).json.data.requests;
    assert.deepEqual(log.map((e) => [e.method, e.path, e.status]), [
      ['POST', `${API}/auth/login`, 200],
      ['POST', `${API}/auth/password`, 200],
      ['POST', `${API}/session/refresh`, 200],
    ]);
    assert.equal(log[1].headers.authorization, 'Bearer ***');
    assert.equal(log[1].body.new_password, '***');
    const text = JSON.stringify(log);
    for (const secret of ['operator-pass-1', 'Secret-New-1', session.access_token, session.refresh_token, 'cookie-secret']) {
      assert.ok(!text.includes(secret), `log holds ${secret.slice(0, 6)}…`);
    }
  });

  it('answers the control API only with its token', async () => {
    const refused = await call(panel.settings.controlUrl, 'GET', '/requests', { headers: { authorization: 'Bearer wrong' } });
    assert.equal(refused.status, 401);
  });
});

describe('reports', () => {
  it('takes reporter records at the configured endpoints, once per idempotency key', async () => {
    const { session } = (await login('operator', 'operator-pass-1')).json.data;
    const token = session.access_token;
    const config = (await api('GET', `${API}/config`, { token })).json.data;
    const endpoints = config.report_endpoints ?? config.config?.report_endpoints;
    assert.equal(endpoints.incident, '/reports/incidents');
    assert.equal(endpoints.audit_event, '/reports/audit-events');

    const incident = { schema_version: 'client_error_report_v1', error_class: 'state' };
    assert.equal((await api('POST', `${API}/reports/incidents`, { token, body: incident })).status, 202);
    assert.equal((await api('POST', `${API}/reports/incidents`, { body: incident })).status, 401);
    assert.equal((await api('POST', `${API}/reports/presence`, { token, body: incident })).status, 422);

    const audit = { schema_version: 'client_audit_action_v1', action_category: 'login' };
    assert.equal((await api('POST', `${API}/reports/audit-events`, { token, body: audit })).status, 422);
    const headers = { 'idempotency-key': 'login:succeeded:1:abc' };
    assert.equal((await api('POST', `${API}/reports/audit-events`, { token, body: audit, headers })).status, 202);
    assert.equal((await api('POST', `${API}/reports/audit-events`, { token, body: audit, headers })).json.data.replay, true);
    const state = (await control('GET', '/state')).json.data;
    assert.equal(state.reports.incident.length, 1);
    assert.equal(state.reports.audit_event.length, 1);
  });

  it('takes problem reports as multipart forms and refuses a second report about one person', async () => {
    const { session } = (await login('operator', 'operator-pass-1')).json.data;
    const b = 'zelmorboundary';
    const form = [
      `--${b}\r\nContent-Disposition: form-data; name="session_token"\r\n\r\n${session.access_token}\r\n`,
      `--${b}\r\nContent-Disposition: form-data; name="kind"\r\n\r\napp\r\n`,
      `--${b}\r\nContent-Disposition: form-data; name="title"\r\n\r\nIt froze\r\n`,
      `--${b}\r\nContent-Disposition: form-data; name="image"; filename="report.jpg"\r\nContent-Type: image/jpeg\r\n\r\nJPEGDATA\r\n`,
      `--${b}--\r\n`,
    ].join('');
    const sent = await api('POST', `${API}/reports`, { body: form, headers: { 'content-type': `multipart/form-data; boundary=${b}` } });
    assert.equal(sent.status, 202);
    const person = { session_token: session.access_token, kind: 'user', reported_user_id: 7, reason: 'spam', body: 'x' };
    assert.equal((await api('POST', `${API}/reports`, { body: person })).status, 202);
    assert.equal((await api('POST', `${API}/reports`, { body: person })).status, 429);
    const reports = (await control('GET', '/state')).json.data.user_reports;
    assert.equal(reports[0].title, 'It froze');
    assert.deepEqual(reports[0].image, { filename: 'report.jpg', content_type: 'image/jpeg', bytes: 8 });
  });
});
