// Past calls for the call history: rows of every outcome, decline reasons, group calls with answered
// and unanswered peers, and rows the server can only place by how long ago they were. They are
// ordinary finished calls in the calls book, so the customer "/calls/history" pages them with the
// calls placed for real, newest first.
import { accountById, findAccount } from '../auth/store.mjs';
import { HttpError, isObject, ok } from '../http/respond.mjs';

const MINUTE = 60_000;
const DAY = 24 * 60 * MINUTE;

// How each seeded outcome is stored: the book's status, whether it was answered, who placed it.
const OUTCOMES = {
  completed: { status: 'ended', answered: true },
  declined: { status: 'declined', answered: false },
  rejected: { status: 'rejected', answered: false },
  no_answer: { status: 'missed', answered: false, mine: true },
  missed: { status: 'missed', answered: false, mine: false },
  cancelled: { status: 'cancelled', answered: false },
  failed: { status: 'dropped', answered: false },
};

// The default set: every outcome in both directions where it has two, spread over today, yesterday,
// this year and last year, plus a group call and a row without a time.
function defaultRows(now) {
  const year = new Date(now).getFullYear();
  return [
    { outcome: 'completed', outgoing: true, seconds: 75, minutesAgo: 5 },
    { outcome: 'completed', outgoing: false, seconds: 3725, minutesAgo: 60 },
    { outcome: 'declined', outgoing: true, decline_reason: 'busy', minutesAgo: 90 },
    { outcome: 'declined', outgoing: false, decline_reason: 'busy', at: now - DAY },
    { outcome: 'no_answer', outgoing: true, at: now - DAY - 2 * MINUTE },
    { outcome: 'missed', outgoing: false, at: new Date(year, 2, 5, 9, 5).getTime() },
    { outcome: 'cancelled', outgoing: true, at: new Date(year, 1, 3, 18, 30).getTime() },
    { outcome: 'failed', outgoing: true, at: new Date(year - 1, 2, 5, 12, 0).getTime() },
    { group: true, outgoing: true, outcome: 'completed', seconds: 61, answered: [true, false, true], at: new Date(year - 1, 2, 4, 10, 0).getTime() },
    { outcome: 'completed', outgoing: false, seconds: 30, no_at: true, at: new Date(year - 2, 0, 1).getTime() },
  ];
}

const whenOf = (row) => (typeof row.at === 'number' ? row.at : Date.now() - (row.minutesAgo ?? 1) * MINUTE);

function loginOf(store, login, what) {
  const account = findAccount(store, login);
  if (!account) throw new HttpError(404, 'unknown_login', `No account ${what} "${login}".`);
  return account;
}

function seedRow(store, book, owner, others, row, i) {
  const shape = OUTCOMES[row.outcome];
  if (!shape) throw new HttpError(400, 'bad_outcome', `No outcome "${row.outcome}".`);
  const n = book.next++;
  const id = row.group ? `g-${n}-seed` : `c-${n}-seed`;
  const createdAt = whenOf(row);
  const peers = row.group ? others.slice(0, (row.answered ?? [true, false]).length) : [others[i % others.length]];
  const outgoing = shape.mine ?? row.outgoing !== false;
  const caller = outgoing ? owner.userId : peers[0].userId;
  const answeredAt = shape.answered ? createdAt + 5_000 : null;
  const call = {
    n, id, room: `history-${n}`, group: Boolean(row.group), caller, status: shape.status, members: new Map(),
    declineReason: typeof row.decline_reason === 'string' ? row.decline_reason : '', createdAt, answeredAt,
    endedAt: answeredAt ? answeredAt + (row.seconds ?? 0) * 1000 : createdAt + 30_000, store, noAt: row.no_at === true, seeded: true,
  };
  const answeredFlags = row.answered ?? [];
  call.members.set(owner.userId, { state: 'left', host: outgoing, link: null, reconnecting: false, answered: outgoing || shape.answered });
  peers.forEach((peer, i) => {
    const answered = row.group ? answeredFlags[i] === true : (peer.userId === caller || shape.answered);
    call.members.set(peer.userId, { state: 'left', host: peer.userId === caller, link: null, reconnecting: false, answered });
  });
  book.calls.set(id, call);
  return call;
}

// {login, peers: [logins], rows?: [...], count?: n}: seeds the rows given, or the default set, or
// `count` completed calls a minute apart (for paging); answers the seeded call ids, oldest first.
function seed(ctx, book) {
  const body = isObject(ctx.body) ? ctx.body : {};
  const store = ctx.panel.store;
  const owner = loginOf(store, body.login, 'to seed');
  const others = (Array.isArray(body.peers) ? body.peers : []).map((login) => loginOf(store, login, 'as a peer'));
  if (!others.length) throw new HttpError(400, 'no_peers', 'Name at least one peer login.');
  const now = Date.now();
  let rows = Array.isArray(body.rows) ? body.rows : defaultRows(now);
  if (typeof body.count === 'number' && body.count > 0)
    rows = Array.from({ length: body.count }, (_, i) => ({ outcome: 'completed', outgoing: i % 2 === 0, seconds: 10 + i, minutesAgo: body.count - i }));
  // Oldest first, so the book's order (its cursor) follows time.
  rows = [...rows].sort((a, b) => whenOf(a) - whenOf(b));
  const ids = rows.map((row, i) => seedRow(store, book, owner, others, row, i).id);
  return ok({ call_ids: ids, owner: accountById(store, owner.userId)?.login });
}

export function registerCallHistoryControl(router, book) {
  router.add('POST', '/calls/history', (ctx) => seed(ctx, book(ctx.panel.store)));
}
