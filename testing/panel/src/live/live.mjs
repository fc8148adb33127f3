// The account's live events ("live:…"): every change of the panel's data that an account should
// hear about is published to all of that account's sockets, the channel sockets and the account
// link alike, in one envelope {event_id, sequence, account_id, channel_id, occurred_at, data}
// whose sequence rises by one per account. Tests can also send repeats, stale and skipped
// sequences to exercise the client's gate.
import crypto from 'node:crypto';

export const LIVE_EVENTS = [
  'live:membership-changed',
  'live:channel-changed',
  'live:account-changed',
  'live:members-changed',
  'live:message',
  'live:message-read',
  'live:resync-required',
  'live:alert',
  'live:channel-invite',
  'live:prepared-messages-changed',
  'live:group-chats-changed',
];

export class LiveEvents {
  constructor(panel) {
    this.panel = panel;
    this.reset();
  }

  reset() {
    this.sequences = new Map(); // account id -> last sequence sent
    this.last = new Map(); // account id -> last envelope sent
  }

  // Publishes `name` with `data` to the account. options: channelId; and for tests: eventId,
  // sequence (a number, or "stale" / "skip"), duplicate (send the envelope twice), repeatLast
  // (send the previous envelope again, same id and sequence).
  publish(accountId, name, data = {}, options = {}) {
    if (!LIVE_EVENTS.includes(name)) throw new Error(`unknown live event ${name}`);
    if (options.repeatLast) {
      const previous = this.last.get(accountId);
      if (!previous) throw new Error('nothing was sent to this account yet');
      this.#deliver(accountId, previous.name, previous.envelope);
      return previous.envelope;
    }
    const last = this.sequences.get(accountId) ?? 0;
    let sequence;
    if (options.sequence === 'stale') sequence = Math.max(last - 1, 0);
    else if (options.sequence === 'skip') sequence = last + 2;
    else if (Number.isInteger(options.sequence)) sequence = options.sequence;
    else sequence = last + 1;
    this.sequences.set(accountId, Math.max(last, sequence));
    const channelId = options.channelId ?? data.channel_id ?? null;
    const envelope = {
      event_id: options.eventId ?? `ev_${crypto.randomUUID()}`,
      sequence,
      account_id: accountId,
      channel_id: channelId,
      occurred_at: new Date().toISOString(),
      data,
    };
    this.last.set(accountId, { name, envelope });
    this.#deliver(accountId, name, envelope);
    if (options.duplicate) this.#deliver(accountId, name, envelope);
    return envelope;
  }

  // The same event to several accounts, each with its own sequence.
  publishMany(accountIds, name, data, options = {}) {
    return [...new Set(accountIds)].map((id) => this.publish(id, name, data, options));
  }

  #deliver(accountId, name, envelope) {
    const { signaling } = this.panel;
    if (!signaling) return;
    for (const socket of signaling.socketsOf(accountId)) signaling.send(socket, name, envelope);
  }
}
