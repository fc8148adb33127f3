// Control calls of the signalling server, the SFU, the bots and the live events: faults to
// inject and state to read.
import { accountById, findAccount } from '../auth/store.mjs';
import { HttpError, isObject, ok } from '../http/respond.mjs';
import { LIVE_EVENTS } from '../live/live.mjs';
import { ACK_FAULT_MODES } from '../signaling/socket_server.mjs';
import { registerHostileControl } from './hostile.mjs';
import { registerRecoveryFaults } from './recovery_faults.mjs';

export function registerRtcControl(router) {
  router.add('GET', '/signaling/sockets', sockets);
  router.add('POST', '/signaling/drop', drop);
  router.add('POST', '/signaling/ack-faults', ackFaults);
  router.add('POST', '/signaling/connect-failures', connectFailures);
  router.add('POST', '/signaling/ptt-error', pttError);
  router.add('POST', '/signaling/emit', emitRaw);
  router.add('POST', '/floor/refusals', floorRefusals);
  router.add('POST', '/admission/refusals', admissionRefusals);
  router.add('GET', '/rooms', (ctx) => ok({ rooms: ctx.panel.rooms.state() }));
  router.add('GET', '/sfu', (ctx) => ok(ctx.panel.sfu.state()));
  router.add('POST', '/sfu/worker/kill', killWorker);
  router.add('POST', '/sfu/worker/start', startWorker);
  router.add('POST', '/sfu/transports/close', closeTransports);
  router.add('POST', '/sfu/stop-listening', stopListening);
  router.add('POST', '/sfu/consumers/pause', pauseConsumers);
  router.add('POST', '/sfu/received', received);
  router.add('POST', '/bots', createBot);
  router.add('GET', '/bots', (ctx) => ok({ bots: [...ctx.panel.bots.bots.values()].map((b) => b.describe()) }));
  router.add('GET', '/bots/:id', describeBot);
  router.add('POST', '/bots/:id/talk', talk);
  router.add('POST', '/bots/:id/clear', (ctx) => (bot(ctx).clear?.(), ok(bot(ctx).describe())));
  router.add('DELETE', '/bots/:id', (ctx) => ok({ removed: ctx.panel.bots.remove(ctx.params.id) }));
  router.add('POST', '/live', sendLive);
  router.add('POST', '/channels/members', changeMembership);
  router.add('POST', '/channels', changeChannel);
  router.add('POST', '/alerts', raiseAlert);
  registerRecoveryFaults(router);
  registerHostileControl(router);
}

const bad = (message) => new HttpError(400, 'bad_request', message);
const body = (ctx) => (isObject(ctx.body) ? ctx.body : {});

export function accountFrom(ctx, b, { required = false } = {}) {
  const { store } = ctx.panel;
  if (b.login !== undefined) {
    const account = findAccount(store, b.login);
    if (!account) throw new HttpError(404, 'unknown_account', 'No such account.');
    return account;
  }
  if (b.account_id !== undefined) {
    const account = accountById(store, b.account_id);
    if (!account) throw new HttpError(404, 'unknown_account', 'No such account.');
    return account;
  }
  if (required) throw bad('login or account_id is required.');
  return null;
}

// Sockets chosen by {socket_id} | {login} | {channel_id} | {all: true}.
export function chosenSockets(ctx, b) {
  const all = [...ctx.panel.signaling.sockets.values()];
  if (b.all === true) return all;
  if (b.socket_id) return all.filter((s) => s.id === b.socket_id);
  const account = accountFrom(ctx, b);
  if (account) return all.filter((s) => s.data.account.userId === account.userId && (!b.channel_id || s.data.admission.channelId === b.channel_id));
  if (b.channel_id) return all.filter((s) => s.data.admission.channelId === b.channel_id);
  throw bad('name socket_id, login, channel_id or all.');
}

function describeSocket(s) {
  return {
    socket_id: s.id,
    account_id: s.data.account.userId,
    login: s.data.account.login,
    operation: s.data.admission.operation,
    channel_id: s.data.admission.channelId,
    room: s.data.peer?.room?.name ?? null,
  };
}

function sockets(ctx) {
  return ok({ sockets: [...ctx.panel.signaling.sockets.values()].map(describeSocket) });
}

