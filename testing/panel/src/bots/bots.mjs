// The panel's bots, members of a room without a client: a talking bot sends a known tone into
// its own producer (a plain RTP transport fed by a GStreamer pipeline), a listening bot consumes
// every producer of its room (each over a plain RTP transport into a GStreamer pipeline that
// decodes it) and records when packets arrive and how loud they decode. Tests drive both through
// the control API to prove "I hear them" and "they hear me" with one client.
import crypto from 'node:crypto';
import { spawn } from 'node:child_process';
import dgram from 'node:dgram';
import readline from 'node:readline';
import { newPeer } from '../rooms/rooms.mjs';
import { isCallRoom } from '../calls/calls.mjs';

const GST = process.env.ZELMOR_GST_LAUNCH ?? 'gst-launch-1.0';
const OPUS_PT = 100;

export class BotPark {
  constructor(panel) {
    this.panel = panel;
    this.bots = new Map();
    this.next = 1;
    panel.sfu.onWorkerGone(() => {
      for (const bot of this.bots.values()) bot.mediaLost();
    });
  }

  // spec: {kind: "talking"|"listening", channel_id, name, priority, tone: {freq, volume},
  //        talking (start sending at once), hold_floor (take the floor while talking),
  //        cycle: {on_ms, off_ms} (talk on and off by itself)}
  async create(spec) {
    const kind = spec.kind ?? 'talking';
    if (!['talking', 'listening'].includes(kind)) throw new Error('kind must be talking or listening');
    const channelId = String(spec.channel_id ?? '').trim();
    if (!this.panel.store.channels.some((c) => c.channel_id === channelId) && !isCallRoom(this.panel.store, channelId)) throw new Error(`no channel ${channelId}`);
    const id = `bot-${this.next++}-${crypto.randomBytes(3).toString('hex')}`;
    const bot = kind === 'talking' ? new TalkingBot(this.panel, id, channelId, spec) : new ListeningBot(this.panel, id, channelId, spec);
    this.bots.set(id, bot);
    try {
      await bot.start();
    } catch (err) {
      this.bots.delete(id);
      bot.stop();
      throw err;
    }
    return bot;
  }

  async startSeeded(list) {
    for (const spec of list) await this.create(spec);
  }

  // After the worker came back: every bot joins its room again.
  async recover() {
    for (const bot of this.bots.values()) await bot.start();
  }

  get(id) {
    return this.bots.get(id) ?? null;
  }

  remove(id) {
    const bot = this.bots.get(id);
    if (!bot) return false;
    bot.stop();
    this.bots.delete(id);
    return true;
  }

  stopAll() {
    for (const bot of this.bots.values()) bot.stop();
    this.bots.clear();
  }
}

class Bot {
  constructor(panel, id, channelId, spec) {
    this.panel = panel;
    this.id = id;
    this.channelId = channelId;
    this.spec = spec;
    this.processes = new Set();
    this.stopped = false;
    // What reaches a bot is logged like what reaches a client ("out"), so tests can see it.
    const deliver = (event, data) => {
      panel.log.addSocket({ direction: 'out', event, socketId: id, data, note: 'bot' });
      this.onEvent(event, data);
    };
    // A bot may stand for a member ("user_id"), so clients can name it from their directory.
    const userId = Number(spec.user_id);
    const account = Number.isInteger(userId) && userId > 0 ? { userId, login: null, displayName: spec.name ?? null } : null;
    this.peer = newPeer({ id, name: spec.name ?? id, account, priority: Number(spec.priority ?? 0), bot: true, deliver });
  }

  async join() {
    const { router } = await this.panel.rooms.join(this.peer, this.channelId);
    return router;
  }

  run(args, onLine) {
    // Line-buffered, so levels arrive as they are measured.
    const child = spawn('stdbuf', ['-oL', GST, ...args], { stdio: ['ignore', 'pipe', 'pipe'] });
    this.processes.add(child);
    // A sender that dies on its own is kept in the bot's description, so a test that stops
    // hearing the bot can tell a dead sender from a fault of the client.
    const stderr = [];
    readline.createInterface({ input: child.stderr }).on('line', (line) => {
      stderr.push(line);
      if (stderr.length > 20) stderr.shift();
    });
    child.on('exit', (code, signal) => {
      const ours = !this.processes.has(child);
      this.processes.delete(child);
      if (ours || this.stopped) return;
      this.exited = { code, signal, stderr: stderr.join('\n') };
      this.panel.log.addSocket({ direction: 'bot', event: 'gstreamer_exited', socketId: this.id, data: this.exited });
    });
    child.on('error', (err) => {
      this.processes.delete(child);
      this.panel.log.addSocket({ direction: 'bot', event: 'gstreamer_failed', socketId: this.id, data: { message: err.message } });
    });
    if (onLine) readline.createInterface({ input: child.stdout }).on('line', onLine);
    else child.stdout.resume();
    return child;
  }

