// Wake events: each account's numbered list of the alerts raised for it, which a client that was
// away catches up on with GET /wake/pending?since=N and answers with POST /wake/seen. Tests add
// events with the control call POST /wake (optionally also sent as "live:alert").
import { HttpError, isObject, ok, reply } from '../http/respond.mjs';
import { authenticate } from '../auth/session.mjs';
import { accountById, findAccount } from '../auth/store.mjs';

const API = '/api/customer/v1';
const answer = (data) => reply(200, { ok: true, data });

function wakeOf(store) {
  store.wake ??= { events: new Map(), seen: new Map(), nextId: new Map() };
  return store.wake;
}

export function registerWake(router) {
  router.add('GET', `${API}/wake/pending`, (ctx) => {
    const { account } = authenticate(ctx);
    const since = Number(ctx.query.since ?? 0);
    if (!Number.isInteger(since) || since < 0) throw new HttpError(400, 'invalid_since', 'since must be a whole number.');
    const events = (wakeOf(ctx.panel.store).events.get(account.userId) ?? []).filter((e) => Number(e.wake_id) > since);
    return answer({ events });
  });
  router.add('POST', `${API}/wake/seen`, (ctx) => {
    const { account } = authenticate(ctx);
    const ids = isObject(ctx.body) && Array.isArray(ctx.body.wake_ids) ? ctx.body.wake_ids.filter(Number.isInteger) : null;
    if (!ids) throw new HttpError(400, 'invalid_wake_ids', 'wake_ids must be a list of whole numbers.');
    const seen = wakeOf(ctx.panel.store).seen;
    seen.set(account.userId, [...(seen.get(account.userId) ?? []), ...ids]);
    return answer({ seen: ids.length });
  });
}

// Control: POST /wake {login | account_id, kind, title, body, channel_id, actor_user_id, data,
// wake_id (default: the account's next number), raw (an event sent as given), live (also send
// it as "live:alert")}; GET /wake {login | account_id} lists the events and the ids seen.
export function registerWakeControl(router) {
  router.add('POST', '/wake', (ctx) => {
    const b = isObject(ctx.body) ? ctx.body : {};
    const account = accountOf(ctx, b);
    const wake = wakeOf(ctx.panel.store);
    const list = wake.events.get(account.userId) ?? [];
    let event;
    if (isObject(b.raw)) {
      event = b.raw;
    } else {
      const next = wake.nextId.get(account.userId) ?? 1;
      const id = Number.isInteger(b.wake_id) ? b.wake_id : next;
      wake.nextId.set(account.userId, Math.max(next, id + 1));
      const { login: _l, account_id: _a, live: _live, ...fields } = b;
      event = { ...fields, wake_id: id };
    }
    wake.events.set(account.userId, [...list, event]);
    if (b.live === true) ctx.panel.live.publish(account.userId, 'live:alert', event, { channelId: event.channel_id });
    return ok({ event });
  });
  router.add('GET', '/wake', (ctx) => {
    const account = accountOf(ctx, ctx.query);
    const wake = wakeOf(ctx.panel.store);
    return ok({ events: wake.events.get(account.userId) ?? [], seen: wake.seen.get(account.userId) ?? [] });
  });
}

function accountOf(ctx, b) {
  const { store } = ctx.panel;
  const account = b.login !== undefined ? findAccount(store, b.login) : b.account_id !== undefined ? accountById(store, Number(b.account_id)) : null;
  if (!account) throw new HttpError(404, 'unknown_account', 'Name an account by login or account_id.');
  return account;
}
