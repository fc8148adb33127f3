// The members map's people: lists by scope from the positions put in by the control, the active
// channel honoured, and the faults a test queues with /next.
import assert from 'node:assert/strict';
import { describe, it } from 'node:test';
import { call as request } from './support/https_call.mjs';
import { useTestPanel } from './support/test_panel.mjs';

const API = '/api/customer/v1';
const linux = { os_family: 'linux', os_version: 'linux_desktop', form_factor: 'desktop' };
const device = { device_fingerprint_hash: 'sha256:' + 'd'.repeat(64), display_name: 'linux_desktop_client' };
const held = useTestPanel('map_positions');
const call = (base, method, p, options = {}) => request(base, method, p, { ...options, ca: held.ca });
const api = (p, body) => call(held.panel.settings.origin, 'POST', `${API}${p}`, { body });
const control = (p, body) => call(held.panel.settings.controlUrl, 'POST', p, { body, headers: { authorization: `Bearer ${held.panel.controlToken}` } });

async function tokenOf(login, secret) {
  const answer = await call(held.panel.settings.origin, 'POST', `${API}/auth/login`, { body: { credentials: { login_identifier: login, secret }, device, client_platform: linux } });
  return answer.json.data.session.access_token;
}

const logins = (list) => list.map((p) => p.name).sort();

describe('map positions', () => {
  it('answers the lists the account may see', async () => {
    await control('/positions', { login: 'crew.two', lat: 52.1, lng: 5.1, online: true, ptt: true, place: 'Utrecht' });
    await control('/positions', { login: 'field.agent', lat: 51.9, lng: 4.4, sos: true, ago: '3 min ago', status_visible: false });
    await control('/positions', { login: 'chief', lat: 52.3, lng: 4.9, in_call: true, call_kind: 'group' });
    const token = await tokenOf('crew.one', 'crew-pass-1');

    const noChannel = (await api('/map/positions', { session_token: token })).json.data;
    assert.deepEqual(noChannel.scopes, { channel: false, team: true, branch: true });
    assert.deepEqual(logins(noChannel.team), ['Cat Crew']);
    assert.deepEqual(logins(noChannel.branch), ['Cat Crew', 'Cora Chief']);
    const cat = noChannel.team[0];
    assert.equal(cat.ptt, true);
    assert.equal(cat.status_visible, true);
    assert.equal(cat.place, 'Utrecht');

    const onChannel = (await api('/map/positions', { session_token: token, active_channel_id: 'ch-field' })).json.data;
    assert.equal(onChannel.scopes.channel, true);
    assert.deepEqual(logins(onChannel.channel), ['Cat Crew', 'Cora Chief', 'Felix Field']);
    const felix = onChannel.channel.find((p) => p.name === 'Felix Field');
    assert.equal(felix.status_visible, false);
    assert.equal(felix.ago, '3 min ago');

    assert.equal((await api('/map/positions', { session_token: token, active_channel_id: 'ch-nowhere' })).json.data.scopes.channel, false);
    assert.equal((await api('/map/positions', {})).status, 401);
    assert.equal((await control('/positions', { login: 'crew.two', lat: 'north', lng: 1 })).status, 400);
  });

  it('lets a test queue the failures of a refresh', async () => {
    const token = await tokenOf('crew.one', 'crew-pass-1');
    await control('/next', { match: { method: 'POST', path: `${API}/map/positions` }, status: 403, error: { code: 'customer_map_menu_off' } });
    const refused = await api('/map/positions', { session_token: token });
    assert.equal(refused.status, 403);
    assert.match(refused.json.error.code, /menu_off/);
    assert.equal((await api('/map/positions', { session_token: token })).status, 200);
  });
});
