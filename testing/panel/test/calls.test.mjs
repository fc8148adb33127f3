// Calls as the client meets them: placing, ringing, answering and ending over HTTP, the call room's
// admission for members only, history pages and the launcher's error codes.
import assert from 'node:assert/strict';
import { describe, it } from 'node:test';
import { call as request } from './support/https_call.mjs';
import { useTestPanel } from './support/test_panel.mjs';

const API = '/api/customer/v1';
const linux = { os_family: 'linux', os_version: 'linux_desktop', form_factor: 'desktop' };
const device = { device_fingerprint_hash: 'sha256:' + 'a'.repeat(64), display_name: 'linux_desktop_client' };

const call = (base, method, urlPath, options = {}) => request(base, method, urlPath, { ...options, ca: held.ca });

const api = (p, body) => call(held.panel.settings.origin, 'POST', `${API}${p}`, { body });
const control = (method, p, body) => call(held.panel.settings.controlUrl, method, p, { body, headers: { authorization: `Bearer ${held.panel.controlToken}` } });
async function signIn(login, secret) {
  const res = await api('/auth/login', { credentials: { login_identifier: login, secret }, device, client_platform: linux });
  return res.json.data.session.access_token;
}
const userIdOf = (login) => held.panel.store.accounts.find((a) => a.login === login).userId;

const held = useTestPanel('calls');

describe('calls', () => {
  it('rings, is answered, keeps each side link for the other and ends', async () => {
    const op = await signIn('operator', 'operator-pass-1');
    const crew = await signIn('crew.one', 'crew-pass-1');
    const started = await api('/calls/start', { session_token: op, callee_user_id: userIdOf('crew.one') });
    assert.equal(started.status, 200);
    const placed = started.json.data;
    assert.equal(placed.status, 'ringing');
    assert.equal(placed.outgoing, true);
    assert.ok(placed.rtc_room);

    const ringing = (await api('/calls/incoming', { session_token: crew })).json.data.call;
    assert.equal(ringing.call_id, placed.call_id);
    assert.equal(ringing.outgoing, false);
    assert.equal(ringing.peer_name, 'Olive Operator');

    // The room opens to the call's members only.
    const admit = (token) => api('/rtc/admission', { session_token: token, device, client_platform: linux, requested_scope: { channel_id: placed.rtc_room, operation: 'push_to_talk', media_intent: 'push_to_talk' } });
    assert.equal((await admit(crew)).json.data.decision, 'granted');
    const chief = await signIn('chief', 'chief-pass-1');
    assert.equal((await admit(chief)).json.data.decision, 'denied');

    const answered = (await api(`/calls/${placed.call_id}/answer`, { session_token: crew })).json.data;
    assert.equal(answered.status, 'answered');
    await api(`/calls/${placed.call_id}/state`, { session_token: crew, link: { quality: 'weak', protocol: 'udp' } });
    const seen = (await api(`/calls/${placed.call_id}/state`, { session_token: op })).json.data;
    assert.equal(seen.peer_link, 'weak');
    assert.equal(seen.on_call_count, 2);

    const ended = (await api(`/calls/${placed.call_id}/end`, { session_token: op })).json.data;
    assert.equal(ended.status, 'ended');
    assert.equal((await admit(crew)).json.data.decision, 'denied');
    const page = (await api('/calls/history', { session_token: crew })).json.data;
    assert.equal(page.calls[0].outcome, 'completed');
    assert.equal(page.calls[0].outgoing, false);
  });

  it('answers the launcher codes', async () => {
    const op = await signIn('operator', 'operator-pass-1');
    const crew = await signIn('crew.one', 'crew-pass-1');
    const code = async (p, body) => (await api(p, { session_token: op, ...body })).json.error?.code;
    assert.equal(await code('/calls/start', { callee_user_id: 'x' }), 'customer_call_bad_callee');
    assert.equal(await code('/calls/start', { callee_user_id: userIdOf('operator') }), 'customer_call_bad_callee');
    assert.equal(await code('/calls/start', { callee_user_id: userIdOf('disabled.user') }), 'customer_call_callee_unavailable');
    assert.equal(await code('/calls/group/start', { callee_user_ids: [userIdOf('crew.one')] }), 'customer_group_call_needs_two');
    await control('POST', '/calls/people', { login: 'crew.two', unavailable: true });
    await control('POST', '/calls/people', { login: 'chief', unavailable: true });
    assert.equal(await code('/calls/group/start', { callee_user_ids: [userIdOf('crew.two'), userIdOf('chief')] }), 'customer_group_call_no_reachable');
    assert.equal((await api('/calls/start', { session_token: crew, callee_user_id: userIdOf('field.agent') })).status, 200);
    assert.equal(await code('/calls/start', { callee_user_id: userIdOf('crew.one') }), 'customer_call_already_active');
    assert.equal((await api('/calls/..%2Fx/end', { session_token: op })).status, 404);
  });

  it('lets a control caller ring, and a member decline from outside', async () => {
    const crew = await signIn('crew.one', 'crew-pass-1');
    const rung = (await control('POST', '/calls/ring', { from: 'chief', to: 'crew.one' })).json.data;
    assert.equal(rung.status, 'ringing');
    assert.equal((await api('/calls/incoming', { session_token: crew })).json.data.call.call_id, rung.call_id);
    const declined = (await control('POST', `/calls/${rung.call_id}/peer`, { login: 'crew.one', action: 'decline', reason: 'I am in a channel.' })).json.data;
    assert.equal(declined.status, 'declined');
    assert.equal(declined.decline_reason, 'I am in a channel.');
    const listed = (await control('GET', '/calls')).json.data.calls;
    assert.equal(listed.length, 1);
  });

  it('rings a group for each member until they answer, and follows the join and leave controls', async () => {
    const crew = await signIn('crew.one', 'crew-pass-1');
    const rung = (await control('POST', '/calls/ring', { from: 'chief', to: ['crew.one', 'operator'] })).json.data;
    assert.equal(rung.is_group, true);
    const ringing = (await api('/calls/incoming', { session_token: crew })).json.data.call;
    assert.equal(ringing.call_id, rung.call_id);
    assert.equal(ringing.status, 'ringing');
    assert.equal(ringing.is_group, true);
    const answered = (await api(`/calls/${rung.call_id}/answer`, { session_token: crew })).json.data;
    assert.equal(answered.status, 'answered');
    const states = () => api(`/calls/${rung.call_id}/state`, { session_token: crew }).then((r) => r.json.data.participants.map((p) => p.state));
    assert.deepEqual(await states(), ['joined', 'joined', 'ringing']);
    await control('POST', `/calls/${rung.call_id}/peer`, { login: 'operator', action: 'join' });
    assert.deepEqual(await states(), ['joined', 'joined', 'joined']);
    await control('POST', `/calls/${rung.call_id}/peer`, { login: 'operator', action: 'leave' });
    assert.deepEqual(await states(), ['joined', 'joined', 'left']);
    await control('POST', `/calls/${rung.call_id}/peer`, { login: 'chief', action: 'end' });
  });
});
