// The demo's own seed: its accounts sign in, and its call bot answers a call by itself.
import assert from 'node:assert/strict';
import { setTimeout as sleep } from 'node:timers/promises';
import { describe, it } from 'node:test';
import { call as request } from './support/https_call.mjs';
import { useTestPanel } from './support/test_panel.mjs';

const API = '/api/customer/v1';
const linux = { os_family: 'linux', os_version: 'linux_desktop', form_factor: 'desktop' };
const device = { device_fingerprint_hash: 'sha256:' + 'b'.repeat(64), display_name: 'linux_desktop_client' };

const held = useTestPanel('demo-seed', { seed: 'demo' });
const api = (p, body) => request(held.panel.settings.origin, 'POST', `${API}${p}`, { body, ca: held.ca });
async function signIn(login, secret) {
  const res = await api('/auth/login', { credentials: { login_identifier: login, secret }, device, client_platform: linux });
  assert.equal(res.status, 200, `${login} signs in`);
  return res.json.data.session.access_token;
}
const userIdOf = (login) => held.panel.store.accounts.find((a) => a.login === login).userId;

describe('demo seed', () => {
  it('has a call bot that answers after its pause and no one else answers by themselves', async () => {
    const alice = await signIn('alice', 'alice-demo-1');
    const placed = (await api('/calls/start', { session_token: alice, callee_user_id: userIdOf('erin') })).json.data;
    assert.equal(placed.status, 'ringing');
    const stateOf = async (id) => (await api(`/calls/${id}/state`, { session_token: alice })).json.data.status;
    let status = placed.status;
    for (let i = 0; i < 40 && status === 'ringing'; i++) {
      await sleep(100);
      status = await stateOf(placed.call_id);
    }
    assert.equal(status, 'answered');
    await api(`/calls/${placed.call_id}/end`, { session_token: alice });

    // A plain account keeps ringing: only the seeded bot answers on its own.
    const toBob = (await api('/calls/start', { session_token: alice, callee_user_id: userIdOf('bob') })).json.data;
    await sleep(2000);
    assert.equal(await stateOf(toBob.call_id), 'ringing');
  });
});
