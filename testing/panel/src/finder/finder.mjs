// The teammate finder: POST /finder/targets answers the accounts the signed-in user may be walked
// to (every other approved account), each with the position a test put in through the
// control POST /finder/targets; POST /finder/observations settles uploaded observations the way
// the control POST /finder/observations says. Refusals (403) come from the control's POST /next.
import { authenticate } from '../auth/session.mjs';
import { findAccount } from '../auth/store.mjs';
import { HttpError, isObject, ok, reply, text } from '../http/respond.mjs';

const API = '/api/customer/v1';

// Per store, so a panel reset forgets them.
const stateOf = new WeakMap();

// Every field a settling rule is read for, so the default settles all without a hitch.
const settleAll = () => ({ mode: 'all', n: 0, reject: [], nonObject: false });

function state(store) {
  if (!stateOf.has(store)) stateOf.set(store, { targets: new Map(), settle: settleAll(), batches: [] });
  return stateOf.get(store);
}

export function registerFinder(router) {
  router.add('POST', `${API}/finder/targets`, targets);
  router.add('POST', `${API}/finder/observations`, observations);
}

export function registerFinderControl(router) {
  router.add('POST', '/finder/targets', putTarget);
  router.add('DELETE', '/finder/targets', (ctx) => (state(ctx.panel.store).targets.clear(), ok({ cleared: true })));
  router.add('POST', '/finder/observations', setSettling);
  router.add('GET', '/finder/observations', (ctx) => ok({ batches: state(ctx.panel.store).batches }));
  router.add('DELETE', '/finder/observations', (ctx) => {
    const s = state(ctx.panel.store);
    s.settle = settleAll();
    s.batches = [];
    return ok({ cleared: true });
  });
}

const SOURCES = ['gps', 'area', 'seen_nearby', 'network'];

// {login, lat, lng, age_seconds, accuracy_m, source}; lat null removes the position.
function putTarget(ctx) {
  const body = ctx.body;
  if (!isObject(body)) throw new HttpError(400, 'bad_target', 'A JSON object is required.');
  const account = findAccount(ctx.panel.store, text(body.login));
  if (!account) throw new HttpError(404, 'account_not_found', 'No account has this login.');
  const table = state(ctx.panel.store).targets;
  if (body.lat === null || body.lng === null) {
    table.delete(account.userId);
    return ok({ removed: account.login });
  }
  const lat = Number(body.lat);
  const lng = Number(body.lng);
  if (!Number.isFinite(lat) || !Number.isFinite(lng) || Math.abs(lat) > 90 || Math.abs(lng) > 180) {
    throw new HttpError(400, 'bad_target', 'lat and lng must be degrees.');
  }
  const source = text(body.source) || 'gps';
  if (!SOURCES.includes(source)) throw new HttpError(400, 'bad_target', `source must be one of ${SOURCES.join(', ')}.`);
  const entry = {
    lat,
    lng,
    age_seconds: Number.isFinite(Number(body.age_seconds)) ? Number(body.age_seconds) : 0,
    accuracy_m: body.accuracy_m === undefined || body.accuracy_m === null ? null : Number(body.accuracy_m),
    source,
  };
  table.set(account.userId, entry);
  return ok({ login: account.login, ...entry });
}

function targets(ctx) {
  const { account } = authenticate(ctx);
  const { store } = ctx.panel;
  const table = state(store).targets;
  const list = [];
  for (const other of store.accounts) {
    if (other === account || other.status !== 'approved') continue;
    const entry = table.get(other.userId);
    const target = { user_id: other.userId, name: other.displayName, scope: other.team || null, may_track: true, has_avatar: false };
    if (entry) {
      target.position = { lat: entry.lat, lng: entry.lng, age_seconds: entry.age_seconds, source: entry.source, observed_by: 1 };
      if (entry.accuracy_m !== null) target.position.accuracy_m = entry.accuracy_m;
    }
    list.push(target);
  }
  const beacon = {
    peers: list.map((t) => ({ user_id: t.user_id, tokens: [`peer-${t.user_id}-a`] })),
    mine: [`mine-${account.userId}-a`],
    rotates_in_seconds: 900,
  };
  return ok({ may_track: true, targets: list, beacon });
}

// {settle: "all" | "first" | "none", n, reject: [ids], answer: "non-object"}
function setSettling(ctx) {
  const body = ctx.body;
  if (!isObject(body)) throw new HttpError(400, 'bad_settling', 'A JSON object is required.');
  const mode = text(body.settle) || 'all';
  if (!['all', 'first', 'none'].includes(mode)) throw new HttpError(400, 'bad_settling', 'settle must be all, first or none.');
  state(ctx.panel.store).settle = {
    mode,
    n: Number.isInteger(body.n) ? body.n : 0,
    reject: Array.isArray(body.reject) ? body.reject.map(String) : [],
    nonObject: body.answer === 'non-object',
  };
  return ok(state(ctx.panel.store).settle);
}

function observations(ctx) {
  authenticate(ctx);
  const s = state(ctx.panel.store);
  const list = isObject(ctx.body) && Array.isArray(ctx.body.observations) ? ctx.body.observations : [];
  const ids = list.map((o) => (isObject(o) && o.observation_id !== undefined ? String(o.observation_id) : ''));
  s.batches.push(ids);
  if (s.settle.nonObject) return reply(200, { data: ['not', 'an', 'object'] });
  let settled = s.settle.mode === 'all' ? ids : s.settle.mode === 'first' ? ids.slice(0, s.settle.n) : [];
  settled = settled.filter((id) => id !== '');
  const rejected = settled.filter((id) => s.settle.reject.includes(id)).map((id) => ({ observation_id: id, reason: 'rejected_by_test' }));
  const accepted = settled.filter((id) => !s.settle.reject.includes(id));
  return ok({ accepted_ids: accepted, rejected });
}
