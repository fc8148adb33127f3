// The chat area as the client meets it: seeded conversations, the two answer families, a closed
// chat menu, added messages with their live event, and avatars with the token in the query.
import assert from 'node:assert/strict';
import { describe, it } from 'node:test';
import { call as request } from './support/https_call.mjs';
import { useTestPanel } from './support/test_panel.mjs';

const API = '/api/customer/v1';
const linux = { os_family: 'linux', os_version: 'linux_desktop', form_factor: 'desktop' };
const device = { device_fingerprint_hash: 'sha256:' + 'b'.repeat(64), display_name: 'linux_desktop_client' };

const call = (base, method, urlPath, options = {}) => request(base, method, urlPath, { ...options, ca: held.ca });

const api = (method, p, body) => call(held.panel.settings.origin, method, p, { body });
const control = (method, p, body) => call(held.panel.settings.controlUrl, method, p, { body, headers: { authorization: `Bearer ${held.panel.controlToken}` } });
async function tokenOf(login, secret) {
  const answer = await api('POST', `${API}/auth/login`, { credentials: { login_identifier: login, secret }, device, client_platform: linux });
  return answer.json.data.session.access_token;
}

const held = useTestPanel('chat');

describe('chat', () => {
  it('reads seeded conversations in their two answer families', async () => {
    const token = await tokenOf('operator', 'operator-pass-1');
    const history = await api('POST', `${API}/chat/history`, { session_token: token, scope: 'branch' });
    assert.equal(history.status, 200);
    assert.equal(history.json.ok, true);
    const kinds = new Set(history.json.data.messages.map((m) => m.kind ?? 'text'));
    for (const kind of ['text', 'image', 'video', 'file', 'voice', 'location', 'live_location', 'contact', 'sos']) assert.ok(kinds.has(kind), kind);
    const about = await api('POST', `${API}/chat/about`, { session_token: token, scope: 'branch' });
    assert.equal(about.status, 200);
    assert.equal(about.json.ok, undefined);
    const rows = await api('POST', `${API}/chat/conversations`, { session_token: token });
    assert.ok(rows.json.data.conversations.length >= 1);
    assert.equal((await api('POST', `${API}/chat/history`, { scope: 'branch' })).status, 401);
    assert.equal((await api('POST', `${API}/chat/history`, { session_token: token, scope: 'nowhere' })).status, 400);
  });

  it('closes the menu, adds messages with their live event and serves avatars', async () => {
    const token = await tokenOf('operator', 'operator-pass-1');
    await control('POST', '/chat/menu', { login: 'operator' });
    const closed = await api('POST', `${API}/chat/history`, { session_token: token, scope: 'branch' });
    assert.equal(closed.status, 403);
    assert.match(closed.json.error.code, /.+menu_off.+/);
    await control('POST', '/chat/menu', { login: 'operator', off: false });

    const operatorId = (await control('GET', '/state')).json.data.accounts.find((a) => a.login === 'operator').user_id;
    const added = await control('POST', '/chat/messages', { login: 'field.agent', scope: 'private', to: 'operator', body: 'hi' });
    assert.equal(added.status, 200);
    assert.equal(held.panel.live.last.get(operatorId).name, 'live:message');
    assert.equal(held.panel.live.last.get(operatorId).envelope.data.message_id, added.json.data.id);
    const raw = await control('POST', '/chat/messages', { login: 'field.agent', scope: 'branch', raw: { id: 'text' } });
    assert.deepEqual(raw.json.data.message, { id: 'text' });

    const png = await api('GET', `${API}/profile/avatar/${operatorId}?token=${encodeURIComponent(token)}&v=0`);
    assert.equal(png.status, 200);
    assert.equal(png.raw.subarray(1, 4).toString(), 'PNG');
    assert.equal((await api('GET', `${API}/profile/avatar/${operatorId}?v=0`)).status, 401);
    await control('POST', '/chat/avatars', { login: 'operator', kind: 'svg' });
    const svg = await api('GET', `${API}/profile/avatar/${operatorId}?token=${encodeURIComponent(token)}`);
    assert.match(svg.raw.toString(), /<svg/);
    await control('POST', '/chat/avatars', { login: 'operator', kind: 'huge_png' });
    assert.ok((await api('GET', `${API}/profile/avatar/${operatorId}?token=${encodeURIComponent(token)}`)).raw.length >= 10 * 1024 * 1024);
  });

  it('answers the standing reads with the token in the query and changes them by control', async () => {
    const token = await tokenOf('operator', 'operator-pass-1');
    const q = `?session_token=${encodeURIComponent(token)}`;
    assert.equal((await api('GET', `${API}/chat/groups`)).status, 401);
    const groups = await api('GET', `${API}/chat/groups${q}`);
    assert.equal(groups.json.ok, true);
    assert.ok(groups.json.data.groups.length >= 1);
    const prepared = await api('GET', `${API}/chat/prepared-messages${q}`);
    assert.equal(prepared.json.data.revision, 1);
    assert.ok(Array.isArray(prepared.json.data.by_group['1']));

    await control('POST', '/chat/groups', { login: 'operator', groups: [{ id: '7', name: 'Text id' }], team: null, branch: null });
    assert.deepEqual((await api('GET', `${API}/chat/groups${q}`)).json.data.groups, [{ id: '7', name: 'Text id' }]);
    await control('POST', '/chat/prepared-messages', { login: 'operator', revision: 5, messages: [{ text: 'Hold' }] });
    assert.equal((await api('GET', `${API}/chat/prepared-messages${q}`)).json.data.revision, 5);
    const logged = (await control('GET', '/requests')).json.data.requests.filter((r) => r.path === `${API}/chat/groups` && r.query.session_token);
    assert.ok(logged.length >= 2 && logged.every((r) => r.query.session_token === '***'), 'the token is masked in the log');

    const ids = (await control('GET', '/state')).json.data.accounts;
    const agent = ids.find((a) => a.login === 'field.agent').user_id;
    await control('POST', '/chat/blocked', { login: 'operator', user_ids: [agent] });
    const blocked = await api('POST', `${API}/chat/blocked`, { session_token: token });
    assert.deepEqual(blocked.json.data.users.map((u) => u.user_id), [agent]);

    const restriction = { id: 3, level: 'orange', restricts: ['talk'], ends_at: new Date(Date.now() + 3600e3).toISOString() };
    await control('POST', '/accounts/restriction', { login: 'operator', restriction });
    const sync = await api('POST', `${API}/channels/sync`, { session_token: token, device, client_platform: linux });
    assert.deepEqual(sync.json.data.restriction, restriction);
    await control('POST', '/accounts/restriction', { login: 'operator', restriction: null });
    const cleared = await api('POST', `${API}/channels/sync`, { session_token: token, device, client_platform: linux });
    assert.equal(cleared.json.data.restriction, undefined);
  });
  it('hands back client keys, shows another member\'s message at the next read, and fails chat calls on request', async () => {
    const token = await tokenOf('operator', 'operator-pass-1');
    const channel = (await control('GET', '/state')).json.data.channels?.[0]?.channel_id ?? 'c1';
    const where = { session_token: token, scope: 'channel', channel_id: channel };
    const sent = await api('POST', `${API}/chat/send`, { ...where, body: 'mine', client_key: 'k-1' });
    assert.equal(sent.status, 201);
    assert.equal(sent.json.data.message.client_key, 'k-1');
    await control('POST', '/chat/messages', { login: 'field.agent', scope: 'channel', channel_id: channel, body: 'theirs', client_key: 'k-2' });
    const read = (await api('POST', `${API}/chat/history`, where)).json.data.messages;
    const [mine, theirs] = read.slice(-2);
    assert.deepEqual([mine.body, mine.client_key, mine.mine], ['mine', 'k-1', true]);
    assert.deepEqual([theirs.body, theirs.client_key, theirs.mine], ['theirs', 'k-2', false]);
    assert.equal(read.filter((m) => m.client_key === undefined).length, read.length - 2);
    const operatorId = (await control('GET', '/state')).json.data.accounts.find((a) => a.login === 'operator').user_id;
    await control('POST', '/chat/unread', { login: 'operator', unread: { channel: 3 } });
    assert.deepEqual((await control('GET', '/chat/state')).json.data.unread[operatorId], { unread: { channel: 3 } });
    await api('POST', `${API}/chat/history`, { ...where, peek: true });
    assert.ok((await control('GET', '/chat/state')).json.data.unread[operatorId], 'a peek leaves it');
    await api('POST', `${API}/chat/history`, where);
    assert.equal((await control('GET', '/chat/state')).json.data.unread[operatorId], undefined, 'a read clears it');

    await control('POST', '/next', { match: { path: `${API}/chat/send` }, status: 429, error: { retry_after: 7 } });
    const tooFast = await api('POST', `${API}/chat/send`, { ...where, body: 'again' });
    assert.deepEqual([tooFast.status, tooFast.json.error.retry_after, tooFast.headers['retry-after']], [429, 7, '7']);
    await control('POST', '/next', { match: { path: `${API}/chat/send` }, status: 413, error: { limit_mb: 1, sent_mb: 3 } });
    const tooBig = await api('POST', `${API}/chat/send`, { ...where, body: 'x' });
    assert.deepEqual([tooBig.status, tooBig.json.error.code, tooBig.json.error.limit_mb], [413, 'request_failed', 1]);
    await control('POST', '/next', { match: { path: `${API}/chat/history` }, status: 500 });
    assert.equal((await api('POST', `${API}/chat/history`, where)).status, 500);
    const after = await api('POST', `${API}/chat/history`, where);
    assert.equal(after.json.data.messages.length, read.length, 'one fault, then the conversation as it was');
    assert.equal((await api('POST', `${API}/chat/send`, { ...where, body: 'again' })).status, 201);
  });
});
