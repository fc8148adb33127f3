// The socket.io server on "/rtc/signaling". Clients connect with {auth: {rtc_admission_token}};
// a connection is accepted only with a live admission this panel granted, for a channel the
// account may still listen on (or "presence" for the account link). Areas that speak on the
// socket register their handlers with onConnection() and answer events through handle(), which
// logs every event, keeps one client's events in order and applies the acknowledgement faults
// tests ask for; everything the server says goes through send(), which logs it too.
import { setTimeout as sleep } from 'node:timers/promises';
import { Server } from 'socket.io';
import { accountById, channelsOf, tokenHash } from '../auth/store.mjs';
import { holdAck, sendAdversarially } from './adversary.mjs';
import { callRoomMember } from '../calls/calls.mjs';

export const SIGNALING_PATH = '/rtc/signaling';

export const ACK_FAULT_MODES = ['withhold', 'delay', 'garble', 'null', 'replace'];

export function createSignaling(httpsServer, panel) {
  const io = new Server(httpsServer, { path: SIGNALING_PATH, serveClient: false, cors: { origin: false } });
  const handlers = [];
  const sockets = new Map(); // socket id -> socket
  const hanging = new Set();

  const log = (entry) => panel.log.addSocket(entry);

  io.use((socket, next) => {
    const auth = socket.handshake.auth ?? {};
    log({ direction: 'connect', event: 'connect', socketId: socket.id, data: { auth } });
    const refuse = (code, message = code) => {
      log({ direction: 'refused', event: 'connect_error', socketId: socket.id, data: { code, message } });
      const err = new Error(message);
      err.data = { code, reason_code: code, message };
      next(err);
    };
    const fault = takeMatching(panel.scenario.signaling.connectFailures, () => true);
    if (fault?.hang) {
      // Never answered: the client's own connect time limit has to end it.
      hanging.add(socket);
      log({ direction: 'refused', event: 'connect_error', socketId: socket.id, note: 'hanging' });
      return undefined;
    }
    if (fault) return refuse(fault.code ?? 'service_unavailable', fault.message ?? fault.code ?? 'service_unavailable');

    const token = String(auth.rtc_admission_token ?? '').trim();
    const admission = token ? panel.store.admissions.get(tokenHash(token)) : null;
    if (!token) return refuse('missing_rtc_admission');
    if (!admission) return refuse('invalid_rtc_admission');
    if (admission.expiresAt <= Date.now()) return refuse('expired_rtc_admission');
    const account = accountById(panel.store, admission.accountId);
    if (!account || account.status !== 'approved') return refuse('invalid_rtc_admission');
    if (admission.operation !== 'presence') {
      const entry = channelsOf(panel.store, account).find(({ channel }) => channel.channel_id === admission.channelId);
      if ((!entry || entry.permissions.can_listen !== true) && !callRoomMember(panel.store, account, admission.channelId)) return refuse('channel_denied');
    }
    socket.data.admission = admission;
    socket.data.account = account;
    return next();
  });

  io.on('connection', (socket) => {
    sockets.set(socket.id, socket);
    socket.data.queue = Promise.resolve();
    log({ direction: 'connect', event: 'connected', socketId: socket.id, accountId: socket.data.account.userId, data: { channel_id: socket.data.admission.channelId, operation: socket.data.admission.operation } });
    socket.on('disconnect', (reason) => {
      sockets.delete(socket.id);
      log({ direction: 'disconnect', event: 'disconnect', socketId: socket.id, accountId: socket.data.account.userId, data: { reason } });
    });
    for (const handler of handlers) handler(socket, panel);
  });

  const signaling = {
    io,
    sockets,
    onConnection(handler) {
      handlers.push(handler);
    },

    // Answers `event` from `socket` with `handler(data, socket)`; its result is the
    // acknowledgement (when the client asked for one). A thrown error with a `code` is answered
    // as {error, message}. Handlers of one socket run one after the other.
    handle(socket, event, handler) {
      socket.on(event, (...args) => {
        const ack = typeof args[args.length - 1] === 'function' ? args.pop() : null;
        const data = args[0];
        const accountId = socket.data.account.userId;
        log({ direction: 'in', event, socketId: socket.id, accountId, data, note: ack ? 'ack' : undefined });
        const fault = takeMatching(panel.scenario.signaling.ackFaults, (f) => f.event === event && (!f.socket_id || f.socket_id === socket.id) && (!f.account_id || f.account_id === accountId));
        socket.data.queue = socket.data.queue.then(async () => {
          let answer;
          // A slow server: the event is handled (and its news sent) only after the delay.
          if (fault?.mode === 'delay' && fault.delay_handler) {
            await sleep(fault.delay_ms ?? 11000);
            if (!socket.connected) return;
          }
          if (fault?.skip_handler) {
            answer = {};
          } else {
            try {
              answer = (await handler(isObject(data) ? data : {}, socket)) ?? { ok: true };
            } catch (err) {
              if (!err.code) process.stderr.write(`panel: ${event} failed: ${err.stack ?? err}\n`);
              answer = { ok: false, error: err.code ?? 'server_error', message: String(err.message ?? err) };
            }
          }
          if (ack) deliverAck(socket, event, ack, answer, fault);
        });
      });
    },

    send(socket, event, data) {
      const accountId = socket.data.account?.userId;
      const withheld = takeMatching(panel.scenario.signaling.withheldEvents ?? [], (w) => w.event === event && (!w.socket_id || w.socket_id === socket.id) && (!w.account_id || w.account_id === accountId));
      log({ direction: 'out', event, socketId: socket.id, accountId, data, note: withheld ? 'withheld' : undefined });
      if (withheld) return;
      const adversary = panel.scenario.signaling.adversary;
      if (adversary) sendAdversarially(adversary, socket, event, data, () => socket.emit(event, data));
      else socket.emit(event, data);
    },

    socketsOf(accountId) {
      return [...sockets.values()].filter((s) => s.data.account.userId === accountId);
    },

    // Drops sockets: "kick" is the server's own disconnect, "close" cuts the connection as a
    // network loss would.
    drop(list, mode = 'close') {
      for (const socket of list) {
        if (mode === 'kick') socket.disconnect(true);
        else socket.conn.close();
      }
      return list.length;
    },

    closeAll() {
      for (const socket of hanging) socket.conn?.close();
      hanging.clear();
      signaling.drop([...sockets.values()], 'close');
    },
  };

  async function deliverAck(socket, event, ack, answer, fault) {
    const accountId = socket.data.account.userId;
    const give = (body, note) => {
      log({ direction: 'ack', event, socketId: socket.id, accountId, data: body, note });
      ack(body);
    };
    if (!fault) {
      const adversary = panel.scenario.signaling.adversary;
      if (adversary) {
        await holdAck(adversary);
        if (!socket.connected) return undefined;
      }
      return give(answer);
    }
    switch (fault.mode) {
      case 'withhold':
        log({ direction: 'ack', event, socketId: socket.id, accountId, data: answer, note: 'withheld' });
        return undefined;
      case 'delay':
        if (fault.delay_handler) return give(answer, `handled ${fault.delay_ms ?? 11000} ms late`);
        await sleep(fault.delay_ms ?? 11000);
        if (socket.connected) give(answer, `delayed ${fault.delay_ms ?? 11000} ms`);
        return undefined;
      case 'garble':
        return give(fault.body ?? '\u0000{"garbled', 'garbled');
      case 'null':
        return give(null, 'null');
      case 'replace':
        return give(fault.body ?? {}, 'replaced');
      default:
        return give(answer);
    }
  }

  return signaling;
}

// Takes the first queued fault that matches, counting one use of it.
export function takeMatching(list, predicate) {
  const index = list.findIndex(predicate);
  if (index < 0) return null;
  const item = list[index];
  item.times -= 1;
  if (item.times <= 0) list.splice(index, 1);
  return item;
}

const isObject = (v) => v !== null && typeof v === 'object' && !Array.isArray(v);
