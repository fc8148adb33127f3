// The members map's people: POST /map/positions answers the three lists (channel, team, branch)
// the signed-in account may see, from the positions tests put in with the control POST /positions.
// Faults (403 menu_off, 429, 503, 500, 404, stalls) come from the control's POST /next.
import { authenticate } from '../auth/session.mjs';
import { findAccount } from '../auth/store.mjs';
import { HttpError, isObject, ok, text } from '../http/respond.mjs';

const API = '/api/customer/v1';

// Per store, so a panel reset (a new store) forgets every position.
const positionsOf = new WeakMap();

function positions(store) {
  if (!positionsOf.has(store)) positionsOf.set(store, new Map());
  return positionsOf.get(store);
}

export function registerMapPositions(router) {
  router.add('POST', `${API}/map/positions`, answer);
}

export function registerMapPositionsControl(router) {
  router.add('POST', '/positions', put);
  router.add('DELETE', '/positions', (ctx) => (positions(ctx.panel.store).clear(), ok({ cleared: true })));
}

const FLAGS = ['online', 'ptt', 'sos', 'in_call', 'status_visible'];

// {login, lat, lng, online, ptt, sos, in_call, call_kind, status_visible, place, ago}; lat and lng
// null remove the account's position.
function put(ctx) {
  const body = ctx.body;
  if (!isObject(body)) throw new HttpError(400, 'bad_position', 'A JSON object is required.');
  const account = findAccount(ctx.panel.store, text(body.login));
  if (!account) throw new HttpError(404, 'account_not_found', 'No account has this login.');
  const table = positions(ctx.panel.store);
  if (body.lat === null || body.lng === null) {
    table.delete(account.userId);
    return ok({ removed: account.login });
  }
  const lat = Number(body.lat);
  const lng = Number(body.lng);
  if (!Number.isFinite(lat) || !Number.isFinite(lng) || Math.abs(lat) > 90 || Math.abs(lng) > 180) {
    throw new HttpError(400, 'bad_position', 'lat and lng must be degrees.');
  }
  const entry = { lat, lng, call_kind: text(body.call_kind) || null, place: text(body.place), ago: text(body.ago) || null };
  for (const flag of FLAGS) entry[flag] = flag === 'status_visible' ? body[flag] !== false : body[flag] === true;
  table.set(account.userId, entry);
  return ok({ login: account.login, ...entry });
}

function mayUseChannel(account, channelId) {
  return account.channels === '*' || (Array.isArray(account.channels) && account.channels.map(String).includes(channelId));
}

function answer(ctx) {
  const { account } = authenticate(ctx);
  const { store } = ctx.panel;
  const channelId = isObject(ctx.body) ? text(ctx.body.active_channel_id) : '';
  const channelAllowed = channelId !== '' && store.channels.some((c) => String(c.channel_id) === channelId) && mayUseChannel(account, channelId);
  const teamAllowed = account.team !== '';
  const lists = { channel: [], team: [], branch: [] };
  for (const [userId, entry] of positions(store)) {
    const other = store.accounts.find((a) => a.userId === userId);
    if (!other || other.status !== 'approved') continue;
    const point = { user_id: other.userId, name: other.displayName, lat: entry.lat, lng: entry.lng, mine: other === account, has_avatar: false };
    for (const flag of FLAGS) point[flag] = entry[flag];
    point.call_kind = entry.call_kind;
    point.place = entry.place;
    point.ago = entry.ago;
    if (channelAllowed && mayUseChannel(other, channelId)) lists.channel.push(point);
    if (teamAllowed && other.team === account.team) lists.team.push(point);
    if (other.branch === account.branch) lists.branch.push(point);
  }
  const scopes = { channel: channelAllowed, team: teamAllowed, branch: true };
  return ok({ scopes, status_scopes: scopes, ...lists });
}
