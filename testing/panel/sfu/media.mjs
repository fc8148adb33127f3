// The panel's SFU: one mediasoup worker, one router per room, and the signalling handlers that
// create transports, connect them, produce and consume the way the channel socket carries them
// ("ptt-join-request" → "joined-room", "ptt-connect-transport", "ptt-create-producer",
// "ptt-create-consumer", "ptt-close-consumer", "ptt-leave-channel").
//
// Attach to a socket.io server with `sfu.attach(socket, peer)` for every connected socket; the
// socket only needs socket.io's `id`, `on(event, (data, ack) => …)` and `emit(event, data)`.
import { existsSync } from 'node:fs';
import { homedir } from 'node:os';
import path from 'node:path';

export const MEDIASOUP_VERSION = '3.19.3';

// The worker is not downloaded by npm (no install scripts); setup.sh builds it into this cache.
export function defaultWorkerBin() {
  const cache = process.env.XDG_CACHE_HOME || path.join(homedir(), '.cache');
  return path.join(cache, 'zelmor', `mediasoup-worker-${MEDIASOUP_VERSION}`, 'mediasoup-worker');
}

// mediasoup reads MEDIASOUP_WORKER_BIN when it is first imported.
export async function loadMediasoup() {
  if (!process.env.MEDIASOUP_WORKER_BIN) process.env.MEDIASOUP_WORKER_BIN = defaultWorkerBin();
  if (!existsSync(process.env.MEDIASOUP_WORKER_BIN)) {
    throw new Error(`mediasoup worker not found at ${process.env.MEDIASOUP_WORKER_BIN}; run scripts/setup`);
  }
  return import('mediasoup');
}

export const OPUS = { kind: 'audio', mimeType: 'audio/opus', clockRate: 48000, channels: 2 };

