// The signalling server as a client meets it: admission at connect, rooms with real SFU
// transports, floor, SOS beyond the room, live events, acknowledgement faults, and the bots
// (talking into the room, listening to it).
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import http from 'node:http';
import https from 'node:https';
import os from 'node:os';
import path from 'node:path';
import { after, afterEach, before, beforeEach, describe, it } from 'node:test';
import { setTimeout as sleep } from 'node:timers/promises';
import { fileURLToPath } from 'node:url';
import { defaultWorkerBin } from '../sfu/media.mjs';
import { startPanel } from '../src/panel.mjs';
import { connect } from '../test-support/sio_client.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const API = '/api/customer/v1';
const platform = { os_family: 'linux', os_version: 'linux_desktop', form_factor: 'desktop' };
const device = { device_fingerprint_hash: 'sha256:' + 'b'.repeat(64), display_name: 'linux_desktop_client' };
const hasWorker = fs.existsSync(process.env.MEDIASOUP_WORKER_BIN ?? defaultWorkerBin());
const hasGst = (() => {
  try {
    execFileSync('gst-launch-1.0', ['--version'], { stdio: 'ignore' });
    return true;
  } catch {
    return false;
  }
})();
const needsSfu = hasWorker ? {} : { skip: 'the mediasoup worker is not built (testing/panel/setup.sh)' };
const needsBots = hasWorker && hasGst ? {} : { skip: 'needs the mediasoup worker and gst-launch-1.0' };

let panel;
let stateDir;
let ca;
const clients = [];

function call(base, method, urlPath, { body, token } = {}) {
  const url = new URL(urlPath, base);
  const headers = { 'content-type': 'application/json' };
  if (token) headers.authorization = `Bearer ${token}`;
  const lib = url.protocol === 'https:' ? https : http;
  return new Promise((resolve, reject) => {
    const req = lib.request(url, { method, headers, ca, agent: false }, (res) => {
      let text = '';
      res.on('data', (c) => (text += c));
      res.on('end', () => resolve({ status: res.statusCode, json: text ? JSON.parse(text) : undefined }));
    });
    req.on('error', reject);
    req.end(body === undefined ? undefined : JSON.stringify(body));
  });
}
const control = async (method, p, body) => {
  const answer = await call(panel.settings.controlUrl, method, p, { body, token: panel.controlToken });
  assert.ok(answer.status < 300, `${method} ${p}: ${JSON.stringify(answer.json)}`);
  return answer.json.data;
};

const sessions = new Map();
async function admission(login, password, channelId, operation = 'push_to_talk') {
  let token = sessions.get(login);
  if (!token) {
    const signedIn = await call(panel.settings.origin, 'POST', `${API}/auth/login`, { body: { credentials: { login_identifier: login, secret: password }, device, client_platform: platform } });
    token = signedIn.json.data.session.access_token;
    sessions.set(login, token);
  }
  const answer = await call(panel.settings.origin, 'POST', `${API}/rtc/admission`, {
    token,
    body: { session_token: token, device, client_platform: platform, requested_scope: { channel_id: channelId, operation, media_intent: operation } },
  });
  return answer.json.data;
}

async function open(login, password, channelId, operation) {
  const granted = await admission(login, password, channelId, operation);
  assert.equal(granted.decision, 'granted', JSON.stringify(granted));
  const client = connect(panel.settings.signalingUrl, { auth: { rtc_admission_token: granted.rtc_admission_token }, ca });
  clients.push(client);
  return client.opened;
}

async function joined(login, password, room = 'ch-dispatch') {
  const client = await open(login, password, room);
  const ack = await client.request('ptt-join-request', { room, name: login });
  assert.equal(ack.ok, true, JSON.stringify(ack));
  client.joined = await client.next('joined-room', () => true, 5000, { seen: true });
  return client;
}

const press = (client, room = 'ch-dispatch') => client.request('user-pushed-ptt-button', { room, name: 'x', request_id: `floor-${Date.now()}000`, action: 'press' });

before(async () => {
  stateDir = fs.mkdtempSync(path.join(os.tmpdir(), 'panel-sig-'));
  panel = await startPanel({ stateDir, seedFile: path.join(here, '..', 'seeds', 'test.json'), quiet: true });
  ca = fs.readFileSync(panel.info().ca_file);
});
after(async () => {
  await panel.close();
  fs.rmSync(stateDir, { recursive: true, force: true });
});
beforeEach(async () => {
  await panel.reset();
  sessions.clear();
});
afterEach(() => {
  for (const c of clients.splice(0)) c.close();
});

