// Channel rooms: who is on each channel, their media on the SFU, the floor, SOS calls and
// whispers, and the small statuses the channel socket carries. A room is named by its channel id
// and holds peers: clients (one per channel socket) and the panel's bots. Whatever a peer says
// about itself is taken from the server's own knowledge of the socket, never from the payload.
import { channelsOf } from '../auth/store.mjs';
import { transportOptions } from '../media/sfu.mjs';
import { takeMatching } from '../signaling/socket_server.mjs';
import { Floor, talkPriority } from './floor.mjs';
import { CALL_ROOM_PERMISSIONS, callRoomMember } from '../calls/calls.mjs';

export class CodedError extends Error {
  constructor(code, message = code) {
    super(message);
    this.code = code;
  }
}

const text = (v) => (typeof v === 'string' ? v.trim() : typeof v === 'number' ? String(v) : '');

export function accountPriority(account) {
  return talkPriority(account.teamRank, account.rank);
}

export function permissionsOn(store, account, channelId) {
  if (!account) return null;
  const channel = channelsOf(store, account).find(({ channel }) => channel.channel_id === channelId)?.permissions ?? null;
  return channel ?? (callRoomMember(store, account, channelId) ? CALL_ROOM_PERMISSIONS : null);
}

class Room {
  constructor(name) {
    this.name = name;
    this.peers = new Map(); // peer id (socket id or bot id) -> peer
    this.floor = new Floor();
    this.sos = new Map(); // peer id -> {request_id, name, location, since}
    this.whispers = new Map(); // whisperer peer id -> target peer id
  }

  others(peer) {
    return [...this.peers.values()].filter((p) => p !== peer);
  }

  producers() {
    const out = [];
    for (const p of this.peers.values()) {
      const producer = p.media?.producer;
      if (producer && !producer.closed) out.push({ producer: producer.id, producerId: producer.id, socket_id: p.id, name: p.name });
    }
    return out;
  }

  ownerOfProducer(producerId) {
    for (const p of this.peers.values()) if (p.media?.producer?.id === producerId && !p.media.producer.closed) return p;
    return null;
  }

  whisperedBy(targetId) {
    for (const [from, to] of this.whispers) if (to === targetId) return from;
    return '';
  }
}

export function participantOf(peer) {
  const out = {
    socket_id: peer.id,
    name: peer.name,
    hand_raised: peer.status.handRaised,
    audio_muted: peer.status.audioMuted,
    speaker_muted: peer.status.speakerMuted,
    whisper_closed: peer.status.whisperClosed,
    link_quality: peer.status.linkQuality,
    link_protocol: peer.status.linkProtocol,
    priority: peer.priority,
    is_bot: peer.bot === true,
  };
  if (peer.account) out.user_id = peer.account.userId;
  return out;
}

// A peer: a client's channel socket, or a bot (deliver() hands it the events it would hear).
export function newPeer({ id, name, account = null, priority = 0, socket = null, bot = false, deliver }) {
  return {
    id,
    name,
    account,
    priority,
    socket,
    bot,
    deliver,
    room: null,
    media: null, // {send, recv, producer, consumers: Map producer id -> consumer}
    status: { handRaised: false, audioMuted: false, speakerMuted: false, whisperClosed: false, linkQuality: '', linkProtocol: '', location: null },
  };
}

