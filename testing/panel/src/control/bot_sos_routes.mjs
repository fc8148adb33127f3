// A bot raises or ends an SOS on its channel, as a member's client would: the room's other
// members and the channel's other sockets hear "ptt-start-sos" / "ptt-end-sos".
import { HttpError, isObject, ok } from '../http/respond.mjs';

export function registerBotSosControl(router) {
  // {"on": bool, "interrupt_floor" (default true), "location": {latitude, longitude}}
  router.add('POST', '/bots/:id/sos', botSos);
}

function botSos(ctx) {
  const bot = ctx.panel.bots.get(ctx.params.id);
  if (!bot) throw new HttpError(404, 'unknown_bot', 'No such bot.');
  if (!bot.peer.room) throw new HttpError(409, 'bot_not_in_room', 'The bot is not in its room.');
  const b = isObject(ctx.body) ? ctx.body : {};
  if (typeof b.on !== 'boolean') throw new HttpError(400, 'bad_request', '"on" must be true or false.');
  const requestId = `sos-${Date.now()}000`;
  if (b.on) {
    const { sos } = ctx.panel.rooms.startSos(bot.peer, { requestId, location: isObject(b.location) ? b.location : null, interruptFloor: b.interrupt_floor !== false });
    return ok({ sos: 'active', request_id: sos.request_id, socket_id: bot.id });
  }
  const ended = ctx.panel.rooms.endSos(bot.peer, { requestId });
  return ok({ sos: ended ? 'ended' : 'not_active', socket_id: bot.id });
}