describe('admission at connect', () => {
  it('refuses a socket without a live admission for a channel the account may use', async () => {
    const refused = async (auth) => {
      const client = connect(panel.settings.signalingUrl, { auth, ca });
      clients.push(client);
      const err = await client.opened.then(() => null, (e) => e);
      return err?.data?.data?.code;
    };
    assert.equal(await refused({}), 'missing_rtc_admission');
    assert.equal(await refused({ rtc_admission_token: 'zadm_made_up' }), 'invalid_rtc_admission');

    const expiring = await admission('operator', 'operator-pass-1', 'ch-dispatch');
    for (const a of panel.store.admissions.values()) a.expiresAt = Date.now() - 1;
    assert.equal(await refused({ rtc_admission_token: expiring.rtc_admission_token }), 'expired_rtc_admission');

    // Granted, then the account lost the channel before connecting.
    const lost = await admission('field.agent', 'field-pass-1', 'ch-field');
    await control('POST', '/channels/members', { login: 'field.agent', channel_id: 'ch-field', operation: 'removed' });
    assert.equal(await refused({ rtc_admission_token: lost.rtc_admission_token }), 'channel_denied');

    await control('POST', '/signaling/connect-failures', { code: 'rtc_service_unavailable' });
    const fine = await admission('operator', 'operator-pass-1', 'ch-dispatch');
    assert.equal(await refused({ rtc_admission_token: fine.rtc_admission_token }), 'rtc_service_unavailable');
    const client = connect(panel.settings.signalingUrl, { auth: { rtc_admission_token: fine.rtc_admission_token }, ca });
    clients.push(client);
    await client.opened; // the failure was for one connect only

    await control('POST', '/admission/refusals', { code: 'zone_policy_denied' });
    const denied = await admission('operator', 'operator-pass-1', 'ch-dispatch');
    assert.deepEqual([denied.decision, denied.denial_code], ['denied', 'zone_policy_denied']);
  });

  it('answers a join for another channel than the admission with channel_mismatch', async () => {
    const client = await open('operator', 'operator-pass-1', 'ch-dispatch');
    const ack = await client.request('ptt-join-request', { room: 'ch-lobby', name: 'Olive' });
    assert.equal(ack.error, 'channel_mismatch');
    const link = await open('operator', 'operator-pass-1', 'presence', 'presence');
    assert.equal((await link.request('ptt-join-request', { room: 'ch-dispatch', name: 'Olive' })).error, 'channel_mismatch');
  });
});

