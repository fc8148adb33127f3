// A small socket.io 4 client over a plain WebSocket, enough for the panel's own tests: connect with
// an auth map, emit with or without acknowledgement, collect every event. It lives outside test/
// because node --test runs every module found there.
import WebSocket from 'ws';

export function connect(url, { auth, ca }) {
  const target = new URL(url);
  const wsUrl = `${target.protocol === 'https:' || target.protocol === 'wss:' ? 'wss' : 'ws'}://${target.host}${target.pathname}/?EIO=4&transport=websocket`;
  const ws = new WebSocket(wsUrl, { ca });
  const client = {
    id: null,
    events: [],
    waiters: [],
    acks: new Map(),
    nextAck: 1,
    emit(event, data) {
      ws.send('42' + JSON.stringify([event, data]));
    },
    request(event, data, timeoutMs = 5000) {
      const id = client.nextAck++;
      ws.send('42' + id + JSON.stringify([event, data]));
      return new Promise((resolve, reject) => {
        const timer = setTimeout(() => {
          client.acks.delete(id);
          reject(new Error(`no acknowledgement of ${event}`));
        }, timeoutMs);
        client.acks.set(id, (args) => {
          clearTimeout(timer);
          resolve(args[0]);
        });
      });
    },
    // The next event named `event` (after those already seen, unless `seen` is true) that
    // `match` accepts.
    next(event, match = () => true, timeoutMs = 5000, { seen = false } = {}) {
      if (seen) {
        const found = client.events.find((e) => e.event === event && match(e.data));
        if (found) return Promise.resolve(found.data);
      }
      return new Promise((resolve, reject) => {
        const waiter = { event, match, resolve };
        client.waiters.push(waiter);
        setTimeout(() => {
          client.waiters = client.waiters.filter((w) => w !== waiter);
          reject(new Error(`no ${event} within ${timeoutMs} ms`));
        }, timeoutMs).unref();
      });
    },
    named(event) {
      return client.events.filter((e) => e.event === event).map((e) => e.data);
    },
    close() {
      ws.close();
    },
  };
  client.opened = new Promise((resolve, reject) => {
    ws.on('error', reject);
    ws.on('close', () => reject(new Error('closed before connecting')));
    ws.on('message', (raw) => {
      const frame = raw.toString();
      if (frame.startsWith('0')) ws.send('40' + JSON.stringify(auth ?? {}));
      else if (frame === '2') ws.send('3');
      else if (frame.startsWith('40')) {
        client.id = JSON.parse(frame.slice(2)).sid;
        resolve(client);
      } else if (frame.startsWith('44')) {
        const err = new Error('connect refused');
        err.data = JSON.parse(frame.slice(2));
        reject(err);
      } else if (frame.startsWith('42')) {
        const [event, data] = JSON.parse(frame.slice(2));
        client.events.push({ event, data });
        for (const w of [...client.waiters]) {
          if (w.event === event && w.match(data)) {
            client.waiters = client.waiters.filter((x) => x !== w);
            w.resolve(data);
          }
        }
      } else if (frame.startsWith('43')) {
        const m = /^43(\d+)(.*)$/.exec(frame);
        client.acks.get(Number(m[1]))?.(JSON.parse(m[2]));
        client.acks.delete(Number(m[1]));
      } else if (frame.startsWith('41')) {
        client.disconnected = true;
      }
    });
  });
  client.closed = new Promise((resolve) => ws.on('close', resolve));
  return client;
}
