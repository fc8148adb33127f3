// The panel's SFU: one mediasoup worker, started when the first room needs it, and one router
// (Opus) per room. When the worker dies (or a test kills it) every router, transport, producer
// and consumer goes with it; the rooms hear of it through onWorkerGone and the worker is started
// again on the next need, or at once when `restart` is asked.
import { OPUS, loadMediasoup } from '../../sfu/media.mjs';

export class Sfu {
  // options: listenIp, announcedAddress, rtcMinPort, rtcMaxPort, logLevel, print
  constructor(options = {}) {
    this.options = options;
    this.worker = null;
    this.starting = null;
    this.routers = new Map(); // room name -> Promise<router>
    this.goneListeners = [];
    this.generation = 0; // rises with every worker started
    this.closed = false;
    this.killedOnPurpose = false;
  }

  get listenIp() {
    return this.options.listenIp ?? '127.0.0.1';
  }

  onWorkerGone(listener) {
    this.goneListeners.push(listener);
  }

  async ensureWorker() {
    if (this.closed) throw Object.assign(new Error('the SFU is closed'), { code: 'sfu_unavailable' });
    if (this.worker) return this.worker;
    this.starting ??= this.#startWorker().finally(() => {
      this.starting = null;
    });
    return this.starting;
  }

  async #startWorker() {
    const mediasoup = await loadMediasoup();
    const worker = await mediasoup.createWorker({
      logLevel: this.options.logLevel ?? 'warn',
      rtcMinPort: this.options.rtcMinPort ?? 40000,
      rtcMaxPort: this.options.rtcMaxPort ?? 49999,
    });
    this.generation += 1;
    this.worker = worker;
    worker.on('died', (err) => this.#workerGone(worker, err?.message ?? 'died'));
    return worker;
  }

  #workerGone(worker, why) {
    if (this.worker !== worker) return;
    this.worker = null;
    this.routers.clear();
    this.options.print?.(`sfu: worker ${worker.pid} gone (${why})`);
    for (const listener of this.goneListeners) listener(why);
  }

  async router(roomName) {
    let pending = this.routers.get(roomName);
    if (!pending) {
      pending = this.ensureWorker().then((worker) => worker.createRouter({ mediaCodecs: [OPUS], appData: { room: roomName } }));
      this.routers.set(roomName, pending);
      pending.catch(() => {
        if (this.routers.get(roomName) === pending) this.routers.delete(roomName);
      });
    }
    return pending;
  }

  closeRouter(roomName) {
    const pending = this.routers.get(roomName);
    this.routers.delete(roomName);
    pending?.then((router) => router.close()).catch(() => {});
  }

  async webRtcTransport(router, appData) {
    return router.createWebRtcTransport({
      listenInfos: [{ protocol: 'udp', ip: this.listenIp, announcedAddress: this.options.announcedAddress }],
      enableUdp: true,
      enableTcp: false,
      appData,
    });
  }

  // A plain RTP transport on loopback: `comedia` learns the sender's address from its packets.
  async plainTransport(router, { comedia, appData }) {
    return router.createPlainTransport({ listenInfo: { protocol: 'udp', ip: '127.0.0.1' }, rtcpMux: true, comedia, appData });
  }

  // Kills the worker process the way a crash would.
  kill() {
    const worker = this.worker;
    if (!worker) return false;
    process.kill(worker.pid, 'SIGKILL');
    return true;
  }

  state() {
    return { running: Boolean(this.worker), pid: this.worker?.pid ?? null, generation: this.generation, rooms: [...this.routers.keys()] };
  }

  async close() {
    this.closed = true;
    const worker = this.worker;
    this.worker = null;
    this.routers.clear();
    worker?.close();
  }
}

export const transportOptions = (t) => ({
  id: t.id,
  iceParameters: t.iceParameters,
  iceCandidates: t.iceCandidates,
  dtlsParameters: t.dtlsParameters,
});