function drop(ctx) {
  const b = body(ctx);
  const mode = b.mode ?? 'close';
  if (!['close', 'kick'].includes(mode)) throw bad('mode is close or kick.');
  const list = chosenSockets(ctx, b);
  return ok({ dropped: ctx.panel.signaling.drop(list, mode), sockets: list.map(describeSocket) });
}

function times(b) {
  const n = b.times ?? 1;
  if (!Number.isInteger(n) || n < 1) throw bad('times must be a positive integer.');
  return n;
}

function ackFaults(ctx) {
  const b = body(ctx);
  if (typeof b.event !== 'string' || !b.event) throw bad('event is required.');
  if (!ACK_FAULT_MODES.includes(b.mode)) throw bad(`mode is one of ${ACK_FAULT_MODES.join(', ')}.`);
  const account = accountFrom(ctx, b);
  const fault = { event: b.event, mode: b.mode, times: times(b), delay_ms: b.delay_ms, body: b.body, skip_handler: b.skip_handler === true, delay_handler: b.delay_handler === true, socket_id: b.socket_id, account_id: account?.userId };
  ctx.panel.scenario.signaling.ackFaults.push(fault);
  return ok(ctx.panel.scenario.signaling);
}

function connectFailures(ctx) {
  const b = body(ctx);
  if (!b.hang && (typeof b.code !== 'string' || !b.code)) throw bad('code (or hang) is required.');
  ctx.panel.scenario.signaling.connectFailures.push({ code: b.code, message: b.message, hang: b.hang === true, times: times(b) });
  return ok(ctx.panel.scenario.signaling);
}

function floorRefusals(ctx) {
  const b = body(ctx);
  if (typeof b.code !== 'string' || !b.code) throw bad('code is required.');
  if (b.status !== undefined && !['denied', 'busy'].includes(b.status)) throw bad('status is denied or busy.');
  ctx.panel.scenario.signaling.floorRefusals.push({ code: b.code, status: b.status ?? 'denied', channel_id: b.channel_id, times: times(b) });
  return ok(ctx.panel.scenario.signaling);
}

function admissionRefusals(ctx) {
  const b = body(ctx);
  if (typeof b.code !== 'string' || !b.code) throw bad('code is required.');
  ctx.panel.scenario.signaling.admissionRefusals.push({ code: b.code, channel_id: b.channel_id, times: times(b) });
  return ok(ctx.panel.scenario.signaling);
}

function pttError(ctx) {
  const b = body(ctx);
  if (!isObject(b.fields)) throw bad('fields (an object) is required.');
  const list = chosenSockets(ctx, b);
  for (const s of list) ctx.panel.signaling.send(s, 'ptt-error', b.fields);
  return ok({ sent: list.length });
}

// Any event with any payload, for answers no rule of the server gives.
function emitRaw(ctx) {
  const b = body(ctx);
  if (typeof b.event !== 'string' || !b.event) throw bad('event is required.');
  const list = chosenSockets(ctx, b);
  for (const s of list) ctx.panel.signaling.send(s, b.event, b.data ?? {});
  return ok({ sent: list.length });
}

async function killWorker(ctx) {
  const b = body(ctx);
  const { sfu, bots } = ctx.panel;
  const gone = new Promise((resolve) => sfu.onWorkerGone(resolve));
  if (!sfu.kill()) throw new HttpError(409, 'no_worker', 'No worker is running.');
  await gone;
  if (b.restart !== false) {
    await sfu.ensureWorker();
    await bots.recover();
  }
  return ok(sfu.state());
}

async function startWorker(ctx) {
  await ctx.panel.sfu.ensureWorker();
  await ctx.panel.bots.recover();
  return ok(ctx.panel.sfu.state());
}

function closeTransports(ctx) {
  const b = body(ctx);
  const { rooms, signaling } = ctx.panel;
  const which = b.which ?? 'both';
  const peers = b.transport_id
    ? [...rooms.rooms.values()].flatMap((r) => [...r.peers.values()])
    : chosenSockets(ctx, b).map((s) => s.data.peer).filter(Boolean);
  const closed = [];
  for (const peer of peers) {
    for (const [kind, t] of [['send', peer.media?.send], ['recv', peer.media?.recv]]) {
      if (!t || t.closed) continue;
      if (b.transport_id ? t.id !== b.transport_id : which !== 'both' && which !== kind) continue;
      t.close();
      closed.push(t.id);
      if (b.notify && peer.socket) signaling.send(peer.socket, 'ptt-error', { code: 'transport_closed', reason_code: 'transport_closed', rejoin_required: true, room: peer.room?.name ?? '' });
    }
  }
  return ok({ closed });
}