describe('rooms', needsSfu, () => {
  it('joins with router capabilities, both transports and the roster, and tells the others', async () => {
    const a = await joined('crew.one', 'crew-pass-1');
    const r = a.joined;
    assert.equal(r.room, 'ch-dispatch');
    assert.equal(r.my_priority, 105);
    assert.equal(r.routerRtpCapabilities.codecs[0].mimeType, 'audio/opus');
    for (const t of [r.sendTransportOptions, r.recvTransportOptions]) {
      assert.ok(t.id && t.iceParameters && t.iceCandidates.length && t.dtlsParameters.fingerprints.length);
    }
    assert.ok(Array.isArray(r.iceServers));
    assert.deepEqual(r.existingProducers, []);
    assert.equal(r.floor_holder, null);

    const b = await joined('crew.two', 'crew-pass-2');
    const newcomer = await a.next('new-participant-joined', () => true, 5000, { seen: true });
    assert.equal(newcomer.socket_id, b.id);
    assert.deepEqual(b.joined.existingPeers.map((p) => p.socket_id).sort(), [a.id, b.id].sort());

    // Transports belong to their socket.
    const theirs = await b.request('ptt-connect-transport', { transportId: r.sendTransportOptions.id, dtlsParameters: {}, room: 'ch-dispatch' });
    assert.equal(theirs.error, 'unknown_transport');

    b.close();
    const gone = await a.next('peer-disconnected');
    assert.equal(gone.socket_id, b.id);
  });

  it('arbitrates the floor by talk priority and raises the generation', async () => {
    const low = await joined('crew.one', 'crew-pass-1');
    const same = await joined('crew.two', 'crew-pass-2');
    const high = await joined('chief', 'chief-pass-1');

    const granted = await press(low);
    assert.equal(granted.status, 'granted');
    assert.ok(granted.floor_id);
    const g1 = granted.floor_generation;
    await high.next('user-pushed-ptt-button', (e) => e.socket_id === low.id, 5000, { seen: true });

    const busy = await press(same);
    assert.deepEqual([busy.status, busy.socket_id, busy.holder_priority, busy.because], ['busy', low.id, 105, 'neither']);

    const taken = await press(high);
    assert.equal(taken.status, 'granted');
    const lost = await low.next('ptt-floor-taken', () => true, 5000, { seen: true });
    assert.equal(lost.socket_id, high.id);
    assert.ok(lost.floor_generation > g1 && taken.floor_generation > lost.floor_generation);

    // The old holder's release is no longer a release of anything.
    const late = await low.request('user-released-ptt-button', { room: 'ch-dispatch', request_id: granted.request_id, action: 'release', floor_id: granted.floor_id });
    assert.equal(late.reason_code, 'floor_not_held');

    const released = await high.request('user-released-ptt-button', { room: 'ch-dispatch', request_id: 'floor-2', action: 'release', floor_id: taken.floor_id });
    assert.equal(released.status, 'released');
    assert.equal(released.floor_generation, taken.floor_generation + 1);
    const event = await same.next('ptt-floor-released', (e) => e.socket_id === high.id, 5000, { seen: true });
    assert.equal(event.floor_generation, released.floor_generation);

    await control('POST', '/floor/refusals', { code: 'floor_locked_by_dispatcher' });
    const refused = await press(same);
    assert.deepEqual([refused.status, refused.reason_code], ['denied', 'floor_locked_by_dispatcher']);
  });

  it('lets SOS interrupt the floor and be heard beyond the room', async () => {
    const holder = await joined('chief', 'chief-pass-1');
    const caller = await joined('crew.one', 'crew-pass-1');
    const link = await open('operator', 'operator-pass-1', 'presence', 'presence');
    assert.equal((await press(holder)).status, 'granted');

    const sos = await caller.request('ptt-start-sos', { room: 'ch-dispatch', name: 'Cal', socket_id: 'someone-else', request_id: 'sos-1', priority: 'emergency', interrupt_floor: true, action: 'start', location: { latitude: 52.1, longitude: 4.3 } });
    assert.equal(sos.status, 'granted');
    const taken = await holder.next('ptt-floor-taken', () => true, 5000, { seen: true });
    assert.equal(taken.socket_id, caller.id);
    const heard = await link.next('ptt-start-sos');
    assert.equal(heard.socket_id, caller.id, 'the sender is the socket, not what the payload claims');
    assert.deepEqual(heard.location, { latitude: 52.1, longitude: 4.3 });
    const busy = await press(holder);
    assert.deepEqual([busy.status, busy.reason_code], ['busy', 'sos_priority_active']);

    const end = await caller.request('ptt-end-sos', { room: 'ch-dispatch', request_id: 'sos-1', action: 'end' });
    assert.equal(end.status, 'ended');
    await link.next('ptt-end-sos', () => true, 5000, { seen: true });
    await holder.next('ptt-floor-released', (e) => e.socket_id === caller.id, 5000, { seen: true });
    assert.equal((await press(holder)).status, 'granted');
  });

  it('tells joined clients to join again when the worker dies, and serves the rejoin on a new one', async () => {
    const a = await joined('crew.one', 'crew-pass-1');
    const before = await control('GET', '/sfu');
    const after = await control('POST', '/sfu/worker/kill', {});
    assert.ok(after.running && after.pid !== before.pid && after.generation === before.generation + 1);
    const told = await a.next('ptt-error', () => true, 5000, { seen: true });
    assert.deepEqual([told.code, told.rejoin_required], ['media_unavailable', true]);
    assert.equal((await a.request('ptt-join-request', { room: 'ch-dispatch', name: 'again' })).ok, true);
    const again = await a.next('joined-room', (r) => r.sendTransportOptions.id !== a.joined.sendTransportOptions.id, 5000, { seen: true });
    assert.ok(again.recvTransportOptions.id);
  });

  it('applies acknowledgement faults to the named event only', async () => {
    const a = await joined('crew.one', 'crew-pass-1');
    await control('POST', '/signaling/ack-faults', { event: 'ptt-sync-state', mode: 'withhold' });
    await assert.rejects(a.request('ptt-sync-state', { room: 'ch-dispatch', reason: 'joined' }, 1000));
    await control('POST', '/signaling/ack-faults', { event: 'ptt-sync-state', mode: 'replace', body: { ok: false, rejoin_required: true } });
    assert.deepEqual(await a.request('ptt-sync-state', { room: 'ch-dispatch' }), { ok: false, rejoin_required: true });
    const real = await a.request('ptt-sync-state', { room: 'ch-dispatch', reason: 'periodic' });
    assert.deepEqual([real.ok, real.producers, real.floor_holder], [true, [], null]);
    const log = (await control('GET', '/requests')).requests.filter((e) => e.transport === 'socket' && e.event === 'ptt-sync-state');
    assert.deepEqual(log.filter((e) => e.direction === 'ack').map((e) => e.note ?? 'plain'), ['withheld', 'replaced', 'plain']);
    const all = (await control('GET', '/requests')).requests;
    assert.equal(all.find((e) => e.transport === 'socket' && e.event === 'connect').body.auth.rtc_admission_token, '***');
    assert.equal(all.find((e) => e.event === 'joined-room').body.sendTransportOptions.iceParameters.password, '***');
  });

  it('withholds a server event from the named account once, and expires its admissions on demand', async () => {
    const a = await joined('crew.one', 'crew-pass-1');
    const b = await joined('crew.two', 'crew-pass-2');
    await control('POST', '/signaling/withhold-events', { login: 'crew.one', event: 'new-participant-joined' });
    const c = await joined('operator', 'operator-pass-1');
    await b.next('new-participant-joined', (d) => d.socket_id === c.id, 5000, { seen: true });
    await sleep(200);
    assert.equal(a.named('new-participant-joined').filter((d) => d.socket_id === c.id).length, 0);
    const log = (await control('GET', '/requests')).requests.filter((e) => e.event === 'new-participant-joined' && e.body?.socket_id === c.id);
    assert.deepEqual(log.map((e) => e.note ?? 'sent').sort(), ['sent', 'withheld']);

    const { expired } = await control('POST', '/admission/expire', { login: 'operator', channel_id: 'ch-dispatch' });
    assert.ok(expired >= 1);
    assert.ok([...panel.store.admissions.values()].filter((x) => x.channelId === 'ch-dispatch').some((x) => x.expiresAt <= Date.now()));
    assert.ok((await control('GET', '/signaling/sockets')).sockets.some((x) => x.socket_id === c.id), 'an open socket stays');
  });
});