export class Rooms {
  constructor(panel, sfu) {
    this.panel = panel;
    this.sfu = sfu;
    this.rooms = new Map();
    sfu.onWorkerGone(() => this.#mediaLost());
  }

  room(name) {
    let room = this.rooms.get(name);
    if (!room) {
      room = new Room(name);
      this.rooms.set(name, room);
    }
    return room;
  }

  reset() {
    for (const room of this.rooms.values()) for (const peer of [...room.peers.values()]) this.leave(peer, { announce: false });
    this.rooms.clear();
  }

  // -- joining and leaving ---------------------------------------------------------------

  // Puts the peer in the room with fresh send and receive transports; a peer that is in the
  // room already gets new media (its old producer is announced closed).
  async join(peer, roomName) {
    if (peer.room && peer.room.name !== roomName) this.leave(peer);
    const room = this.room(roomName);
    const rejoining = peer.room === room;
    if (rejoining) this.#closeMedia(peer);
    let router;
    try {
      router = await this.sfu.router(roomName);
    } catch (err) {
      throw new CodedError('sfu_unavailable', String(err.message ?? err));
    }
    const send = peer.bot ? null : await this.sfu.webRtcTransport(router, { peer: peer.id, direction: 'send' });
    const recv = peer.bot ? null : await this.sfu.webRtcTransport(router, { peer: peer.id, direction: 'recv' });
    peer.media = { router, send, recv, producer: null, consumers: new Map() };
    for (const t of [send, recv]) t?.observer.on('close', () => this.#transportClosed(peer, t));
    peer.room = room;
    room.peers.set(peer.id, peer);
    for (const other of room.others(peer)) other.deliver('new-participant-joined', { ...participantOf(peer), room: room.name });
    return { room, router, rejoining };
  }

  joinedRoomPayload(peer) {
    const room = peer.room;
    const holder = room.floor.holder;
    return {
      room: room.name,
      socket_id: peer.id,
      iceServers: this.panel.scenario.ice_servers,
      routerRtpCapabilities: peer.media.router.rtpCapabilities,
      sendTransportOptions: transportOptions(peer.media.send),
      recvTransportOptions: transportOptions(peer.media.recv),
      existingPeers: [...room.peers.values()].map(participantOf),
      existingProducers: room.producers().filter((p) => p.socket_id !== peer.id),
      floor_holder: holder ? holderOf(holder, room.floor.generation) : null,
      floor_generation: room.floor.generation,
      my_priority: peer.priority,
      active_sos: [...room.sos.entries()].map(([id, s]) => sosPayload(room, { id, name: s.name, account: room.peers.get(id)?.account }, s)),
    };
  }

  leave(peer, { announce = true, reason = 'left' } = {}) {
    const room = peer.room;
    if (!room) return false;
    this.#endWhispersOf(peer, reason);
    if (room.sos.has(peer.id)) this.#endSos(peer, { reason });
    this.#dropFloor(peer, reason);
    this.#closeMedia(peer);
    room.peers.delete(peer.id);
    peer.room = null;
    if (announce) {
      for (const other of room.others(peer)) other.deliver('peer-disconnected', { socket_id: peer.id, name: peer.name, room: room.name, user_id: peer.account?.userId ?? null });
    }
    if (room.peers.size === 0) {
      this.rooms.delete(room.name);
      this.sfu.closeRouter(room.name);
    }
    return true;
  }

  // -- media -----------------------------------------------------------------------------

  ownTransport(peer, transportId) {
    const media = peer.media;
    const transport = [media?.send, media?.recv].find((t) => t && t.id === transportId && !t.closed);
    if (!transport) throw new CodedError('unknown_transport', 'That transport is not yours or is closed.');
    return transport;
  }

  async produce(peer, { transport, kind, rtpParameters, appData }) {
    if (kind !== 'audio') throw new CodedError('unsupported_kind', 'Only audio is carried here.');
    if (peer.media.producer && !peer.media.producer.closed) this.#closeProducer(peer);
    // Not paused here: the client carries audio only while it resumes its own producer.
    const producer = await transport.produce({ kind, rtpParameters, appData: { ...(appData ?? {}), peer: peer.id } });
    this.adoptProducer(peer, producer);
    return producer;
  }

  // A producer of the peer becomes the room's: the others hear of it.
  adoptProducer(peer, producer) {
    const room = peer.room;
    peer.media.producer = producer;
    producer.observer.on('close', () => {
      if (peer.media?.producer === producer) peer.media.producer = null;
      if (peer.room === room) for (const other of room.others(peer)) other.deliver('producer-closed', { producer_id: producer.id, producerId: producer.id, socket_id: peer.id, room: room.name });
    });
    for (const other of room.others(peer)) {
      other.deliver('ptt-new-producer', { producerId: producer.id, producer_id: producer.id, producer: producer.id, socket_id: peer.id, name: peer.name, room: room.name, kind: producer.kind });
    }
  }

  // A consumer of `producerId` on the peer's receive transport (or the given one, for bots).
  async consume(peer, { producerId, transport, rtpCapabilities }) {
    const room = peer.room;
    const owner = room.ownerOfProducer(producerId);
    if (!owner || owner === peer) return null;
    if (!peer.media.router.canConsume({ producerId, rtpCapabilities })) throw new CodedError('cannot_consume', 'These capabilities cannot receive that producer.');
    peer.media.consumers.get(producerId)?.close();
    const paused = this.#whisperHidesFrom(room, owner, peer);
    const consumer = await transport.consume({ producerId, rtpCapabilities, paused, appData: { peer: peer.id, owner: owner.id } });
    peer.media.consumers.set(producerId, consumer);
    // A whisper that began or ended while the consumer was being made found nothing to hide.
    const hide = this.#whisperHidesFrom(room, owner, peer);
    if (hide !== consumer.paused) await (hide ? consumer.pause() : consumer.resume()).catch(() => {});
    consumer.observer.on('close', () => {
      if (peer.media?.consumers.get(producerId) === consumer) peer.media.consumers.delete(producerId);
    });
    consumer.on('producerclose', () => consumer.close());
    consumer.on('transportclose', () => consumer.close());
    return consumer;
  }

  closeConsumer(peer, producerId) {
    const consumer = peer.media?.consumers.get(producerId);
    consumer?.close();
    return Boolean(consumer);
  }

  // The server stops feeding one producer to one peer and says so.
  stopListening(peer, producerId) {
    const closed = this.closeConsumer(peer, producerId);
    peer.deliver('ptt-stop-listening', { producer_id: producerId, producerId, room: peer.room?.name ?? '' });
    return closed;
  }

  #closeProducer(peer) {
    const producer = peer.media?.producer;
    if (producer && !producer.closed) producer.close();
  }

  #closeMedia(peer) {
    const media = peer.media;
    if (!media) return;
    this.#closeProducer(peer);
    for (const consumer of media.consumers.values()) consumer.close();
    for (const t of [media.send, media.recv]) if (t && !t.closed) t.close();
    peer.media = null;
  }

