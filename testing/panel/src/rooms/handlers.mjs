// The channel socket's events: each is checked against the socket's admission and the account's
// permissions on the channel, applied to the room and answered with the acknowledgement keys the
// clients read. The sender of every event is the socket itself; ids and names in a payload that
// claim to be someone else are ignored.
import { CodedError, accountPriority, newPeer, permissionsOn } from './rooms.mjs';

const text = (v) => (typeof v === 'string' ? v.trim() : typeof v === 'number' ? String(v) : '');
const finite = (v) => (typeof v === 'number' && Number.isFinite(v) ? v : typeof v === 'string' && v.trim() !== '' && Number.isFinite(Number(v)) ? Number(v) : null);

export function attachRoomHandlers(socket, panel) {
  const { signaling, rooms, store } = panel;
  const admission = socket.data.admission;
  const account = socket.data.account;
  const peer = newPeer({
    id: socket.id,
    name: account.displayName,
    account,
    priority: accountPriority(account),
    socket,
    deliver: (event, data) => signaling.send(socket, event, data),
  });
  socket.data.peer = peer;
  const on = (event, handler) => signaling.handle(socket, event, handler);
  const perms = () => (peer.room ? permissionsOn(store, account, peer.room.name) : null) ?? {};
  const others = (payload) => { for (const other of peer.room.others(peer)) other.deliver(...payload); };
  // Room-scoped requests: the peer must be in the room it names (or name none).
  const inRoom = (data) => Boolean(peer.room) && (!text(data.room) || text(data.room) === peer.room.name);

  on('ptt-join-request', async (data) => {
    const room = text(data.room);
    if (!room) throw new CodedError('bad_request', 'room is required.');
    if (admission.operation === 'presence' || admission.channelId !== room) {
      return { ok: false, error: 'channel_mismatch', code: 'channel_mismatch', asked_room: room, admitted_room: admission.channelId };
    }
    const channelPerms = permissionsOn(store, account, room);
    if (channelPerms?.can_listen !== true) return { ok: false, error: 'channel_denied', code: 'channel_denied' };
    peer.name = text(data.name) || account.displayName;
    await rooms.join(peer, room);
    // The answer follows the acknowledgement, as its own event.
    setImmediate(() => {
      if (peer.media && socket.connected) peer.deliver('joined-room', rooms.joinedRoomPayload(peer));
    });
    return { ok: true, room, socket_id: socket.id };
  });

  on('ptt-connect-transport', async (data) => {
    const transport = rooms.ownTransport(peer, text(data.transportId));
    try {
      await transport.connect({ dtlsParameters: data.dtlsParameters });
    } catch (err) {
      throw new CodedError('connect_failed', String(err.message ?? err));
    }
    return { ok: true, result: 'connected', transportId: transport.id };
  });

  on('ptt-create-producer', async (data) => {
    if (!peer.room) throw new CodedError('not_in_channel', 'Join the channel first.');
    const transport = rooms.ownTransport(peer, text(data.transportId));
    if (transport !== peer.media.send) throw new CodedError('bad_request', 'Producers go on the send transport.');
    if (perms().can_speak !== true) throw new CodedError('channel_speak_denied', 'This account may not speak on this channel.');
    const producer = await rooms.produce(peer, { transport, kind: data.kind, rtpParameters: data.rtpParameters, appData: data.appData });
    return { ok: true, id: producer.id, producerId: producer.id };
  });

  on('ptt-create-consumer', async (data) => {
    if (!peer.room) return { ok: false, error: 'stream_ended' };
    const transport = rooms.ownTransport(peer, text(data.transportId));
    if (transport !== peer.media.recv) throw new CodedError('bad_request', 'Consumers go on the receive transport.');
    const producerId = text(data.producerId);
    const consumer = await rooms.consume(peer, { producerId, transport, rtpCapabilities: data.rtpCapabilities });
    if (!consumer) return { ok: false, error: 'stream_ended', producerId };
    return { ok: true, id: consumer.id, producerId, kind: consumer.kind, rtpParameters: consumer.rtpParameters, type: consumer.type, producerPaused: consumer.producerPaused };
  });

  on('ptt-close-consumer', async (data) => ({ ok: true, closed: rooms.closeConsumer(peer, text(data.producerId)) }));

  on('ptt-leave-channel', async () => ({ ok: true, left: rooms.leave(peer) }));

  // -- floor ---------------------------------------------------------------------------

  on('user-pushed-ptt-button', async (data) => {
    const requestId = text(data.request_id);
    if (!inRoom(data)) return { ok: false, status: 'denied', reason_code: 'not_in_channel', rejoin_required: true, request_id: requestId };
    if (perms().can_speak !== true) return { ok: false, status: 'denied', reason_code: 'channel_speak_denied', request_id: requestId, room: peer.room.name };
    const refusal = rooms.floorRefusal(peer);
    if (refusal) {
      const answer = { ok: false, status: refusal.status ?? 'denied', reason_code: refusal.code ?? 'floor_denied', request_id: requestId, room: peer.room.name, floor_generation: peer.room.floor.generation };
      peer.deliver(answer.status === 'busy' ? 'ptt-floor-busy' : 'ptt-floor-denied', answer);
      return answer;
    }
    const result = rooms.press(peer, { requestId });
    const room = peer.room.name;
    if (result.outcome === 'busy') {
      const { holder } = result;
      const answer = {
        ok: false, status: 'busy', reason_code: result.reason, room, request_id: requestId,
        socket_id: holder.id, name: holder.name, holder_priority: holder.priority, because: result.because,
        floor_generation: result.generation, my_priority: peer.priority,
      };
      peer.deliver('ptt-floor-busy', answer);
      return answer;
    }
    if (!peer.media?.producer || peer.media.producer.closed) {
      // Granted, but nothing of this client's reaches the room.
      setImmediate(() => peer.deliver('ptt-error', { code: 'no_stream', reason_code: 'no_stream', rejoin_required: true, room, message: 'No audio producer on this channel.' }));
    }
    return {
      ok: true, status: 'granted', room, request_id: requestId, floor_id: result.holder.floorId,
      floor_generation: result.generation, socket_id: peer.id, name: peer.name, holder_priority: peer.priority, my_priority: peer.priority,
    };
  });

  on('user-released-ptt-button', async (data) => {
    const requestId = text(data.request_id);
    if (!inRoom(data)) return { ok: false, status: 'released', reason_code: 'not_in_channel', rejoin_required: true, request_id: requestId };
    const result = rooms.release(peer, { requestId, floorId: text(data.floor_id) });
    const answer = { ok: true, status: 'released', room: peer.room.name, request_id: requestId, floor_generation: result.generation };
    if (result.outcome === 'not_holder') answer.reason_code = 'floor_not_held';
    if (result.outcome === 'stale_floor') answer.reason_code = 'floor_id_stale';
    return answer;
  });

  // -- SOS -----------------------------------------------------------------------------

  on('ptt-start-sos', async (data) => {
    const requestId = text(data.request_id);
    if (!inRoom(data)) return { ok: false, status: 'denied', reason_code: 'not_in_channel', rejoin_required: true, request_id: requestId };
    if (perms().can_send_sos !== true) return { ok: false, status: 'denied', reason_code: 'sos_not_allowed', request_id: requestId, room: peer.room.name };
    let location = null;
    if (data.location && typeof data.location === 'object') {
      const latitude = finite(data.location.latitude);
      const longitude = finite(data.location.longitude);
      if (latitude !== null && longitude !== null) location = { latitude, longitude };
    }
    const { sos, generation } = rooms.startSos(peer, { requestId, location, interruptFloor: data.interrupt_floor !== false });
    return { ok: true, status: 'granted', sos_status: 'active', room: peer.room.name, request_id: sos.request_id, socket_id: peer.id, name: peer.name, floor_generation: generation };
  });

  on('ptt-end-sos', async (data) => {
    const requestId = text(data.request_id);
    if (!peer.room) return { ok: true, status: 'ended', reason_code: 'not_in_channel', request_id: requestId };
    const ended = rooms.endSos(peer, { requestId });
    const answer = { ok: true, status: 'ended', room: peer.room.name, request_id: requestId || ended?.request_id || '', socket_id: peer.id };
    if (!ended) answer.reason_code = 'sos_not_active';
    return answer;
  });

  // -- whisper -------------------------------------------------------------------------

  on('ptt-whispering', async (data) => {
    if (!inRoom(data)) return { ok: false, reason: 'not_in_channel' };
    if (perms().can_whisper !== true) return { ok: false, reason: 'whisper_not_allowed' };
    const targetId = text(data.target_socket_id) || text(data.target);
    const target = peer.room.peers.get(targetId);
    if (!target) return { ok: false, reason: 'target_not_in_channel' };
    if (target === peer) return { ok: false, reason: 'whisper_to_self' };
    if (target.status.whisperClosed) return { ok: false, reason: 'whisper_closed' };
    const busyWith = peer.room.whisperedBy(target.id);
    if (busyWith && busyWith !== peer.id) return { ok: false, reason: 'target_busy' };
    rooms.whisper(peer, target);
    return { ok: true, room: peer.room.name, target: target.id };
  });

  on('ptt-end-whispering', async () => ({ ok: true, ended: peer.room ? rooms.endWhisper(peer, { reason: 'ended' }) : false }));

  on('ptt-whisper-status', async (data) => {
    if (!inRoom(data)) return { ok: false, reason_code: 'not_in_channel' };
    peer.status.whisperClosed = data.status !== true;
    others(['ptt-whisper-status', { room: peer.room.name, socket_id: peer.id, status: !peer.status.whisperClosed }]);
    if (peer.status.whisperClosed) rooms.whisperClosedBy(peer);
    return { ok: true };
  });

  // -- statuses, text, reactions, location, link quality ---------------------------------

  on('ptt-hand-status', async (data) => {
    if (!inRoom(data)) return { ok: false, reason_code: 'not_in_channel' };
    peer.status.handRaised = data.status === true;
    others(['ptt-hand-status', { room: peer.room.name, name: peer.name, socket_id: peer.id, status: peer.status.handRaised }]);
    return { ok: true };
  });

  on('ptt-speaker-status', async (data) => {
    if (!inRoom(data)) return { ok: false, reason_code: 'not_in_channel' };
    peer.status.speakerMuted = data.status === true;
    others(['ptt-speaker-status', { room: peer.room.name, socket_id: peer.id, status: peer.status.speakerMuted }]);
    return { ok: true };
  });

  on('ptt-listen-status', async (data) => {
    if (!inRoom(data)) return { ok: false, reason_code: 'not_in_channel' };
    peer.status.audioMuted = data.audio_muted === true;
    peer.status.whisperClosed = data.whisper_closed === true;
    others(['ptt-listen-status', { room: peer.room.name, socket_id: peer.id, audio_muted: peer.status.audioMuted, whisper_closed: peer.status.whisperClosed }]);
    if (peer.status.whisperClosed) rooms.whisperClosedBy(peer);
    return { ok: true };
  });

  on('ptt-reaction', async (data) => {
    if (!inRoom(data)) return { ok: false, reason_code: 'not_in_channel' };
    const reaction = text(data.reaction);
    if (!reaction) return { ok: false, reason_code: 'reaction_missing' };
    others(['ptt-reaction', { room: peer.room.name, socket_id: peer.id, name: peer.name, reaction }]);
    return { ok: true };
  });

  on('ptt-message', async (data) => {
    if (!inRoom(data)) return { ok: false, reason_code: 'not_in_channel' };
    const message = typeof data.message === 'string' ? data.message : '';
    if (!message.trim()) return { ok: false, reason_code: 'message_empty' };
    others(['ptt-message', { room: peer.room.name, name: peer.name, socket_id: peer.id, user_id: account.userId, message, sent_at: new Date().toISOString() }]);
    return { ok: true };
  });

  on('ptt-private-message', async (data) => {
    if (!inRoom(data)) return { ok: false, reason_code: 'not_in_channel' };
    const message = typeof data.message === 'string' ? data.message : '';
    const receiver = peer.room.peers.get(text(data.receiver));
    if (!message.trim() || !receiver || receiver === peer) return { ok: false, reason_code: 'receiver_not_in_channel' };
    receiver.deliver('ptt-private-message', { room: peer.room.name, name: peer.name, socket_id: peer.id, message, receiver: receiver.id });
    return { ok: true };
  });

  on('send-my-location', async (data) => {
    if (!inRoom(data)) return { ok: false, reason_code: 'not_in_channel' };
    const latitude = finite(data.location?.latitude);
    const longitude = finite(data.location?.longitude);
    if (latitude === null || longitude === null || Math.abs(latitude) > 90 || Math.abs(longitude) > 180) return { ok: false, reason_code: 'location_invalid' };
    peer.status.location = { latitude, longitude, source: text(data.location.source) || 'geolocation' };
    const payload = { room: peer.room.name, name: peer.name, socket_id: peer.id, location: peer.status.location };
    for (const other of peer.room.others(peer)) {
      // Positions go to those who may see the map.
      if (!other.account || permissionsOn(store, other.account, peer.room.name)?.can_view_map === true) other.deliver('user-location', payload);
    }
    return { ok: true };
  });

  on('ptt-link-quality', async (data) => {
    if (!inRoom(data)) return { ok: false, reason_code: 'not_in_channel' };
    peer.status.linkQuality = text(data.quality);
    peer.status.linkProtocol = text(data.protocol);
    others(['ptt-link-quality', { room: peer.room.name, socket_id: peer.id, name: peer.name, quality: peer.status.linkQuality, protocol: peer.status.linkProtocol }]);
    return { ok: true };
  });

  on('ptt-sync-state', async (data) => {
    if (!inRoom(data)) return { ok: false, rejoin_required: true, reason_code: 'not_in_channel' };
    return { ...rooms.syncState(peer), reason: text(data.reason) };
  });

  // After whatever this socket still has in hand, so a join that was under way is undone too.
  socket.on('disconnect', () => {
    socket.data.queue = socket.data.queue.then(() => rooms.leave(peer, { reason: 'disconnected' }));
  });
}