describe('live events', () => {
  it('reach both sockets of the account with rising sequences, and faults as asked', async () => {
    const link = await open('operator', 'operator-pass-1', 'presence', 'presence');
    const channel = await open('operator', 'operator-pass-1', 'ch-dispatch');
    await control('POST', '/channels/members', { login: 'operator', channel_id: 'ch-lobby', operation: 'role_changed' });
    await control('POST', '/accounts', { login: 'operator', display_name: 'Olive O.' });
    for (const socket of [link, channel]) {
      const membership = await socket.next('live:membership-changed', () => true, 5000, { seen: true });
      const account = await socket.next('live:account-changed', () => true, 5000, { seen: true });
      assert.deepEqual(membership.data, { operation: 'role_changed', channel_id: 'ch-lobby', role: null });
      assert.equal(account.sequence, membership.sequence + 1);
      assert.ok(account.data.changed.includes('display_name'));
    }
    const seq = link.named('live:account-changed')[0].sequence;
    await control('POST', '/live', { login: 'operator', event: 'live:message', data: { channel_id: 'ch-dispatch' }, duplicate: true });
    await control('POST', '/live', { login: 'operator', event: 'live:message', sequence: 'stale' });
    await control('POST', '/live', { login: 'operator', event: 'live:message', sequence: 'skip' });
    await sleep(200);
    const messages = link.named('live:message');
    assert.deepEqual(messages.map((m) => m.sequence), [seq + 1, seq + 1, seq, seq + 3]);
    assert.equal(messages[0].event_id, messages[1].event_id);
  });
});

