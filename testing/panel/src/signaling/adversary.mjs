// The adversarial server: answers and events as a real server on a real network may give them,
// not as prompt and tidy as the plain panel does. Seeded, so a run can be repeated:
//   acknowledgements late by 0–800 ms (and so out of order with each other),
//   events the protocol leaves unordered held back a little, so later ones overtake them,
//   now and then an event twice,
//   a floor grant arriving again after its holder's release.
import { setTimeout as sleep } from 'node:timers/promises';

// mulberry32: small, seeded, good enough to pick shapes and moments.
export function seededRandom(seed) {
  let a = seed >>> 0;
  return () => {
    a = (a + 0x6d2b79f5) >>> 0;
    let t = a;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}

// Events whose order against the others carries no meaning: statuses, presses and releases
// (their floor generation orders them), arrivals.
export const UNORDERED_EVENTS = new Set([
  'ptt-link-quality', 'ptt-speaker-status', 'ptt-hand-status', 'user-pushed-ptt-button', 'user-released-ptt-button',
  'new-participant-joined',
]);
// Events a server may repeat (a retry after a lost acknowledgement of its own).
export const REPEATABLE_EVENTS = new Set([
  ...UNORDERED_EVENTS, 'ptt-floor-granted', 'ptt-floor-busy', 'ptt-floor-released', 'ptt-floor-taken', 'ptt-new-producer',
  'producer-closed', 'peer-disconnected',
]);

export function createAdversary(seed) {
  return { seed, random: seededRandom(seed), grants: new Map(), counts: { delayed: 0, reordered: 0, repeated: 0, late_grants: 0 } };
}

export function describeAdversary(adversary) {
  return adversary ? { seed: adversary.seed, ...adversary.counts } : null;
}

// Waits before an acknowledgement goes out.
export async function holdAck(adversary) {
  adversary.counts.delayed++;
  await sleep(Math.floor(adversary.random() * 801));
}

// Sends one event the adversary's way; `emit` sends it once.
export function sendAdversarially(adversary, socket, event, data, emit) {
  const { random, counts } = adversary;
  if (UNORDERED_EVENTS.has(event) && random() < 0.3) {
    counts.reordered++;
    setTimeout(() => socket.connected && emit(), 1 + Math.floor(random() * 150));
  } else {
    emit();
  }
  if (REPEATABLE_EVENTS.has(event) && random() < 0.1) {
    counts.repeated++;
    setTimeout(() => socket.connected && emit(), Math.floor(random() * 60));
  }
  if (event === 'ptt-floor-granted' && data?.socket_id === socket.id) adversary.grants.set(socket.id, data);
  if (event === 'ptt-floor-released' && data?.socket_id === socket.id) {
    const grant = adversary.grants.get(socket.id);
    adversary.grants.delete(socket.id);
    if (grant && random() < 0.5) {
      counts.late_grants++;
      setTimeout(() => socket.connected && socket.emit('ptt-floor-granted', grant), 20 + Math.floor(random() * 200));
    }
  }
}
