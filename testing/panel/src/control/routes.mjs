// The control API tests use: scenarios, the request log, account changes, reset. It listens on
// its own loopback port and wants the control token as a bearer token.
import { ACCOUNT_STATUSES, addAccount, closeSessionsOf, findAccount, publicAccount } from '../auth/store.mjs';
import { hashPassword } from '../auth/passwords.mjs';
import { HttpError, isObject, ok } from '../http/respond.mjs';
import { registerBotSosControl } from './bot_sos_routes.mjs';
import { registerRtcControl } from './rtc_routes.mjs';
import { registerSessionFaults } from './session_faults.mjs';
import { applyScenario, queueOverrides } from './scenario.mjs';
import { currentBootstrap } from '../trust/routes.mjs';
import { signedMessage } from '../trust/bootstrap.mjs';

export function registerControl(router) {
  router.add('GET', '/info', (ctx) => ok(ctx.panel.info()));
  router.add('GET', '/scenario', (ctx) => ok(ctx.panel.scenario));
  router.add('POST', '/scenario', setScenario);
  router.add('POST', '/next', (ctx) => guarded(() => queueOverrides(ctx.panel.scenario, ctx.body), ctx));
  router.add('DELETE', '/next', (ctx) => ((ctx.panel.scenario.next = []), ok({ cleared: true })));
  router.add('GET', '/requests', (ctx) => ok({ requests: ctx.panel.log.since(Number(ctx.query.since ?? 0)) }));
  router.add('DELETE', '/requests', (ctx) => (ctx.panel.log.clear(), ok({ cleared: true })));
  router.add('POST', '/reset', async (ctx) => (await ctx.panel.reset(), ok({ reset: true })));
  router.add('GET', '/state', state);
  router.add('POST', '/accounts', upsertAccount);
  router.add('POST', '/sessions/expire', expireSessions);
  router.add('GET', '/bootstrap/signed-message', signed);
  registerRtcControl(router);
  registerBotSosControl(router);
  registerSessionFaults(router);
}

function guarded(change, ctx) {
  try {
    change();
  } catch (err) {
    throw new HttpError(400, 'bad_scenario', err.message);
  }
  return ok(ctx.panel.scenario);
}

function setScenario(ctx) {
  if (!isObject(ctx.body)) throw new HttpError(400, 'bad_scenario', 'A JSON object is required.');
  return guarded(() => applyScenario(ctx.panel.scenario, ctx.panel.store, ctx.body), ctx);
}

function state(ctx) {
  const { store } = ctx.panel;
  return ok({
    guests_allowed: store.guestsAllowed,
    session_ttl_seconds: store.sessionTtlSeconds,
    accounts: store.accounts.map(publicAccount),
    sessions: [...store.sessions.values()].map((s) => ({ account_id: s.accountId, expires_at: new Date(s.expiresAt).toISOString() })),
    registrations: store.registrations.map((r) => ({ id: r.id, account_id: r.accountId, submitted_at: r.submittedAt })),
    admissions: [...store.admissions.values()].map((a) => ({ ...a, expiresAt: new Date(a.expiresAt).toISOString() })),
    client_actions: store.clientActions,
    reports: store.reports ?? { incident: [], audit_event: [], presence: [], sos_event: [] },
    user_reports: store.userReports ?? [],
    invitations: store.invites ?? [],
    presence: store.presence ?? {},
    presence_events: store.presenceEvents ?? [],
  });
}

// Creates an account, or changes one found by "login": status, password, must_change_password…
function upsertAccount(ctx) {
  const { store } = ctx.panel;
  const body = ctx.body;
  if (!isObject(body) || typeof body.login !== 'string' || !body.login.trim()) {
    throw new HttpError(400, 'bad_account', 'login is required.');
  }
  if (body.status !== undefined && !ACCOUNT_STATUSES.includes(body.status)) {
    throw new HttpError(400, 'bad_account', `status must be one of ${ACCOUNT_STATUSES.join(', ')}`);
  }
  let account = findAccount(store, body.login);
  const { password, ...fields } = body;
  if (!account) {
    account = addAccount(store, { ...fields, passwordHash: password ? hashPassword(password) : null });
  } else {
    if (password !== undefined) account.passwordHash = hashPassword(password);
    if (fields.status !== undefined) account.status = fields.status;
    if (fields.must_change_password !== undefined) account.mustChangePassword = fields.must_change_password === true;
    if (fields.display_name !== undefined) account.displayName = fields.display_name;
    if (fields.branch !== undefined) account.branch = fields.branch;
    if (fields.rank !== undefined) account.rank = Number(fields.rank) || 0;
    if (fields.team_rank !== undefined) account.teamRank = Number(fields.team_rank) || 0;
    if (fields.upload_limit_mb !== undefined) account.uploadLimitMb = Number(fields.upload_limit_mb) || 0;
    if (fields.team !== undefined) account.team = String(fields.team);
    if (fields.app_permissions !== undefined) {
      if (!isObject(fields.app_permissions)) throw new HttpError(400, 'bad_account', 'app_permissions must be an object.');
      account.permissions = { ...account.permissions, ...fields.app_permissions };
    }
    if (account.status !== 'approved') closeSessionsOf(store, account.userId);
    // The account hears of its own change, and its talk priority follows its ranks.
    const changed = Object.keys(fields).filter((k) => k !== 'login');
    if (password !== undefined) changed.push('password');
    ctx.panel.live.publish(account.userId, 'live:account-changed', { operation: 'updated', changed, display_name: account.displayName, rank: account.rank, team_rank: account.teamRank, team: account.team });
    if (fields.rank !== undefined || fields.team_rank !== undefined) ctx.panel.rooms.standingChanged(account);
  }
  return ok(publicAccount(account));
}

// Makes the access tokens of one account (or of all) expired now; refresh tokens still work.
function expireSessions(ctx) {
  const { store } = ctx.panel;
  const login = isObject(ctx.body) ? ctx.body.login : undefined;
  const account = login ? findAccount(store, login) : null;
  if (login && !account) throw new HttpError(404, 'unknown_account', 'No such account.');
  let count = 0;
  for (const s of store.sessions.values()) {
    if (!account || s.accountId === account.userId) {
      s.expiresAt = Date.now() - 1;
      count++;
    }
  }
  return ok({ expired: count });
}

// The exact bytes the current bootstrap signature covers, for checks of other implementations.
function signed(ctx) {
  const document = currentBootstrap(ctx.panel);
  return ok({ document, signed_message: signedMessage(document).toString("utf8") });
}