function consumerPairs(ctx, b) {
  const peers = chosenSockets(ctx, b).map((s) => s.data.peer).filter((p) => p?.media);
  return peers.flatMap((peer) => [...peer.media.consumers.entries()].filter(([pid]) => !b.producer_id || pid === b.producer_id).map(([pid, consumer]) => ({ peer, pid, consumer })));
}

function stopListening(ctx) {
  const b = body(ctx);
  const pairs = consumerPairs(ctx, b);
  for (const { peer, pid } of pairs) ctx.panel.rooms.stopListening(peer, pid);
  return ok({ stopped: pairs.map(({ peer, pid }) => ({ socket_id: peer.id, producer_id: pid })) });
}

// Pauses (or resumes) consumers on the server without telling anyone: the client hears silence.
async function pauseConsumers(ctx) {
  const b = body(ctx);
  const pairs = consumerPairs(ctx, b);
  for (const { consumer } of pairs) await (b.paused === false ? consumer.resume() : consumer.pause());
  return ok({ consumers: pairs.map(({ peer, pid, consumer }) => ({ socket_id: peer.id, producer_id: pid, paused: consumer.paused })) });
}

// What the SFU has received from the chosen sockets' peers: RTP on their send transport (every
// producer it carried, those closed since included) and on the producer they hold now.
async function received(ctx) {
  const peers = chosenSockets(ctx, body(ctx)).map((s) => s.data.peer).filter((p) => p?.media);
  const out = [];
  for (const peer of peers) {
    const { send, producer } = peer.media;
    const transportStats = send && !send.closed ? await send.getStats().catch(() => []) : [];
    const producerStats = producer && !producer.closed ? await producer.getStats().catch(() => []) : [];
    out.push({
      socket_id: peer.id,
      producer_id: producer && !producer.closed ? producer.id : null,
      producer_packets: producerStats.reduce((sum, s) => sum + (s.packetCount ?? 0), 0),
      transport_rtp_bytes: transportStats.reduce((sum, s) => sum + (s.rtpBytesReceived ?? 0), 0),
    });
  }
  return ok({ peers: out });
}

function bot(ctx) {
  const found = ctx.panel.bots.get(ctx.params.id);
  if (!found) throw new HttpError(404, 'unknown_bot', 'No such bot.');
  return found;
}

async function createBot(ctx) {
  try {
    return ok((await ctx.panel.bots.create(body(ctx))).describe());
  } catch (err) {
    throw new HttpError(err instanceof HttpError ? err.status : 400, 'bot_failed', String(err.message ?? err));
  }
}

// With what the SFU has received on the bot's own producer, for a test that stops hearing it.
async function describeBot(ctx) {
  const found = bot(ctx);
  const described = found.describe();
  const producer = found.peer.media?.producer;
  if (producer && !producer.closed) {
    const stats = await producer.getStats().catch(() => []);
    described.producer = { paused: producer.paused, packets: stats.reduce((sum, s) => sum + (s.packetCount ?? 0), 0) };
  }
  return ok(described);
}

async function talk(ctx) {
  const b = body(ctx);
  const found = bot(ctx);
  if (found.kind !== 'talking') throw bad('only a talking bot talks.');
  const options = b.hold_floor === undefined ? {} : { holdFloor: b.hold_floor === true };
  return ok({ ...(await found.talk(b.on !== false, options)), bot: found.describe() });
}

// {login | account_id | channel_id (its members) , event, data, channel_id, event_id,
//  sequence (number | "stale" | "skip"), duplicate, repeat_last}
function sendLive(ctx) {
  const b = body(ctx);
  const { live, store } = ctx.panel;
  if (!b.repeat_last && !LIVE_EVENTS.includes(b.event)) throw bad(`event is one of ${LIVE_EVENTS.join(', ')}.`);
  const account = accountFrom(ctx, b);
  const accounts = account ? [account] : b.channel_id ? membersOf(store, b.channel_id) : null;
  if (!accounts) throw bad('login, account_id or channel_id is required.');
  const options = { channelId: b.channel_id, eventId: b.event_id, sequence: b.sequence, duplicate: b.duplicate === true, repeatLast: b.repeat_last === true };
  try {
    return ok({ sent: accounts.map((a) => live.publish(a.userId, b.event, isObject(b.data) ? b.data : {}, options)) });
  } catch (err) {
    throw bad(err.message);
  }
}

