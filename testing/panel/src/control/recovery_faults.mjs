// Faults for the clients' recovery: server events that never reach a client (a lost announcement)
// and channel admissions that run out while the client is away.
import { HttpError, isObject, ok } from '../http/respond.mjs';
import { accountFrom, chosenSockets } from './rtc_routes.mjs';

export function registerRecoveryFaults(router) {
  router.add('POST', '/signaling/withhold-events', withholdEvents);
  router.add('POST', '/admission/expire', expireAdmissions);
  router.add('POST', '/sfu/producers/close', closeProducers);
}

const bad = (message) => new HttpError(400, 'bad_request', message);
const body = (ctx) => (isObject(ctx.body) ? ctx.body : {});

// {event, socket_id | login, times}: the next `times` sends of `event` to those sockets are
// logged as withheld and never reach them.
function withholdEvents(ctx) {
  const b = body(ctx);
  if (typeof b.event !== 'string' || !b.event) throw bad('event is required.');
  const n = b.times ?? 1;
  if (!Number.isInteger(n) || n < 1) throw bad('times must be a positive integer.');
  const account = accountFrom(ctx, b);
  ctx.panel.scenario.signaling.withheldEvents.push({ event: b.event, times: n, socket_id: b.socket_id, account_id: account?.userId });
  return ok(ctx.panel.scenario.signaling);
}

// {login, channel_id}: the account's stored admissions (of that channel) expire now; sockets
// already open stay open, the next connect with one is refused "expired_rtc_admission".
function expireAdmissions(ctx) {
  const b = body(ctx);
  const account = accountFrom(ctx, b, { required: true });
  let expired = 0;
  for (const admission of ctx.panel.store.admissions.values()) {
    if (admission.accountId !== account.userId || (b.channel_id && admission.channelId !== b.channel_id)) continue;
    admission.expiresAt = Date.now() - 1;
    expired++;
  }
  return ok({ expired });
}

// {…sockets}: the server loses those clients' producers without telling them (the others hear
// "producer-closed"); a press granted afterwards is answered with "ptt-error" no_stream.
function closeProducers(ctx) {
  const closed = [];
  for (const s of chosenSockets(ctx, body(ctx))) {
    const producer = s.data.peer?.media?.producer;
    if (!producer || producer.closed) continue;
    producer.close();
    closed.push(producer.id);
  }
  return ok({ closed });
}
