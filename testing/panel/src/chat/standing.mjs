// The chat's standing state of an account: its group chats with the names of its team and branch
// chats, the operator's prepared messages, its blocked people and its moderation restriction.
// Both reads are GET requests that carry the session token in the "session_token" query and
// answer {"ok": true, "data"}.
// Control: POST /chat/groups {login, groups, team, branch} and POST /chat/prepared-messages
// {login, revision, messages, by_group} replace an account's answer and send
// "live:group-chats-changed" / "live:prepared-messages-changed"; POST /chat/blocked {login,
// user_ids} sets whom an account has blocked; POST /accounts/restriction {login, restriction}
// sets (or with null clears) the restriction the channel sync reports.
import { authenticate } from '../auth/session.mjs';
import { findAccount } from '../auth/store.mjs';
import { HttpError, isObject, ok, reply, text } from '../http/respond.mjs';
import { chatOf } from './routes.mjs';

const API = '/api/customer/v1';

export function registerChatStanding(router) {
  router.add('GET', `${API}/chat/groups`, groups);
  router.add('GET', `${API}/chat/prepared-messages`, preparedMessages);
}

export function registerChatStandingControl(router) {
  router.add('POST', '/chat/groups', setGroups);
  router.add('POST', '/chat/prepared-messages', setPreparedMessages);
  router.add('POST', '/chat/blocked', setBlocked);
  router.add('POST', '/accounts/restriction', setRestriction);
}

// The restriction the channel sync reports for an account, if any.
export function restrictionOf(account) {
  return account.restriction ?? null;
}

function standingOf(store) {
  const chat = chatOf(store);
  if (!chat.standing) chat.standing = { groups: new Map(), prepared: new Map() };
  return chat.standing;
}

// The token travels in the query, never in a body.
function signedInByQuery(ctx) {
  const token = text(ctx.query?.session_token);
  if (!token) throw new HttpError(401, 'missing_session_token', 'Sign in first.');
  return authenticate({ ...ctx, headers: {}, body: { session_token: token } }).account;
}

function defaultGroups(account) {
  return {
    groups: [{ id: 1, name: 'Night shift', icon: 'moon', people: 3, may_write: true }],
    team: account.team ? { name: `Team ${account.team}`, icon: 'group', colour: '#2e7d32', saying: 'Your team' } : null,
    branch: account.branch ? { name: `Branch ${account.branch}`, icon: 'apartment', colour: '#1565c0', saying: 'Everyone here' } : null,
  };
}

function defaultPrepared() {
  return { revision: 1, messages: [{ text: 'On my way' }, { text: 'Copy that' }], by_group: { 1: [{ text: 'Shift handed over' }] } };
}

function groups(ctx) {
  const account = signedInByQuery(ctx);
  const data = standingOf(ctx.panel.store).groups.get(account.userId) ?? defaultGroups(account);
  return reply(200, { ok: true, data });
}

function preparedMessages(ctx) {
  const account = signedInByQuery(ctx);
  const data = standingOf(ctx.panel.store).prepared.get(account.userId) ?? defaultPrepared();
  return reply(200, { ok: true, data });
}

function accountOf(ctx) {
  if (!isObject(ctx.body)) throw new HttpError(400, 'bad_request', 'A JSON object is required.');
  const account = findAccount(ctx.panel.store, ctx.body.login);
  if (!account) throw new HttpError(404, 'unknown_account', 'No such account.');
  return account;
}

// Values are taken as given, so a test can send what a faulty server would.
function setGroups(ctx) {
  const account = accountOf(ctx);
  const { groups: list = [], team = null, branch = null } = ctx.body;
  standingOf(ctx.panel.store).groups.set(account.userId, { groups: list, team, branch });
  ctx.panel.live.publish(account.userId, 'live:group-chats-changed', { operation: 'updated' });
  return ok({ groups: list, team, branch });
}

function setPreparedMessages(ctx) {
  const account = accountOf(ctx);
  const { revision = 0, messages = [], by_group: byGroup = {} } = ctx.body;
  const data = { revision, messages, by_group: byGroup };
  standingOf(ctx.panel.store).prepared.set(account.userId, data);
  ctx.panel.live.publish(account.userId, 'live:prepared-messages-changed', { revision });
  return ok(data);
}

function setBlocked(ctx) {
  const account = accountOf(ctx);
  const ids = Array.isArray(ctx.body.user_ids) ? ctx.body.user_ids.map(Number).filter((id) => Number.isInteger(id) && id > 0) : [];
  chatOf(ctx.panel.store).blocked.set(account.userId, new Set(ids));
  return ok({ user_ids: ids });
}

function setRestriction(ctx) {
  const account = accountOf(ctx);
  const restriction = ctx.body.restriction ?? null;
  if (restriction !== null && !isObject(restriction)) throw new HttpError(400, 'bad_request', 'restriction must be an object or null.');
  account.restriction = restriction;
  return ok({ restriction });
}
