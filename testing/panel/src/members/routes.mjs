// The people directory of the customer API: POST /members with the session token in the body.
// Three bodies: the directory (channel, team and branch lists with scopes and the branch's first
// page), a further branch page ("scope": "branch", "page") and a branch search ("scope":
// "branch", "q"). People come from the seed's accounts; control `POST /members/grow` adds N
// generated members to a branch and `POST /members/facts` sets presence and picture facts.
// Faults (403, 500, malformed answers) come through `POST /next`.
import { authenticate } from '../auth/session.mjs';
import { addAccount, findAccount } from '../auth/store.mjs';
import { chatOf } from '../chat/routes.mjs';
import { HttpError, isObject, ok, reply, text } from '../http/respond.mjs';

const API = '/api/customer/v1';
const FACTS = ['online', 'last_seen', 'speaking_rank', 'handle', 'role', 'accepts_whisper', 'accepts_calls_on_channel'];

export function registerMembers(router) {
  router.add('POST', `${API}/members`, answer);
}

export function registerMembersControl(router) {
  router.add('POST', '/members/grow', grow);
  router.add('POST', '/members/facts', setFacts);
}

// The directory's answers carry "ok": true beside "data".
function answered(data) {
  return reply(200, { ok: true, data });
}

function answer(ctx) {
  const { account } = authenticate(ctx);
  const { store } = ctx.panel;
  const body = ctx.body;
  if (account.permissions?.users_tab === false) throw new HttpError(403, 'members_menu_closed', 'The people menu is turned off.');
  const perPage = clamp(Number(body.per_page) || 50, 1, 200);
  const branchPeople = sameBranch(store, account);
  if (text(body.scope) === 'branch') {
    const q = text(body.q).trim().toLowerCase();
    if (q) {
      const found = branchPeople.filter((a) => matches(a, q)).slice(0, perPage);
      return answered({ branch: found.map((a) => member(ctx, a, account)), paging: { page: 1, pages: 1, total: found.length, more: false } });
    }
    return answered(page(ctx, branchPeople, Number(body.page) || 1, perPage, account));
  }
  const channelId = text(body.active_channel_id).trim();
  const team = text(account.team);
  const teamPeople = team ? store.accounts.filter((a) => !a.guest && a.team === team) : [];
  const first = page(ctx, branchPeople, 1, perPage, account);
  return answered({
    scopes: { channel: Boolean(channelId), team: Boolean(team), branch: true },
    channel: channelId ? onChannel(ctx, channelId).map((a) => member(ctx, a, account)) : [],
    team: teamPeople.map((a) => member(ctx, a, account)),
    branch: first.branch,
    paging: first.paging,
  });
}

function page(ctx, people, number, perPage, viewer) {
  const pages = Math.max(1, Math.ceil(people.length / perPage));
  const at = clamp(Math.trunc(number), 1, pages);
  const slice = people.slice((at - 1) * perPage, at * perPage);
  return { branch: slice.map((a) => member(ctx, a, viewer)), paging: { page: at, pages, total: people.length, more: at < pages } };
}

// Everybody of the viewer's branch (or of no branch, when the viewer has none), by id.
function sameBranch(store, viewer) {
  return store.accounts.filter((a) => !a.guest && (a.branch ?? null) === (viewer.branch ?? null)).sort((x, y) => x.userId - y.userId);
}

function onChannel(ctx, channelId) {
  const room = ctx.panel.rooms.rooms.get(channelId);
  if (!room) return [];
  const seen = new Set();
  const people = [];
  for (const peer of room.peers.values()) {
    const a = peer.account;
    if (!a || seen.has(a.userId)) continue;
    seen.add(a.userId);
    people.push(a);
  }
  return people;
}

function matches(a, q) {
  return [a.displayName, a.handle, a.login, String(a.userId)].some((v) => String(v ?? '').toLowerCase().includes(q));
}

function member(ctx, a, viewer) {
  const facts = a.memberFacts ?? {};
  const picture = chatOf(ctx.panel.store).avatars.get(a.userId);
  const online = facts.online ?? ctx.panel.signaling?.socketsOf(a.userId).length > 0;
  return {
    id: a.userId,
    name: a.displayName,
    handle: facts.handle ?? a.handle ?? '',
    role: facts.role ?? a.role,
    online: online === true,
    has_avatar: Boolean(picture) && picture.kind !== 'none',
    self: a.userId === viewer.userId,
    avatar_version: facts.avatar_version ?? picture?.version ?? 0,
    speaking_rank: facts.speaking_rank ?? 0,
    team: a.team ?? '',
    rank: a.rank > 0 ? a.rank : null,
    team_rank: a.teamRank > 0 ? a.teamRank : null,
    last_seen: online === true ? null : (facts.last_seen ?? null),
    accepts_whisper: facts.accepts_whisper ?? true,
    accepts_calls_on_channel: facts.accepts_calls_on_channel ?? true,
  };
}

// {"branch", "count", "team"?, "prefix"?} → that many new members "<prefix>-0001"… of the branch.
function grow(ctx) {
  const body = ctx.body;
  if (!isObject(body) || !Number.isInteger(body.count) || body.count < 1 || body.count > 20000) {
    throw new HttpError(400, 'bad_growth', 'count must be an integer from 1 to 20000.');
  }
  const { store } = ctx.panel;
  const prefix = text(body.prefix) || 'member';
  const branch = body.branch === undefined ? store.defaultBranch ?? null : body.branch;
  const added = [];
  for (let i = 1; i <= body.count; i++) {
    const n = String(store.accounts.length + 1).padStart(4, '0');
    const a = addAccount(store, {
      login: `${prefix}-${n}`,
      display_name: `${text(body.name) || 'Member'} ${n}`,
      handle: `${prefix}${n}`,
      branch,
      team: text(body.team),
      rank: 1 + (i % 10),
      team_rank: body.team ? 1 + (i % 5) : 0,
    });
    added.push(a.userId);
  }
  return ok({ added: added.length, first: added[0], last: added[added.length - 1] });
}

// {"login", "online"?, "last_seen"?, "avatar_version"?, "speaking_rank"?, "handle"?, "role"?, …}
function setFacts(ctx) {
  const body = ctx.body;
  if (!isObject(body)) throw new HttpError(400, 'bad_facts', 'A JSON object is required.');
  const account = findAccount(ctx.panel.store, body.login);
  if (!account) throw new HttpError(404, 'unknown_account', 'No account has that login.');
  account.memberFacts ??= {};
  for (const key of [...FACTS, 'avatar_version']) if (body[key] !== undefined) account.memberFacts[key] = body[key];
  if (body.display_name !== undefined) account.displayName = String(body.display_name);
  return ok({ login: account.login, facts: account.memberFacts });
}

function clamp(value, low, high) {
  return Math.min(high, Math.max(low, value));
}
