// A member's pictures: listed with the session token in the body, served with it in the query.
import assert from 'node:assert/strict';
import { describe, it } from 'node:test';
import { call as request } from './support/https_call.mjs';
import { useTestPanel } from './support/test_panel.mjs';

const API = '/api/customer/v1';
const linux = { os_family: 'linux', os_version: 'linux_desktop', form_factor: 'desktop' };
const device = { device_fingerprint_hash: 'sha256:' + 'c'.repeat(64), display_name: 'linux_desktop_client' };

const held = useTestPanel('gallery');
const call = (base, method, urlPath, options = {}) => request(base, method, urlPath, { ...options, ca: held.ca });
const api = (method, p, body) => call(held.panel.settings.origin, method, p, { body });
const control = (method, p, body) => call(held.panel.settings.controlUrl, method, p, { body, headers: { authorization: `Bearer ${held.panel.controlToken}` } });

describe('gallery', () => {
  it('lists and serves a person\'s pictures to a signed-in member only', async () => {
    const login = await api('POST', `${API}/auth/login`, { credentials: { login_identifier: 'operator', secret: 'operator-pass-1' }, device, client_platform: linux });
    const token = login.json.data.session.access_token;
    const set = await control('POST', '/profile/gallery', { login: 'field.agent', count: 3 });
    assert.equal(set.status, 200);
    const id = set.json.data.user_id;
    const listed = await api('POST', `${API}/profile/gallery/${id}`, { session_token: token });
    assert.equal(listed.status, 200);
    assert.equal(listed.json.data.pictures.length, 3);
    const first = listed.json.data.pictures[0].id;
    const png = await api('GET', `${API}/profile/gallery/${id}/${first}?token=${encodeURIComponent(token)}`);
    assert.equal(png.status, 200);
    assert.equal(png.raw.subarray(1, 4).toString(), 'PNG');
    assert.equal((await api('GET', `${API}/profile/gallery/${id}/${first}`)).status, 401);
    assert.equal((await api('GET', `${API}/profile/gallery/${id}/1?token=${encodeURIComponent(token)}`)).status, 404);
    assert.equal((await api('POST', `${API}/profile/gallery/${id}`, {})).status, 401);
    await control('POST', '/profile/gallery', { login: 'field.agent', count: 0 });
    assert.deepEqual((await api('POST', `${API}/profile/gallery/${id}`, { session_token: token })).json.data.pictures, []);
  });
});