// Options:
//   listenIp      address the media ports listen on (default 127.0.0.1)
//   announcedAddress  address given to clients when it differs from listenIp
//   rtcMinPort/rtcMaxPort  UDP range (default 40000–49999)
//   iceServers    list handed to clients in "joined-room" (default none)
//   logLevel      worker log level (default 'warn')
export async function createSfu(options = {}) {
  const mediasoup = await loadMediasoup();
  const worker = await mediasoup.createWorker({
    logLevel: options.logLevel ?? 'warn',
    rtcMinPort: options.rtcMinPort ?? 40000,
    rtcMaxPort: options.rtcMaxPort ?? 49999,
  });
  const listenIp = options.listenIp ?? '127.0.0.1';
  const rooms = new Map(); // room name -> { router, peers: Map<socketId, Peer> }
  const transports = new Map(); // transport id -> { transport, peer }
  const producers = new Map(); // producer id -> { producer, peer }
  let closed = false;

  async function roomOf(name) {
    let room = rooms.get(name);
    if (!room) {
      room = { name, routerPromise: worker.createRouter({ mediaCodecs: [OPUS] }), peers: new Map() };
      rooms.set(name, room);
    }
    room.router ??= await room.routerPromise;
    return room;
  }

  async function createTransport(router, peer) {
    const transport = await router.createWebRtcTransport({
      listenInfos: [{ protocol: 'udp', ip: listenIp, announcedAddress: options.announcedAddress }],
      enableUdp: true,
      enableTcp: false,
      appData: { socketId: peer.socket.id },
    });
    transports.set(transport.id, { transport, peer });
    transport.observer.on('close', () => transports.delete(transport.id));
    return transport;
  }

  const transportOptions = (t) => ({
    id: t.id,
    iceParameters: t.iceParameters,
    iceCandidates: t.iceCandidates,
    dtlsParameters: t.dtlsParameters,
  });

  // Everything one socket has in its room goes; the others hear of its producers and of it.
  function leave(peer, { announce = true } = {}) {
    const room = peer.room;
    if (!room) return;
    for (const producer of peer.producers.values()) closeProducer(producer, room);
    for (const t of [peer.sendTransport, peer.recvTransport]) t?.close();
    peer.sendTransport = peer.recvTransport = null;
    peer.producers.clear();
    peer.consumers.clear();
    room.peers.delete(peer.socket.id);
    peer.room = null;
    if (announce) for (const other of room.peers.values()) other.socket.emit('peer-disconnected', { socket_id: peer.socket.id, room: room.name });
  }

  function closeProducer(producer, room) {
    producers.delete(producer.id);
    producer.close();
    for (const other of room.peers.values()) {
      other.socket.emit('producer-closed', { producer_id: producer.id, producerId: producer.id, room: room.name });
    }
  }

  function participant(peer) {
    return { socket_id: peer.socket.id, name: peer.name, room: peer.room?.name ?? '' };
  }

  function attach(socket, info = {}) {
    const peer = {
      socket,
      name: info.name ?? '',
      room: null,
      sendTransport: null,
      recvTransport: null,
      producers: new Map(),
      consumers: new Map(), // producer id -> consumer
    };
    // One handler at a time per socket keeps join and produce of one client in order.
    let queue = Promise.resolve();
    const on = (event, handler) =>
      socket.on(event, (data, ack) => {
        queue = queue.then(async () => {
          try {
            const answer = await handler(data ?? {});
            if (typeof ack === 'function') ack(answer ?? {});
          } catch (err) {
            if (typeof ack === 'function') ack({ error: err.code ?? 'sfu_error', message: String(err.message ?? err) });
          }
        });
      });

    on('ptt-join-request', async ({ room: roomName, name }) => {
      if (typeof roomName !== 'string' || !roomName.trim()) throw Object.assign(new Error('room missing'), { code: 'bad_request' });
      if (peer.room) leave(peer);
      const room = await roomOf(roomName.trim());
      peer.name = typeof name === 'string' ? name : peer.name;
      peer.room = room;
      peer.sendTransport = await createTransport(room.router, peer);
      peer.recvTransport = await createTransport(room.router, peer);
      const existingPeers = [...room.peers.values()].map(participant);
      const existingProducers = [];
      for (const other of room.peers.values()) {
        for (const p of other.producers.values()) existingProducers.push({ producer: p.id, socket_id: other.socket.id, name: other.name });
      }
      room.peers.set(socket.id, peer);
      for (const other of room.peers.values()) {
        if (other !== peer) other.socket.emit('new-participant-joined', participant(peer));
      }
      // The answer follows the acknowledgement, as a separate event.
      setImmediate(() =>
        socket.emit('joined-room', {
          room: room.name,
          iceServers: options.iceServers ?? [],
          routerRtpCapabilities: room.router.rtpCapabilities,
          sendTransportOptions: transportOptions(peer.sendTransport),
          recvTransportOptions: transportOptions(peer.recvTransport),
          existingPeers: [...existingPeers, participant(peer)],
          existingProducers,
        }),
      );
      return { joined: true };
    });

    const ownTransport = (id) => {
      const entry = transports.get(id);
      if (!entry || entry.peer !== peer) throw Object.assign(new Error('unknown transport'), { code: 'unknown_transport' });
      return entry.transport;
    };

    on('ptt-connect-transport', async ({ transportId, dtlsParameters }) => {
      await ownTransport(transportId).connect({ dtlsParameters });
      return { result: 'connected' };
    });

    on('ptt-create-producer', async ({ transportId, kind, rtpParameters, appData }) => {
      const transport = ownTransport(transportId);
      if (transport !== peer.sendTransport) throw Object.assign(new Error('not a send transport'), { code: 'bad_request' });
      const producer = await transport.produce({ kind, rtpParameters, appData: { ...(appData ?? {}), socketId: socket.id } });
      producers.set(producer.id, { producer, peer });
      peer.producers.set(producer.id, producer);
      producer.observer.on('close', () => {
        producers.delete(producer.id);
        peer.producers.delete(producer.id);
      });
      const room = peer.room;
      for (const other of room.peers.values()) {
        if (other !== peer) other.socket.emit('ptt-new-producer', { producerId: producer.id, socket_id: socket.id, name: peer.name, room: room.name });
      }
      return { id: producer.id };
    });

    on('ptt-create-consumer', async ({ producerId, transportId, rtpCapabilities }) => {
      const transport = ownTransport(transportId);
      const source = producers.get(producerId);
      if (!source || source.producer.closed || source.peer.room !== peer.room) return { error: 'stream_ended' };
      if (!peer.room.router.canConsume({ producerId, rtpCapabilities })) throw Object.assign(new Error('cannot consume'), { code: 'cannot_consume' });
      peer.consumers.get(producerId)?.close();
      const consumer = await transport.consume({ producerId, rtpCapabilities, paused: false });
      peer.consumers.set(producerId, consumer);
      const forget = () => {
        if (peer.consumers.get(producerId) === consumer) peer.consumers.delete(producerId);
      };
      consumer.observer.on('close', forget);
      consumer.on('producerclose', () => consumer.close());
      return { id: consumer.id, producerId, kind: consumer.kind, rtpParameters: consumer.rtpParameters };
    });

    on('ptt-close-consumer', async ({ producerId }) => {
      const consumer = peer.consumers.get(producerId);
      consumer?.close();
      return { closed: Boolean(consumer) };
    });

    on('ptt-leave-channel', async () => {
      leave(peer);
      return { left: true };
    });

    socket.on('disconnect', () => leave(peer));
    return peer;
  }

  return {
    worker,
    attach,
    // For tests and diagnostics.
    transport: (id) => transports.get(id)?.transport,
    producer: (id) => producers.get(id)?.producer,
    // An Opus producer in `roomName` fed by plain RTP to the returned loopback port (payload
    // type 100, `ssrc`), so that a test can send with whatever delays it wants.
    async plainProducer(roomName, ssrc) {
      const room = await roomOf(roomName);
      const transport = await room.router.createPlainTransport({ listenInfo: { protocol: 'udp', ip: '127.0.0.1' }, rtcpMux: true, comedia: true });
      const producer = await transport.produce({
        kind: 'audio',
        rtpParameters: {
          codecs: [{ mimeType: 'audio/opus', payloadType: 100, clockRate: 48000, channels: 2, parameters: {} }],
          encodings: [{ ssrc }],
        },
      });
      producers.set(producer.id, { producer, peer: { room } });
      return { producerId: producer.id, port: transport.tuple.localPort };
    },
    async close() {
      if (closed) return;
      closed = true;
      worker.close();
    },
  };
}