  killProcesses() {
    const children = [...this.processes];
    this.processes.clear();
    for (const child of children) child.kill('SIGKILL');
  }

  mediaLost() {
    this.killProcesses();
  }

  stop() {
    this.stopped = true;
    this.killProcesses();
    this.panel.rooms.leave(this.peer);
  }

  onEvent() {}

  describe() {
    return { id: this.id, kind: this.kind, channel_id: this.channelId, name: this.peer.name, socket_id: this.id, priority: this.peer.priority, in_room: Boolean(this.peer.room), processes: this.processes.size, exited: this.exited ?? null };
  }
}

class TalkingBot extends Bot {
  kind = 'talking';

  async start() {
    this.killProcesses();
    const router = await this.join();
    const transport = await this.panel.sfu.plainTransport(router, { comedia: true, appData: { peer: this.id } });
    this.peer.media.send = transport;
    this.ssrc = crypto.randomInt(1, 2 ** 31);
    const producer = await transport.produce({
      kind: 'audio',
      rtpParameters: {
        codecs: [{ mimeType: 'audio/opus', payloadType: OPUS_PT, clockRate: 48000, channels: 2, parameters: { 'sprop-stereo': 1 } }],
        encodings: [{ ssrc: this.ssrc }],
      },
      paused: true,
      appData: { peer: this.id },
    });
    this.panel.rooms.adoptProducer(this.peer, producer);
    const tone = this.spec.tone ?? {};
    this.freq = Number(tone.freq ?? 440);
    this.volume = Number(tone.volume ?? 0.3);
    this.run([
      '-q', 'audiotestsrc', 'is-live=true', 'wave=sine', `freq=${this.freq}`, `volume=${this.volume}`,
      '!', 'audio/x-raw,rate=48000,channels=2', '!', 'opusenc', 'bitrate=32000', 'frame-size=20',
      '!', 'rtpopuspay', `pt=${OPUS_PT}`, `ssrc=${this.ssrc}`,
      '!', 'udpsink', 'host=127.0.0.1', `port=${transport.tuple.localPort}`,
    ]);
    this.talking = false;
    if (this.spec.talking) await this.talk(true);
    if (this.spec.cycle && !this.cycleTimer) this.#cycle();
  }

  // Talking sends the tone into the room; with hold_floor the bot takes the floor first and does
  // not talk when the floor is busy.
  async talk(on, { holdFloor = this.spec.hold_floor === true } = {}) {
    const producer = this.peer.media?.producer;
    if (!producer || producer.closed) throw new Error('the bot has no producer');
    if (on) {
      if (holdFloor) {
        const result = this.panel.rooms.press(this.peer, { requestId: `floor-${Date.now()}000` });
        if (result.outcome === 'busy') return { talking: false, floor: 'busy', holder: result.holder.id };
        this.holdsFloor = true;
      }
      await producer.resume();
      this.talking = true;
      return { talking: true, floor: holdFloor ? 'granted' : 'not_asked' };
    }
    await producer.pause();
    this.talking = false;
    if (this.holdsFloor) {
      this.holdsFloor = false;
      if (this.peer.room) this.panel.rooms.release(this.peer, {});
    }
    return { talking: false };
  }

  #cycle() {
    const { on_ms: onMs = 2000, off_ms: offMs = 6000 } = this.spec.cycle;
    const tick = async (on) => {
      if (this.stopped) return;
      try {
        if (this.peer.media?.producer) await this.talk(on);
      } catch {
        // The worker may be gone for a moment; the next turn tries again.
      }
      this.cycleTimer = setTimeout(() => tick(!on), on ? onMs : offMs);
      this.cycleTimer.unref();
    };
    this.cycleTimer = setTimeout(() => tick(true), 1000);
    this.cycleTimer.unref();
  }

  onEvent(event) {
    // Somebody above the bot took the floor: it stops talking, as a client would.
    if (event === 'ptt-floor-taken' && this.talking) {
      this.holdsFloor = false;
      this.peer.media?.producer?.pause().catch(() => {});
      this.talking = false;
    }
  }

  stop() {
    clearTimeout(this.cycleTimer);
    super.stop();
  }

  describe() {
    return { ...super.describe(), producer_id: this.peer.media?.producer?.id ?? null, talking: this.talking === true, holds_floor: this.holdsFloor === true, tone: { freq: this.freq, volume: this.volume } };
  }
}

