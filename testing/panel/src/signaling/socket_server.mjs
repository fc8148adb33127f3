// The socket.io server on "/rtc/signaling". Clients connect with {auth: {rtc_admission_token}};
// a connection is accepted only with a live admission this panel granted. Areas that speak on
// the socket (channels, media) register their handlers with onConnection().
import { Server } from 'socket.io';
import { tokenHash } from '../auth/store.mjs';

export const SIGNALING_PATH = '/rtc/signaling';

export function createSignaling(httpsServer, panel) {
  const io = new Server(httpsServer, { path: SIGNALING_PATH, serveClient: false, cors: { origin: false } });
  const handlers = [];

  io.use((socket, next) => {
    const token = String(socket.handshake.auth?.rtc_admission_token ?? '').trim();
    const admission = token ? panel.store.admissions.get(tokenHash(token)) : null;
    const refuse = (code) => {
      const err = new Error(code);
      err.data = { code };
      next(err);
    };
    if (!token) return refuse('missing_rtc_admission');
    if (!admission) return refuse('invalid_rtc_admission');
    if (admission.expiresAt <= Date.now()) return refuse('expired_rtc_admission');
    socket.data.admission = admission;
    return next();
  });

  io.on('connection', (socket) => {
    for (const handler of handlers) handler(socket, panel);
  });

  return {
    io,
    onConnection(handler) {
      handlers.push(handler);
    },
  };
}
