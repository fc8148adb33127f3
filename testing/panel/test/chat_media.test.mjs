// Message pictures as the client meets them: only a Bearer header opens them, protected pictures
// are refused as the real server refuses them, and messages carry previews and refusal words.
import assert from 'node:assert/strict';
import { describe, it } from 'node:test';
import { call as request } from './support/https_call.mjs';
import { useTestPanel } from './support/test_panel.mjs';

const API = '/api/customer/v1';
const linux = { os_family: 'linux', os_version: 'linux_desktop', form_factor: 'desktop' };
const device = { device_fingerprint_hash: 'sha256:' + 'c'.repeat(64), display_name: 'linux_desktop_client' };

const call = (base, method, urlPath, options = {}) => request(base, method, urlPath, { ...options, ca: held.ca });
const api = (method, p, options = {}) => call(held.panel.settings.origin, method, p, options);
const control = (method, p, body) => call(held.panel.settings.controlUrl, method, p, { body, headers: { authorization: `Bearer ${held.panel.controlToken}` } });
async function tokenOf(login, secret) {
  const answer = await api('POST', `${API}/auth/login`, { body: { credentials: { login_identifier: login, secret }, device, client_platform: linux } });
  return answer.json.data.session.access_token;
}
const bearer = (token) => ({ headers: { authorization: `Bearer ${token}` } });

const held = useTestPanel('chat-media');

describe('chat media', () => {
  it('answers only the Bearer header', async () => {
    const token = await tokenOf('operator', 'operator-pass-1');
    const thumb = await api('GET', `${API}/chat/media/501?size=thumb`, bearer(token));
    assert.equal(thumb.status, 200);
    assert.equal(thumb.raw.subarray(1, 4).toString(), 'PNG');
    assert.equal((await api('GET', `${API}/chat/media/501?size=thumb&session_token=${encodeURIComponent(token)}`)).status, 401);
    assert.equal((await api('GET', `${API}/chat/media/501?size=thumb`, bearer('not-a-token'))).status, 401);
    const original = await api('GET', `${API}/chat/media/501`, bearer(token));
    assert.ok(original.raw.length > thumb.raw.length, 'the original is larger than its thumb');
  });

  it('refuses protected pictures with their reason codes', async () => {
    const token = await tokenOf('operator', 'operator-pass-1');
    const other = await tokenOf('field.agent', 'field-pass-1');
    const once = await control('POST', '/chat/media', { id: 9001, protection: 'view_once', colour: [200, 0, 0] });
    assert.equal(once.json.data.media.protection, 'view_once');
    assert.match(once.json.data.media.preview, /^data:image\/png;base64,[A-Za-z0-9+/=]+$/);
    assert.equal((await api('GET', `${API}/chat/media/9001?size=thumb`, bearer(token))).status, 200);
    const second = await api('GET', `${API}/chat/media/9001?size=thumb`, bearer(token));
    assert.equal(second.status, 403);
    assert.equal(second.json.error.code, 'customer_chat_media_already_opened');
    assert.equal((await api('GET', `${API}/chat/media/9001?size=thumb`, bearer(other))).status, 200, 'once per account');

    await control('POST', '/chat/media', { id: 9002, protection: 'expires_on_open' });
    assert.equal((await api('GET', `${API}/chat/media/9002`, bearer(token))).status, 200);
    assert.equal((await api('GET', `${API}/chat/media/9002`, bearer(token))).json.error.code, 'customer_chat_media_expired');
    const cases = [
      [{ id: 9003, expired: true }, 410, 'customer_chat_media_expired'],
      [{ id: 9004, gone: true }, 404, 'customer_chat_media_gone'],
      [{ id: 9005, mobile_only: true }, 403, 'customer_chat_media_not_on_web'],
    ];
    for (const [facts, status, code] of cases) {
      await control('POST', '/chat/media', facts);
      const answer = await api('GET', `${API}/chat/media/${facts.id}`, bearer(token));
      assert.equal(answer.status, status, code);
      assert.equal(answer.json.error.code, code);
    }
    assert.equal((await api('GET', `${API}/chat/media/424242`, bearer(token))).json.error.code, 'customer_chat_media_gone');
  });

  it('passes a refusal word and bad bodies on as they are', async () => {
    const token = await tokenOf('operator', 'operator-pass-1');
    const refused = await control('POST', '/chat/media', { id: 9010, refused: 'customer_chat_media_expired' });
    const added = await control('POST', '/chat/messages', { login: 'operator', scope: 'branch', kind: 'image', has_image: true, body: '', media: refused.json.data.media });
    const history = await api('POST', `${API}/chat/history`, { body: { session_token: token, scope: 'branch' } });
    const message = history.json.data.messages.find((m) => m.id === added.json.data.id);
    assert.equal(message.media.refused, 'customer_chat_media_expired');
    await control('POST', '/chat/media', { id: 9011, body: 'empty' });
    const empty = await api('GET', `${API}/chat/media/9011`, bearer(token));
    assert.equal(empty.status, 200);
    assert.equal(empty.raw.length, 0);
    await control('POST', '/chat/media', { id: 9012, body: 'truncated' });
    assert.equal((await api('GET', `${API}/chat/media/9012`, bearer(token))).raw[0], 0xff);
  });
});
