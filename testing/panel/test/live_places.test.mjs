// Place messages and live shares: the share counts down on the panel's clock and ends by itself,
// a posted position moves it only while it runs, stop and the control call end it.
import assert from 'node:assert/strict';
import { describe, it } from 'node:test';
import { call as request } from './support/https_call.mjs';
import { useTestPanel } from './support/test_panel.mjs';

const API = '/api/customer/v1';
const linux = { os_family: 'linux', os_version: 'linux_desktop', form_factor: 'desktop' };
const device = { device_fingerprint_hash: 'sha256:' + 'c'.repeat(64), display_name: 'linux_desktop_client' };
const held = useTestPanel('live_places');
const call = (base, method, p, options = {}) => request(base, method, p, { ...options, ca: held.ca });
const api = (p, body) => call(held.panel.settings.origin, 'POST', `${API}${p}`, { body });
const control = (p, body) => call(held.panel.settings.controlUrl, 'POST', p, { body, headers: { authorization: `Bearer ${held.panel.controlToken}` } });

async function tokenOf(login, secret) {
  const answer = await call(held.panel.settings.origin, 'POST', `${API}/auth/login`, { body: { credentials: { login_identifier: login, secret }, device, client_platform: linux } });
  return answer.json.data.session.access_token;
}

async function liveOf(token, id) {
  const history = await api('/chat/history', { session_token: token, scope: 'branch' });
  return history.json.data.messages.find((m) => m.id === id)?.live_location;
}

describe('live places', () => {
  it('counts a share down on the panel clock until it ends by itself', async () => {
    const token = await tokenOf('operator', 'operator-pass-1');
    const sent = await api('/chat/send', { session_token: token, scope: 'branch', kind: 'live_location', body: 'ZELMOR-LOCATION 52.50000 13.40000', latitude: 52.5, longitude: 13.4, for_seconds: 900 });
    assert.equal(sent.status, 201);
    const id = sent.json.data.id;
    assert.deepEqual(await liveOf(token, id), { sharing: true, seconds_left: 900, latitude: 52.5, longitude: 13.4, moved_at: (await liveOf(token, id)).moved_at, stopped: false });

    await control('/clock', { advance_seconds: 300 });
    assert.equal((await liveOf(token, id)).seconds_left, 600);
    const moved = await api('/chat/live-location/moved', { session_token: token, message_id: id, latitude: 52.6, longitude: 13.5, accuracy_m: 0 });
    assert.deepEqual(moved.json.data, { sharing: true });
    assert.equal((await liveOf(token, id)).latitude, 52.6);

    await control('/clock', { advance_seconds: 600 });
    const ended = await liveOf(token, id);
    assert.equal(ended.sharing, false);
    assert.equal(ended.seconds_left, 0);
    assert.equal(ended.stopped, false);
    const late = await api('/chat/live-location/moved', { session_token: token, message_id: id, latitude: 1, longitude: 1, accuracy_m: 0 });
    assert.deepEqual(late.json.data, { sharing: false });
    assert.equal((await liveOf(token, id)).latitude, 52.6, 'a position after the end is not taken');

    const plain = await api('/chat/send', { session_token: token, scope: 'branch', kind: 'location', body: 'ZELMOR-LOCATION 1.00000 2.00000', latitude: 1, longitude: 2 });
    assert.equal(await liveOf(token, plain.json.data.id), undefined);
  });

  it('ends a share by its sender, by the control call, and never for somebody else', async () => {
    const token = await tokenOf('operator', 'operator-pass-1');
    const other = await tokenOf('field.agent', 'field-pass-1');
    const send = async () => (await api('/chat/send', { session_token: token, scope: 'branch', kind: 'live_location', body: 'ZELMOR-LOCATION 1.00000 2.00000', latitude: 1, longitude: 2, for_seconds: 3600 })).json.data.id;
    const first = await send();
    assert.equal((await api('/chat/live-location/stop', { session_token: other, message_id: first })).status, 403);
    assert.equal((await api('/chat/live-location/moved', { session_token: other, message_id: first, latitude: 0, longitude: 0, accuracy_m: 0 })).status, 403);
    assert.equal((await api('/chat/live-location/stop', { session_token: token, message_id: first })).status, 200);
    assert.deepEqual([(await liveOf(token, first)).sharing, (await liveOf(token, first)).stopped], [false, true]);

    const second = await send();
    const ended = await control('/chat/live-location/end', { message_id: second });
    assert.equal(ended.json.data.sharing, false);
    assert.equal(ended.json.data.stopped, false);
    assert.equal((await control('/chat/live-location/end', { message_id: 999999 })).status, 404);
  });
});
