// What a restarted server does to one account: it no longer knows its sessions (access and
// refresh tokens alike) nor its channel admissions, and its open sockets are gone.
import { isObject, ok } from '../http/respond.mjs';
import { closeSession } from '../auth/store.mjs';
import { accountFrom, chosenSockets } from './rtc_routes.mjs';

export function registerSessionFaults(router) {
  router.add('POST', '/sessions/forget', forgetSessions);
}

// {login, keep_sockets?}: forgets the account's sessions and admissions and closes its sockets
// (unless keep_sockets is true).
function forgetSessions(ctx) {
  const b = isObject(ctx.body) ? ctx.body : {};
  const account = accountFrom(ctx, b, { required: true });
  const { store } = ctx.panel;
  // An expired access token is already gone from the sessions; its refresh token is not.
  const owned = new Set([...store.sessions.values(), ...store.refreshTokens.values()].filter((s) => s.accountId === account.userId));
  for (const session of owned) closeSession(store, session);
  let admissions = 0;
  for (const [hash, admission] of [...store.admissions.entries()]) {
    if (admission.accountId !== account.userId) continue;
    store.admissions.delete(hash);
    admissions++;
  }
  const dropped = b.keep_sockets === true ? 0 : ctx.panel.signaling.drop(chosenSockets(ctx, { login: account.login }), 'close');
  return ok({ sessions: owned.size, admissions, dropped });
}