class ListeningBot extends Bot {
  kind = 'listening';
  streams = new Map(); // producer id -> record

  async start() {
    this.killProcesses();
    this.pending = new Set();
    await this.join();
    for (const { producer } of this.peer.room.producers()) if (producer) this.#listen(producer);
  }

  onEvent(event, data) {
    if (event === 'ptt-new-producer') this.#listen(data.producerId);
    if (event === 'producer-closed') {
      const record = this.streams.get(data.producerId);
      if (record) record.closed_at = new Date().toISOString();
      record?.process?.kill('SIGKILL');
    }
  }

  async #listen(producerId) {
    if (!producerId || this.pending.has(producerId) || this.stopped) return;
    this.pending.add(producerId);
    try {
      const owner = this.peer.room?.ownerOfProducer(producerId);
      const router = this.peer.media?.router;
      if (!owner || !router) return;
      const transport = await this.panel.sfu.plainTransport(router, { comedia: false, appData: { peer: this.id, producerId } });
      const consumer = await this.panel.rooms.consume(this.peer, { producerId, transport, rtpCapabilities: router.rtpCapabilities });
      if (!consumer) {
        transport.close();
        return;
      }
      consumer.observer.on('close', () => transport.close());
      const record = {
        producer_id: producerId, socket_id: owner.id, name: owner.name, packets: 0, first_packet_at: null, last_packet_at: null,
        first_packet_ns: null, last_packet_ns: null, level_db: null, loudest_db: null, levels: [], closed_at: null,
      };
      this.streams.set(producerId, record);
      await consumer.enableTraceEvent(['rtp']);
      consumer.on('trace', (trace) => {
        if (trace.type !== 'rtp') return;
        const now = new Date().toISOString();
        const ns = process.hrtime.bigint().toString();
        record.packets += 1;
        record.first_packet_at ??= now;
        record.first_packet_ns ??= ns;
        record.last_packet_at = now;
        record.last_packet_ns = ns;
      });
      const port = await freeUdpPort();
      const pt = consumer.rtpParameters.codecs[0].payloadType;
      record.process = this.run([
        '-m', 'udpsrc', `port=${port}`, 'address=127.0.0.1', `caps=application/x-rtp,media=audio,encoding-name=OPUS,clock-rate=48000,payload=${pt}`,
        '!', 'rtpjitterbuffer', 'latency=40', '!', 'rtpopusdepay', '!', 'opusdec', '!', 'audioconvert',
        '!', 'level', `interval=${this.levelIntervalNs()}`, 'post-messages=true', '!', 'fakesink', 'sync=false',
      ], (line) => {
        const m = /rms=\([^)]*\)[<{]\s*([^>}]*)[>}]/.exec(line);
        if (!m) return;
        const values = m[1].split(',').map(Number).filter(Number.isFinite);
        if (!values.length) return;
        const db = Math.round((values.reduce((a, b) => a + b, 0) / values.length) * 10) / 10;
        record.level_db = db;
        record.loudest_db = record.loudest_db === null ? db : Math.max(record.loudest_db, db);
        record.levels.push({ at: new Date().toISOString(), at_ns: process.hrtime.bigint().toString(), db });
        if (record.levels.length > 100) record.levels.shift();
      });
      await transport.connect({ ip: '127.0.0.1', port });
    } finally {
      this.pending.delete(producerId);
    }
  }

  // Levels every 100 ms unless the bot was created with finer steps (latency measurements).
  levelIntervalNs() {
    const ms = Number(this.spec.level_interval_ms ?? 100);
    return Math.round(Math.min(1000, Math.max(5, Number.isFinite(ms) ? ms : 100)) * 1e6);
  }

  clear() {
    for (const record of this.streams.values()) {
      Object.assign(record, { packets: 0, first_packet_at: null, last_packet_at: null, first_packet_ns: null, last_packet_ns: null, level_db: null, loudest_db: null, levels: [] });
    }
  }

  describe() {
    return { ...super.describe(), streams: [...this.streams.values()].map(({ process: _p, ...rest }) => rest) };
  }
}

// A UDP port free right now on loopback (the pipeline binds it a moment later).
function freeUdpPort() {
  return new Promise((resolve, reject) => {
    const socket = dgram.createSocket('udp4');
    socket.on('error', reject);
    socket.bind(0, '127.0.0.1', () => {
      const { port } = socket.address();
      socket.close(() => resolve(port));
    });
  });
}
