// The own-profile area of the customer API. For now only the account's decision history: the
// decisions operators took about an account (rank, team, warnings…), newest last, with the
// session token in the body. Control `POST /decisions` records one.
import { authenticate } from '../auth/session.mjs';
import { findAccount } from '../auth/store.mjs';
import { HttpError, isObject, ok, text } from '../http/respond.mjs';

const API = '/api/customer/v1';
const KEYS = ['kind', 'said', 'why', 'by', 'severity'];

export function registerProfile(router) {
  router.add('POST', `${API}/profile/history`, (ctx) => {
    const { account } = authenticate(ctx);
    return ok({ events: decisionsOf(ctx.panel.store, account.id) });
  });
}

export function registerProfileControl(router) {
  router.add('POST', '/decisions', recordDecision);
}

function decisionsOf(store, accountId) {
  store.decisions ??= new Map();
  if (!store.decisions.has(accountId)) store.decisions.set(accountId, []);
  return store.decisions.get(accountId);
}

// {"login", "kind", "said", "why", "by", "severity", "at"} → the stored decision with its id.
function recordDecision(ctx) {
  const body = ctx.body;
  if (!isObject(body)) throw new HttpError(400, 'bad_decision', 'A JSON object is required.');
  const account = findAccount(ctx.panel.store, body.login);
  if (!account) throw new HttpError(404, 'unknown_account', 'No account has that login.');
  const store = ctx.panel.store;
  store.nextDecisionId = (store.nextDecisionId ?? 0) + 1;
  const decision = { id: store.nextDecisionId, at: text(body.at) || new Date().toISOString() };
  for (const key of KEYS) if (text(body[key])) decision[key] = text(body[key]);
  decisionsOf(store, account.id).push(decision);
  return ok(decision);
}