  #transportClosed(peer, transport) {
    // A send transport takes its producer along; mediasoup closes it without our observer
    // hearing it from the producer side, so the room is told here.
    if (peer.media?.send === transport && peer.media.producer && !peer.media.producer.closed) peer.media.producer.close();
  }

  // The worker died: every transport is gone. Clients are told to join again.
  #mediaLost() {
    for (const room of this.rooms.values()) {
      for (const peer of room.peers.values()) {
        if (!peer.media) continue;
        peer.media = null;
        if (!peer.bot) peer.deliver('ptt-error', { code: 'media_unavailable', reason_code: 'media_unavailable', rejoin_required: true, room: room.name, message: 'The media server restarted; join again.' });
      }
    }
  }

  // -- floor -----------------------------------------------------------------------------

  press(peer, { requestId = '', sos = false, reason } = {}) {
    const room = peer.room;
    const result = room.floor.press({ id: peer.id, name: peer.name, priority: peer.priority, sos: sos || room.sos.has(peer.id) }, requestId);
    if (result.outcome === 'granted') {
      if (result.taken) this.#floorTaken(room, result.taken, result.holder, reason);
      const event = { room: room.name, socket_id: peer.id, name: peer.name, request_id: requestId, floor_generation: result.generation, status: 'granted', holder_priority: peer.priority, priority: peer.priority };
      if (reason) event.reason_code = reason;
      for (const p of room.peers.values()) p.deliver('ptt-floor-granted', event);
      for (const other of room.others(peer)) other.deliver('user-pushed-ptt-button', { room: room.name, socket_id: peer.id, name: peer.name, request_id: requestId, action: 'press', priority: peer.priority, floor_generation: result.generation });
    }
    return result;
  }

  release(peer, { requestId = '', floorId = '', reason } = {}) {
    const room = peer.room;
    const result = room.floor.release(peer.id, floorId);
    if (result.outcome === 'released') this.#announceRelease(room, result.previous, result.generation, requestId || result.previous.requestId, reason);
    return result;
  }

  #dropFloor(peer, reason) {
    const room = peer.room;
    const result = room.floor.drop(peer.id);
    if (result?.outcome === 'released') this.#announceRelease(room, result.previous, result.generation, result.previous.requestId, reason, peer);
  }

  #announceRelease(room, previous, generation, requestId, reason, leaving = null) {
    const event = { room: room.name, socket_id: previous.id, name: previous.name, request_id: requestId, floor_generation: generation, status: 'released' };
    if (reason) event.reason_code = reason;
    for (const p of room.peers.values()) if (p !== leaving) p.deliver('ptt-floor-released', event);
    for (const p of room.peers.values()) {
      if (p.id !== previous.id && p !== leaving) p.deliver('user-released-ptt-button', { room: room.name, socket_id: previous.id, name: previous.name, request_id: requestId, action: 'release', floor_generation: generation });
    }
  }

  #floorTaken(room, taken, holder, reason) {
    const old = room.peers.get(taken.previous.id);
    const event = {
      room: room.name,
      socket_id: holder.id,
      name: holder.name,
      holder_priority: holder.priority,
      floor_generation: taken.generation,
      status: 'released',
      reason_code: reason ?? 'floor_taken',
      taken_from: taken.previous.id,
    };
    old?.deliver('ptt-floor-taken', event);
    for (const p of room.peers.values()) {
      if (p.id !== taken.previous.id) p.deliver('user-released-ptt-button', { room: room.name, socket_id: taken.previous.id, name: taken.previous.name, request_id: taken.previous.requestId, action: 'release', floor_generation: taken.generation });
    }
  }

  floorRefusal(peer) {
    return takeMatching(this.panel.scenario.signaling.floorRefusals, (f) => !f.channel_id || f.channel_id === peer.room?.name);
  }

  // The account's talk priority changed: its peers (and the floor, when they hold it) follow.
  standingChanged(account) {
    const priority = accountPriority(account);
    for (const room of this.rooms.values()) {
      for (const peer of room.peers.values()) {
        if (peer.account?.userId !== account.userId || peer.priority === priority) continue;
        peer.priority = priority;
        if (room.floor.holder?.id === peer.id) room.floor.holder.priority = priority;
        peer.deliver('ptt-standing-changed', { room: room.name, socket_id: peer.id, my_priority: priority, team_rank: account.teamRank, rank: account.rank });
      }
    }
  }

  // -- SOS -------------------------------------------------------------------------------

  startSos(peer, { requestId, location, interruptFloor }) {
    const room = peer.room;
    const existing = room.sos.get(peer.id);
    if (existing) return { sos: existing, generation: room.floor.generation, again: true };
    const sos = { request_id: requestId, name: peer.name, location: location ?? null, since: Date.now() };
    room.sos.set(peer.id, sos);
    if (interruptFloor) this.press(peer, { requestId, sos: true, reason: 'sos_priority' });
    const payload = sosPayload(room, peer, sos);
    for (const target of this.#sosAudience(room, peer)) target.deliver('ptt-start-sos', payload);
    return { sos, generation: room.floor.generation, again: false };
  }

  #endSos(peer, { requestId, reason } = {}) {
    const room = peer.room;
    const sos = room.sos.get(peer.id);
    if (!sos) return null;
    room.sos.delete(peer.id);
    if (room.floor.holder?.id === peer.id && room.floor.holder.sos) this.release(peer, { requestId: sos.request_id, reason: 'sos_ended' });
    const payload = { ...sosPayload(room, peer, sos), request_id: requestId || sos.request_id, status: 'ended' };
    if (reason) payload.reason_code = reason;
    for (const target of this.#sosAudience(room, peer)) target.deliver('ptt-end-sos', payload);
    return sos;
  }

  endSos(peer, options) {
    return this.#endSos(peer, options);
  }

  // Everyone in the room but the caller, and every other socket of the channel's members
  // (other rooms, the account link): an SOS is heard beyond the room.
  #sosAudience(room, peer) {
    const out = room.others(peer);
    const seen = new Set(out.map((p) => p.id));
    seen.add(peer.id);
    const { store, signaling } = this.panel;
    for (const socket of signaling.sockets.values()) {
      if (seen.has(socket.id)) continue;
      const perms = permissionsOn(store, socket.data.account, room.name);
      if (perms?.can_listen !== true) continue;
      seen.add(socket.id);
      out.push({ deliver: (event, data) => signaling.send(socket, event, data) });
    }
    return out;
  }

  // -- whisper ---------------------------------------------------------------------------

  whisper(peer, target) {
    const room = peer.room;
    const previous = room.whispers.get(peer.id);
    if (previous && previous !== target.id) this.endWhisper(peer, { reason: 'replaced' });
    room.whispers.set(peer.id, target.id);
    this.#applyWhisperHiding(room, peer);
    const producerId = peer.media?.producer?.id ?? '';
    target.deliver('ptt-whispering', { room: room.name, name: peer.name, socket_id: peer.id, target: target.id, target_socket_id: target.id, producer_id: producerId });
  }

  // Ends the peer's whisper. `byServer`: the whisperer did not ask, so it hears of it too.
  endWhisper(peer, { reason, byServer = false } = {}) {
    const room = peer.room;
    const targetId = room?.whispers.get(peer.id);
    if (!targetId) return false;
    room.whispers.delete(peer.id);
    this.#applyWhisperHiding(room, peer);
    const payload = { room: room.name, socket_id: peer.id, name: peer.name, target: targetId };
    if (reason) payload.reason = reason;
    room.peers.get(targetId)?.deliver('ptt-end-whispering', payload);
    if (byServer) peer.deliver('ptt-end-whispering', payload);
    return true;
  }

  #endWhispersOf(peer, reason) {
    const room = peer.room;
    this.endWhisper(peer, { reason });
    for (const [from, to] of [...room.whispers]) {
      if (to === peer.id) this.endWhisper(room.peers.get(from), { reason: 'target_left', byServer: true });
    }
  }

  // The target closed its whisper switch: whispers to it end.
  whisperClosedBy(peer) {
    const room = peer.room;
    for (const [from, to] of [...room.whispers]) if (to === peer.id) this.endWhisper(room.peers.get(from), { reason: 'whisper_closed', byServer: true });
  }

  // While a peer whispers, only its target receives its producer.
  #whisperHidesFrom(room, owner, listener) {
    const target = room.whispers.get(owner.id);
    return Boolean(target) && target !== listener.id;
  }

  #applyWhisperHiding(room, owner) {
    const producerId = owner.media?.producer?.id;
    if (!producerId) return;
    for (const listener of room.others(owner)) {
      const consumer = listener.media?.consumers.get(producerId);
      if (!consumer || consumer.closed) continue;
      const hide = this.#whisperHidesFrom(room, owner, listener);
      (hide ? consumer.pause() : consumer.resume()).catch(() => {});
    }
  }

  // -- state -----------------------------------------------------------------------------

  syncState(peer) {
    const room = peer.room;
    const holder = room.floor.holder;
    return {
      ok: true,
      room: room.name,
      producers: room.producers(),
      floor_holder: holder ? holderOf(holder, room.floor.generation) : null,
      floor_generation: room.floor.generation,
      whispering_to: room.whispers.get(peer.id) ?? '',
      whispered_by: room.whisperedBy(peer.id),
      participants: [...room.peers.values()].map(participantOf),
      active_sos: [...room.sos.keys()],
    };
  }

  state() {
    return [...this.rooms.values()].map((room) => ({
      room: room.name,
      floor: { holder: room.floor.holder ? holderOf(room.floor.holder, room.floor.generation) : null, generation: room.floor.generation },
      sos: [...room.sos.entries()].map(([id, s]) => ({ socket_id: id, request_id: s.request_id, name: s.name })),
      whispers: [...room.whispers.entries()].map(([from, to]) => ({ from, to })),
      peers: [...room.peers.values()].map((p) => ({
        ...participantOf(p),
        login: p.account?.login ?? null,
        send_transport: p.media?.send?.id ?? null,
        recv_transport: p.media?.recv?.id ?? null,
        producer: p.media?.producer ? { id: p.media.producer.id, paused: p.media.producer.paused } : null,
        consumers: p.media ? [...p.media.consumers.entries()].map(([producerId, c]) => ({ id: c.id, producer_id: producerId, paused: c.paused })) : [],
      })),
    }));
  }

  peerById(id) {
    for (const room of this.rooms.values()) if (room.peers.has(id)) return room.peers.get(id);
    return null;
  }
}

function holderOf(holder, generation) {
  return { socket_id: holder.id, name: holder.name, priority: holder.priority, sos: holder.sos, floor_generation: generation };
}

function sosPayload(room, peer, sos) {
  const out = {
    room: room.name,
    channel_id: room.name,
    name: sos.name ?? peer.name,
    socket_id: peer.id,
    user_id: peer.account?.userId ?? null,
    request_id: sos.request_id,
    priority: 'emergency',
    status: 'active',
  };
  if (sos.location) out.location = sos.location;
  return out;
}
