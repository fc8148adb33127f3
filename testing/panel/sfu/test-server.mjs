// The panel's SFU alone, for the client's media tests: signalling as JSON lines on stdin and
// stdout instead of a socket.io server, several simulated sockets ("peers") in one process.
//
// in:  {"peer":"a","event":"ptt-join-request","data":{…},"ack":1}   a socket event, acknowledged
//      {"peer":"a","disconnect":true}                               the socket goes away
//      {"control":"closeTransport","transportId":…,"id":2}          test controls, answered by id
//      {"control":"producerStats"|"consumerStats"|"transportStats", …}
//      {"control":"watchRtp","producerId":…}   then {"rtp":producerId,"ns":…} for every packet
//      {"control":"plainProducer","room":…,"ssrc":…}   answers {producerId, port}: send it plain RTP
// out: {"ready":true}, {"peer":"a","ack":1,"data":{…}}, {"peer":"a","event":"joined-room","data":{…}},
//      {"id":2,"data":…} or {"id":2,"error":"…"}
// "ns" times are CLOCK_MONOTONIC nanoseconds, comparable with the client's steady clock.
import readline from 'node:readline';
import { createSfu } from './media.mjs';

const out = (message) => process.stdout.write(JSON.stringify(message) + '\n');
const sfu = await createSfu({ logLevel: process.env.SFU_LOG_LEVEL ?? 'warn' });

const sockets = new Map(); // peer name -> simulated socket
let nextSocket = 1;
function socketOf(peer) {
  let socket = sockets.get(peer);
  if (socket) return socket;
  const handlers = new Map();
  socket = {
    id: `sock-${peer}-${nextSocket++}`,
    on: (event, handler) => handlers.set(event, handler),
    emit: (event, data) => out({ peer, event, data }),
    deliver: (event, data, ack) => handlers.get(event)?.(data, ack),
  };
  sockets.set(peer, socket);
  sfu.attach(socket);
  return socket;
}

async function control(message) {
  switch (message.control) {
    case 'closeTransport':
      sfu.transport(message.transportId)?.close();
      return true;
    case 'producerStats':
      return sfu.producer(message.producerId)?.getStats() ?? null;
    case 'transportStats':
      return sfu.transport(message.transportId)?.getStats() ?? null;
    case 'watchRtp': {
      const producer = sfu.producer(message.producerId);
      if (!producer) return false;
      await producer.enableTraceEvent(['rtp']);
      producer.on('trace', (trace) => {
        if (trace.type === 'rtp') out({ rtp: producer.id, ns: process.hrtime.bigint().toString() });
      });
      return true;
    }
    case 'plainProducer':
      return sfu.plainProducer(message.room, message.ssrc);
    case 'socketId':
      return socketOf(message.peer).id;
    default:
      throw new Error(`unknown control ${message.control}`);
  }
}

readline.createInterface({ input: process.stdin }).on('line', async (line) => {
  let message;
  try {
    message = JSON.parse(line);
  } catch {
    return;
  }
  if (message.control) {
    try {
      out({ id: message.id, data: await control(message) });
    } catch (err) {
      out({ id: message.id, error: String(err.message ?? err) });
    }
  } else if (message.peer && message.disconnect) {
    sockets.get(message.peer)?.deliver('disconnect');
    sockets.delete(message.peer);
  } else if (message.peer && message.event) {
    const ack = message.ack === undefined ? undefined : (data) => out({ peer: message.peer, ack: message.ack, data });
    socketOf(message.peer).deliver(message.event, message.data, ack);
  }
});
process.stdin.on('end', async () => {
  await sfu.close();
  process.exit(0);
});
out({ ready: true, pid: process.pid });