describe('channel invitations', () => {
  it('refuses what the inviter may not do, and tells both sides as the invitation moves', async () => {
    const fieldId = panel.store.accounts.find((a) => a.login === 'field.agent').userId;
    await control('POST', '/channels/members', { login: 'field.agent', channel_id: 'ch-lobby', operation: 'removed' });
    const link = await open('field.agent', 'field-pass-1', 'presence', 'presence');
    await admission('operator', 'operator-pass-1', 'ch-dispatch');
    const token = sessions.get('operator');
    const invite = (channelId) => call(panel.settings.origin, 'POST', `${API}/channel-invites/send`, { token, body: { session_token: token, channel_id: channelId, user_id: fieldId } });
    const wrongBranch = await invite('ch-dispatch');
    assert.deepEqual([wrongBranch.status, wrongBranch.json.error.code], [403, 'customer_invite_not_allowed_there']);
    const sent = await invite('ch-lobby');
    assert.deepEqual([sent.json.ok, sent.json.data.status, sent.json.data.invitee_name], [true, 'pending', 'Felix Field']);
    const heard = await link.next('live:channel-invite', () => true, 5000, { seen: true });
    assert.equal(heard.data.invitation_id, sent.json.data.invitation_id);

    const fieldToken = sessions.get('field.agent');
    const accepted = await call(panel.settings.origin, 'POST', `${API}/channel-invites/${sent.json.data.invitation_id}/accept`, { token: fieldToken, body: { session_token: fieldToken } });
    assert.equal(accepted.json.data.status, 'accepted');
    await link.next('live:membership-changed', (e) => e.data.operation === 'added', 5000, { seen: true });
    const mine = await call(panel.settings.origin, 'POST', `${API}/channel-invites/sent`, { token, body: { session_token: token } });
    assert.deepEqual(mine.json.data.invitations.map((i) => i.status), ['accepted']);
  });
});

describe('bots', needsBots, () => {
  it('a listening bot hears a talking bot only while it talks, at the tone level', async () => {
    const talker = await control('POST', '/bots', { kind: 'talking', channel_id: 'ch-lobby', name: 'Tone', tone: { freq: 440, volume: 0.3 } });
    const listener = await control('POST', '/bots', { kind: 'listening', channel_id: 'ch-lobby', name: 'Ear' });
    await sleep(1500);
    let heard = (await control('GET', `/bots/${listener.id}`)).streams.find((s) => s.producer_id === talker.producer_id);
    assert.ok(heard, 'the listening bot consumes the talker');
    assert.equal(heard.packets, 0, 'nothing while the bot does not talk');

    await control('POST', `/bots/${talker.id}/talk`, { on: true });
    await sleep(2000);
    heard = (await control('GET', `/bots/${listener.id}`)).streams.find((s) => s.producer_id === talker.producer_id);
    assert.ok(heard.packets > 40, `packets: ${heard.packets}`);
    assert.ok(Math.abs(heard.level_db - -13.5) < 3, `level ${heard.level_db} dB`);
    const sender = await control('GET', `/bots/${talker.id}`);
    assert.ok(sender.producer.packets > 40, `the SFU received ${sender.producer.packets} packets from the bot`);
    assert.deepEqual([sender.producer.paused, sender.processes, sender.exited], [false, 1, null]);
  });

  it('a bot raises an SOS that the channel hears and takes the floor, and ends it', async () => {
    const member = await joined('crew.one', 'crew-pass-1');
    const bot = await control('POST', '/bots', { kind: 'talking', channel_id: 'ch-dispatch', name: 'Casey' });
    assert.equal((await control('POST', `/bots/${bot.id}/sos`, { on: true })).sos, 'active');
    const heard = await member.next('ptt-start-sos', (e) => e.socket_id === bot.id, 5000, { seen: true });
    assert.equal(heard.name, 'Casey');
    const room = (await control('GET', '/rooms')).rooms.find((r) => r.room === 'ch-dispatch');
    assert.deepEqual(room.sos.map((s) => s.socket_id), [bot.id]);
    assert.equal(room.floor.holder.socket_id, bot.id);
    const busy = await press(member);
    assert.deepEqual([busy.status, busy.reason_code], ['busy', 'sos_priority_active']);

    assert.equal((await control('POST', `/bots/${bot.id}/sos`, { on: false })).sos, 'ended');
    await member.next('ptt-end-sos', (e) => e.socket_id === bot.id, 5000, { seen: true });
    assert.equal((await control('POST', `/bots/${bot.id}/sos`, { on: false })).sos, 'not_active');
    assert.equal((await press(member)).status, 'granted');
    await control('DELETE', `/bots/${bot.id}`);
  });
});