export function membersOf(store, channelId) {
  return store.accounts.filter((a) => {
    const channel = store.channels.find((c) => c.channel_id === channelId);
    if (!channel) return false;
    const listed = a.channels === '*' || a.channels.includes(channelId);
    return listed && (a.guest ? channel.guest_permissions : channel.permissions);
  });
}

// {login, channel_id, operation: "added" | "removed" | "role_changed"}: the account's
// membership changes; it hears "live:membership-changed", the other members
// "live:members-changed"; a removed member is put out of the room.
function changeMembership(ctx) {
  const b = body(ctx);
  const { store, live, rooms } = ctx.panel;
  const account = accountFrom(ctx, b, { required: true });
  const channelId = String(b.channel_id ?? '');
  if (!store.channels.some((c) => c.channel_id === channelId)) throw bad('unknown channel_id.');
  const operation = b.operation;
  if (!['added', 'removed', 'role_changed'].includes(operation)) throw bad('operation is added, removed or role_changed.');
  const current = account.channels === '*' ? store.channels.map((c) => c.channel_id) : [...account.channels];
  if (operation === 'added' && !current.includes(channelId)) current.push(channelId);
  if (operation === 'removed') current.splice(current.indexOf(channelId) >>> 0, current.includes(channelId) ? 1 : 0);
  account.channels = current;
  if (operation === 'removed') {
    for (const s of ctx.panel.signaling.socketsOf(account.userId)) {
      const peer = s.data.peer;
      if (peer?.room?.name === channelId) {
        rooms.leave(peer, { reason: 'channel_denied' });
        ctx.panel.signaling.send(s, 'ptt-error', { code: 'channel_denied', reason_code: 'channel_denied', room: channelId });
      }
    }
  }
  const sent = live.publish(account.userId, 'live:membership-changed', { operation, channel_id: channelId, role: b.role ?? null }, { channelId });
  const others = membersOf(store, channelId).filter((a) => a.userId !== account.userId).map((a) => a.userId);
  live.publishMany(others, 'live:members-changed', { operation, user_id: account.userId, channel_id: channelId }, { channelId });
  return ok({ channels: account.channels, event: sent });
}

// {channel_id, name, permissions, …, operation: "updated" | "deleted" | "disabled"}: the channel
// changes and its members hear "live:channel-changed".
function changeChannel(ctx) {
  const b = body(ctx);
  const { store, live } = ctx.panel;
  const channelId = String(b.channel_id ?? '').trim();
  if (!channelId) throw bad('channel_id is required.');
  const operation = b.operation ?? 'updated';
  if (!['created', 'updated', 'deleted', 'disabled'].includes(operation)) throw bad('operation is created, updated, deleted or disabled.');
  const members = membersOf(store, channelId);
  let channel = store.channels.find((c) => c.channel_id === channelId);
  if (operation === 'deleted' || operation === 'disabled') {
    store.channels = store.channels.filter((c) => c.channel_id !== channelId);
  } else {
    if (!channel) {
      channel = { channel_id: channelId, name: channelId, permissions: { can_listen: true, can_speak: true } };
      store.channels.push(channel);
    }
    for (const key of ['name', 'icon', 'colour', 'branch_id', 'permissions', 'guest_permissions', 'invites']) if (b[key] !== undefined) channel[key] = b[key];
  }
  const audience = operation === 'created' ? membersOf(store, channelId) : members;
  live.publishMany(audience.map((a) => a.userId), 'live:channel-changed', { operation, channel_id: channelId }, { channelId });
  return ok({ channel: channel ?? null, told: audience.length });
}

// {login | channel_id, wake_id, title, body, kind, …}: a "live:alert" to the account or to the
// channel's members.
function raiseAlert(ctx) {
  const b = body(ctx);
  const { store, live } = ctx.panel;
  const account = accountFrom(ctx, b);
  const accounts = account ? [account] : b.channel_id ? membersOf(store, b.channel_id) : null;
  if (!accounts) throw bad('login, account_id or channel_id is required.');
  const { login: _l, account_id: _a, ...data } = b;
  data.wake_id ??= `wake_${Date.now()}`;
  return ok({ sent: live.publishMany(accounts.map((a) => a.userId), 'live:alert', data, { channelId: b.channel_id }) });
}
