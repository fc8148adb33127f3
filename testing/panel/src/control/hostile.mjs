// A broken or hostile server, for the clients' fuzz tests: garbled events and garbled
// acknowledgements, drawn from a seeded generator so a failing case can be run again.
//   POST /signaling/fuzz       {socket_id | login, events: [...], seed, cases}
//       sends each event `cases` times to those sockets, each time with another garbled payload
//   POST /signaling/fuzz-acks  {socket_id | login, events: [...], seed}
//       the next acknowledgement of each event is replaced by a garbled one
//   DELETE /signaling/fuzz-acks
//       forgets the garbled acknowledgements not given yet
//   POST /signaling/adversary  {seed} | {seed: null}
//       the adversarial mode on (seeded) or off; GET answers its seed and what it did so far
import { HttpError, isObject, ok } from '../http/respond.mjs';
import { accountFrom, chosenSockets } from './rtc_routes.mjs';
import { createAdversary, describeAdversary, seededRandom } from '../signaling/adversary.mjs';

export function registerHostileControl(router) {
  router.add('POST', '/signaling/fuzz', fuzzEvents);
  router.add('POST', '/signaling/fuzz-acks', fuzzAcks);
  router.add('DELETE', '/signaling/fuzz-acks', forgetFuzzAcks);
  router.add('POST', '/signaling/adversary', adversary);
  router.add('GET', '/signaling/adversary', (ctx) => ok({ adversary: describeAdversary(ctx.panel.scenario.signaling.adversary) }));
}

function adversary(ctx) {
  const b = body(ctx);
  if (b.seed !== null && !Number.isInteger(b.seed)) throw bad('seed is an integer, or null to turn the mode off.');
  ctx.panel.scenario.signaling.adversary = b.seed === null ? null : createAdversary(b.seed);
  return ok({ adversary: describeAdversary(ctx.panel.scenario.signaling.adversary) });
}

const bad = (message) => new HttpError(400, 'bad_request', message);
const body = (ctx) => (isObject(ctx.body) ? ctx.body : {});

// Field names the clients read in events and answers, so that wrong types reach real code.
const FIELDS = [
  'room', 'socket_id', 'socketId', 'name', 'id', 'producer_id', 'producerId', 'consumer_id', 'kind', 'rtpParameters',
  'floor_generation', 'status', 'reason_code', 'code', 'error', 'message', 'ok', 'request_id', 'payload', 'participants',
  'producers', 'holder', 'priority', 'channel_id', 'text', 'from', 'to', 'target', 'speaking', 'quality', 'link_quality',
  'transportId', 'iceParameters', 'iceCandidates', 'dtlsParameters', 'routerRtpCapabilities', 'rejoin_required',
  'admission_required', 'hands', 'raised', 'sos', 'action', 'type', 'created_at', 'expires_at', 'event', 'data',
];
const MEGABYTE = 'x'.repeat(1024 * 1024);

function pick(random, list) {
  return list[Math.floor(random() * list.length)];
}

function scalar(random) {
  switch (Math.floor(random() * 12)) {
    case 0: return null;
    case 1: return '';
    case 2: return MEGABYTE;
    case 3: return Number.MAX_SAFE_INTEGER + 2;
    case 4: return -1;
    case 5: return 1.7976931348623157e308;
    case 6: return -2147483649;
    case 7: return true;
    case 8: return '\u0000\uFFFF\uD83D';
    case 9: return 0.5;
    case 10: return pick(random, ['ch-dispatch', 'granted', 'released', 'audio', 'not_in_channel']);
    default: return Math.floor(random() * 4294967296) - 2147483648;
  }
}

function nested(depth) {
  let value = {};
  for (let i = 0; i < depth; i++) value = i % 2 ? { payload: value } : [value];
  return value;
}

// One garbled payload: a scalar where an object belongs, an array for an object, deep nesting,
// or an object of known fields with wrong, missing and extra values.
export function garbled(random, depth = 0) {
  const shape = Math.floor(random() * 10);
  if (depth > 2 || shape === 0) return scalar(random);
  if (shape === 1) return nested(500 + Math.floor(random() * 500));
  if (shape === 2) return [garbled(random, depth + 1), garbled(random, depth + 1)];
  const object = {};
  const n = 1 + Math.floor(random() * 8);
  for (let i = 0; i < n; i++) object[pick(random, FIELDS)] = random() < 0.3 ? garbled(random, depth + 1) : scalar(random);
  if (random() < 0.2) object[`extra_${Math.floor(random() * 1000)}`] = scalar(random);
  return object;
}

function eventsOf(b) {
  if (!Array.isArray(b.events) || !b.events.length || !b.events.every((e) => typeof e === 'string' && e)) throw bad('events is a list of event names.');
  return b.events;
}

function seedOf(b) {
  const seed = b.seed ?? 1;
  if (!Number.isInteger(seed)) throw bad('seed must be an integer.');
  return seed;
}

function fuzzEvents(ctx) {
  const b = body(ctx);
  const events = eventsOf(b);
  const cases = b.cases ?? 1;
  if (!Number.isInteger(cases) || cases < 1 || cases > 10000) throw bad('cases must be 1..10000.');
  const random = seededRandom(seedOf(b));
  const list = chosenSockets(ctx, b);
  let sent = 0;
  for (let i = 0; i < cases; i++) {
    for (const event of events) {
      for (const s of list) {
        // Sent as they are, and logged without the payload (it may be a megabyte).
        ctx.panel.log.addSocket({ direction: 'out', event, socketId: s.id, accountId: s.data.account?.userId, note: 'fuzz' });
        s.emit(event, garbled(random));
        sent++;
      }
    }
  }
  return ok({ sent });
}

function fuzzAcks(ctx) {
  const b = body(ctx);
  const events = eventsOf(b);
  const random = seededRandom(seedOf(b));
  const account = accountFrom(ctx, b);
  for (const event of events) {
    ctx.panel.scenario.signaling.ackFaults.push({ event, mode: 'replace', times: 1, body: garbled(random), fuzz: true, socket_id: b.socket_id, account_id: account?.userId });
  }
  return ok({ queued: events.length });
}

function forgetFuzzAcks(ctx) {
  const faults = ctx.panel.scenario.signaling.ackFaults;
  const before = faults.length;
  for (let i = faults.length - 1; i >= 0; i--) if (faults[i].fuzz) faults.splice(i, 1);
  return ok({ forgotten: before - faults.length });
}
