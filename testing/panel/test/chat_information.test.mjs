// The information page's reads: the facts count by the page's tab kinds, and the shared messages
// of one kind (links found in the words).
import assert from 'node:assert/strict';
import { describe, it } from 'node:test';
import { call as request } from './support/https_call.mjs';
import { useTestPanel } from './support/test_panel.mjs';

const API = '/api/customer/v1';
const linux = { os_family: 'linux', os_version: 'linux_desktop', form_factor: 'desktop' };
const device = { device_fingerprint_hash: 'sha256:' + 'c'.repeat(64), display_name: 'linux_desktop_client' };

const call = (base, method, urlPath, options = {}) => request(base, method, urlPath, { ...options, ca: held.ca });
const api = (method, p, body) => call(held.panel.settings.origin, method, p, { body });
const control = (method, p, body) => call(held.panel.settings.controlUrl, method, p, { body, headers: { authorization: `Bearer ${held.panel.controlToken}` } });
async function tokenOf(login, secret) {
  const answer = await api('POST', `${API}/auth/login`, { credentials: { login_identifier: login, secret }, device, client_platform: linux });
  return answer.json.data.session.access_token;
}

const held = useTestPanel('chat_information');

describe('chat information', () => {
  it('counts and lists a group by the tab kinds', async () => {
    const token = await tokenOf('operator', 'operator-pass-1');
    const say = (fields) => control('POST', '/chat/messages', { login: 'operator', scope: 'group', group_id: 61, ...fields });
    await say({ body: 'See https://example.org/plan' });
    await say({ body: 'www.example.org too' });
    await say({ body: 'no address here' });
    await say({ body: '', kind: 'image', has_image: true, media: { id: 900, kind: 'image', width: 10, height: 10 } });
    await say({ body: '', kind: 'voice', attachment: { kind: 'voice', mime: 'audio/mp4', bytes: 10, duration_ms: 1000 } });
    const about = await api('POST', `${API}/chat/about`, { session_token: token, scope: 'group', group_id: 61 });
    assert.deepEqual(about.json.data.counts, { pictures: 1, videos: 0, files: 0, links: 2, voice: 1 });
    const links = await api('POST', `${API}/chat/shared-media`, { session_token: token, scope: 'group', group_id: 61, kind: 'links' });
    assert.deepEqual(links.json.data.messages.map((m) => m.body), ['See https://example.org/plan', 'www.example.org too']);
    const pictures = await api('POST', `${API}/chat/shared-media`, { session_token: token, scope: 'group', group_id: 61, kind: 'pictures' });
    assert.equal(pictures.json.data.messages.length, 1);
    // The plain media words still answer as before.
    const images = await api('POST', `${API}/chat/shared-media`, { session_token: token, scope: 'group', group_id: 61, kind: 'image' });
    assert.equal(images.json.data.messages.length, 1);
  });
});
