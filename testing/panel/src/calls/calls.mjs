// Calls between accounts: placed, answered, rejected, ended and watched over HTTP, each call with
// a room of its own on the SFU (no floor: whoever is in the room and sends is heard). The room is
// open, through "/rtc/admission" and the signalling connect, to the call's members while the call
// is live. Control: a bot or any login calls someone, a member acts from outside, call bots answer,
// talk and listen.
import crypto from 'node:crypto';
import { authenticate } from '../auth/session.mjs';
import { accountById, callBotOf, findAccount } from '../auth/store.mjs';
import { HttpError, isObject, ok, text } from '../http/respond.mjs';
import { registerCallHistoryControl } from './history.mjs';

const API = '/api/customer/v1';
const OVER = new Set(['ended', 'rejected', 'declined', 'dropped', 'missed', 'cancelled']);
const CALL_ID = /^[A-Za-z0-9._:-]+$/;
const LINKS = new Set(['good', 'weak', 'bad', 'quiet']);
const PROTOCOLS = new Set(['udp', 'relay', 'tcp', '']);
const RING_MS = 45_000;
const HISTORY_PAGE = 20;
// What a member may do in its call's room.
export const CALL_ROOM_PERMISSIONS = Object.freeze({ can_listen: true, can_speak: true, can_send_sos: false, can_view_map: false, can_whisper: false, recording_allowed: false });

export function book(store) {
  store.calls ??= { next: 1, calls: new Map(), people: new Map(), bots: new Map() };
  return store.calls;
}

const isLive = (call) => !OVER.has(call.status);
const inCall = (member) => member && (member.state === 'joined' || member.state === 'ringing');

// The live call whose room this is, when `account` is one of its members still in it.
export function callRoomMember(store, account, room) {
  if (!account || !store.calls) return false;
  for (const call of store.calls.calls.values()) {
    if (call.room === room && isLive(call)) return inCall(call.members.get(account.userId));
  }
  return false;
}

export function isCallRoom(store, room) {
  return Boolean(store.calls) && [...store.calls.calls.values()].some((call) => call.room === room && isLive(call));
}

const callError = (status, code, message) => new HttpError(status, code, message);

export function registerCalls(router) {
  router.add('POST', `${API}/calls/start`, start);
  router.add('POST', `${API}/calls/group/start`, startGroup);
  router.add('POST', `${API}/calls/incoming`, incoming);
  router.add('POST', `${API}/calls/history`, history);
  for (const verb of ['answer', 'reject', 'end', 'state']) router.add('POST', `${API}/calls/:id/${verb}`, (ctx) => action(ctx, verb));
}

export function registerCallsControl(router) {
  router.add('GET', '/calls', (ctx) => ok({ calls: [...book(ctx.panel.store).calls.values()].map((c) => describe(ctx.panel, c)) }));
  router.add('POST', '/calls/ring', ring);
  router.add('POST', '/calls/people', people);
  router.add('POST', '/calls/bots', callBots);
  router.add('POST', '/calls/:id/peer', peerAction);
  registerCallHistoryControl(router, book);
}

// --- the customer API ----------------------------------------------------------------------

function integerId(value, code) {
  if (typeof value !== 'number' || !Number.isInteger(value) || value <= 0) throw callError(400, code, 'A user id is a positive whole number.');
  return value;
}

function reachable(store, caller, calleeId) {
  const callee = accountById(store, calleeId);
  if (!callee || callee.guest || callee.userId === caller.userId) return { code: 'customer_call_bad_callee' };
  const flags = book(store).people.get(callee.userId) ?? {};
  if (callee.status !== 'approved' || flags.unavailable || callee.permissions?.call_answer === false) return { code: 'customer_call_callee_unavailable' };
  if (liveCallOf(store, callee.userId)) return { code: 'customer_call_already_active' };
  if (flags.no_calls_on_channel && onAChannel(store, callee)) return { code: 'customer_call_not_while_on_channel' };
  return { callee };
}

function onAChannel(store, account) {
  return [...store.admissions.values()].some((a) => a.accountId === account.userId && a.operation === 'push_to_talk' && a.expiresAt > Date.now());
}

function liveCallOf(store, userId) {
  for (const call of book(store).calls.values()) if (isLive(call) && inCall(call.members.get(userId))) return call;
  return null;
}

function newCall(panel, caller, callees, group) {
  const calls = book(panel.store);
  const n = calls.next++;
  const tag = crypto.randomBytes(3).toString('hex');
  const id = group ? `g-${n}-${tag}` : `c-${n}-${tag}`;
  const call = {
    n, id, room: group ? id : `call-${n}-${tag}`, group, caller: caller.userId, status: group ? 'answered' : 'ringing',
    members: new Map(), declineReason: '', createdAt: Date.now(), answeredAt: group ? Date.now() : null, endedAt: null, store: panel.store,
  };
  call.members.set(caller.userId, { state: 'joined', host: true, link: null, reconnecting: false, answered: true });
  for (const callee of callees) call.members.set(callee.userId, { state: 'ringing', host: false, link: null, reconnecting: false, answered: false });
  calls.calls.set(id, call);
  call.ringTimer = setTimeout(() => ringingTimedOut(panel, call), RING_MS);
  call.ringTimer.unref?.();
  startCallBots(panel, call);
  return call;
}

function start(ctx) {
  const { account } = authenticate(ctx);
  const body = isObject(ctx.body) ? ctx.body : {};
  if (account.permissions?.call_start === false) throw callError(403, 'customer_call_placing_off', 'Calling is turned off for this account.');
  const calleeId = integerId(body.callee_user_id, 'customer_call_bad_callee');
  if (liveCallOf(ctx.panel.store, account.userId)) throw callError(409, 'customer_call_already_active', 'A call is already under way.');
  const { callee, code } = reachable(ctx.panel.store, account, calleeId);
  if (!callee) throw callError(409, code, 'This person cannot be called now.');
  const call = newCall(ctx.panel, account, [callee], false);
  return ok(view(ctx.panel.store, call, account.userId));
}

function startGroup(ctx) {
  const { account } = authenticate(ctx);
  const body = isObject(ctx.body) ? ctx.body : {};
  if (account.permissions?.call_start === false || account.permissions?.group_call === false) {
    throw callError(403, 'customer_group_call_off', 'Group calling is turned off for this account.');
  }
  if (!Array.isArray(body.callee_user_ids)) throw callError(400, 'customer_group_call_needs_two', 'callee_user_ids is a list.');
  const ids = [...new Set(body.callee_user_ids.map((id) => integerId(id, 'customer_call_bad_callee')))].filter((id) => id !== account.userId);
  if (ids.length < 2) throw callError(400, 'customer_group_call_needs_two', 'Pick at least two people.');
  if (liveCallOf(ctx.panel.store, account.userId)) throw callError(409, 'customer_call_already_active', 'A call is already under way.');
  const callees = ids.map((id) => reachable(ctx.panel.store, account, id).callee).filter(Boolean);
  if (callees.length === 0) throw callError(409, 'customer_group_call_no_reachable', 'Nobody picked can join a call now.');
  const call = newCall(ctx.panel, account, callees, true);
  return ok({ group_room: call.room, call_id: call.id, peers: callees.map((c) => ({ user_id: c.userId, name: c.displayName })) });
}

function incoming(ctx) {
  const { account } = authenticate(ctx);
  const call = [...book(ctx.panel.store).calls.values()].find((c) => isLive(c) && c.members.get(account.userId)?.state === 'ringing');
  return ok({ call: call ? view(ctx.panel.store, call, account.userId) : null });
}

function memberCall(ctx, id, account) {
  const call = CALL_ID.test(id) ? book(ctx.panel.store).calls.get(id) : null;
  if (!call || !call.members.has(account.userId)) throw callError(404, 'customer_call_not_found', 'No such call.');
  return call;
}

function action(ctx, verb) {
  const { account } = authenticate(ctx);
  const call = memberCall(ctx, ctx.params.id, account);
  const body = isObject(ctx.body) ? ctx.body : {};
  if (verb === 'answer') answer(ctx.panel, call, account.userId);
  else if (verb === 'reject') reject(ctx.panel, call, account.userId, text(body.reason));
  else if (verb === 'end') endFor(ctx.panel, call, account.userId);
  else if (isObject(body.link)) keepLink(call, account.userId, body.link);
  return ok(view(ctx.panel.store, call, account.userId));
}

function keepLink(call, userId, link) {
  const quality = text(link.quality);
  const protocol = text(link.protocol);
  if (!LINKS.has(quality) || !PROTOCOLS.has(protocol)) return;
  call.members.get(userId).link = { quality, protocol };
}

// --- what members do -------------------------------------------------------------------------

function answer(panel, call, userId) {
  const member = call.members.get(userId);
  if (!isLive(call) || member.state !== 'ringing') throw callError(409, 'customer_call_not_ringing', 'This call does not ring for you.');
  member.state = 'joined';
  member.answered = true;
  if (call.status === 'ringing') {
    call.status = 'answered';
    call.answeredAt = Date.now();
  }
  if (![...call.members.values()].some((m) => m.state === 'ringing')) clearTimeout(call.ringTimer);
  callBotsAnswered(panel, call, userId);
}

function reject(panel, call, userId, reason) {
  const member = call.members.get(userId);
  if (!isLive(call) || member.state !== 'ringing') throw callError(409, 'customer_call_not_ringing', 'This call does not ring for you.');
  member.state = 'declined';
  if (!call.group) {
    call.declineReason = reason;
    finish(panel, call, 'declined');
  } else {
    member.declineReason = reason;
    settleGroup(panel, call);
  }
}

function endFor(panel, call, userId) {
  if (!isLive(call)) return;
  const member = call.members.get(userId);
  if (!call.group) {
    finish(panel, call, call.status === 'ringing' ? (userId === call.caller ? 'cancelled' : 'rejected') : 'ended');
    return;
  }
  if (userId === call.caller) return finish(panel, call, 'ended');
  member.state = member.state === 'ringing' ? 'declined' : 'left';
  settleGroup(panel, call);
}

// A group call ends when nobody but one is left in it or ringing for it.
function settleGroup(panel, call) {
  const still = [...call.members.values()].filter(inCall).length;
  if (still < 2) finish(panel, call, 'ended');
}

function ringingTimedOut(panel, call) {
  if (!isLive(call) || panel.store !== call.store) return;
  for (const member of call.members.values()) if (member.state === 'ringing') member.state = 'missed';
  if (call.status === 'ringing') finish(panel, call, 'missed');
  else if (call.group) settleGroup(panel, call);
}

function finish(panel, call, status) {
  clearTimeout(call.ringTimer);
  call.status = status;
  call.endedAt = Date.now();
  for (const member of call.members.values()) {
    if (member.state === 'ringing') member.state = status === 'missed' ? 'missed' : 'left';
    else if (member.state === 'joined') member.state = 'left';
  }
  stopCallBots(panel, call);
}

// --- how a call looks to one member ----------------------------------------------------------

function view(store, call, userId) {
  const others = [...call.members.entries()].filter(([id]) => id !== userId);
  const peerId = call.group ? (userId === call.caller ? 0 : call.caller) : others[0]?.[0] ?? 0;
  const peer = peerId ? accountById(store, peerId) : null;
  const peerMember = peerId ? call.members.get(peerId) : null;
  const participants = [...call.members.entries()].map(([id, m]) => ({
    user_id: id, name: accountById(store, id)?.displayName ?? 'Member', has_avatar: false, state: m.state, is_host: m.host, is_self: id === userId,
  }));
  // A group call is up from its start, but for a member it still rings for it rings.
  const ringsForThem = call.group && call.status === 'answered' && call.members.get(userId)?.state === 'ringing';
  return {
    call_id: call.id,
    status: ringsForThem ? 'ringing' : call.status,
    outgoing: call.caller === userId,
    peer_id: peerId,
    peer_name: peer ? peer.displayName : `Group call - ${call.members.size} people`,
    peer_has_avatar: false,
    rtc_room: call.room,
    is_group: call.group,
    participants,
    on_call_count: participants.filter((p) => p.state === 'joined').length,
    peer_link: peerMember?.link?.quality ?? null,
    peer_reconnecting: peerMember?.reconnecting === true,
    decline_reason: call.declineReason,
    peer_rank: peer?.rank ?? 0,
    peer_team_rank: peer?.teamRank ?? 0,
  };
}

function history(ctx) {
  const { account } = authenticate(ctx);
  const body = isObject(ctx.body) ? ctx.body : {};
  const before = typeof body.before_id === 'number' && body.before_id > 0 ? body.before_id : Infinity;
  const mine = [...book(ctx.panel.store).calls.values()]
    .filter((c) => c.members.has(account.userId) && c.n < before)
    .sort((a, b) => b.n - a.n);
  const page = mine.slice(0, HISTORY_PAGE);
  const calls = page.map((call) => {
    const v = view(ctx.panel.store, call, account.userId);
    const peers = [...call.members.entries()].filter(([id]) => id !== account.userId).map(([id, m]) => ({
      user_id: id, name: accountById(ctx.panel.store, id)?.displayName ?? 'Member', answered: m.answered,
    }));
    const duration = call.answeredAt ? Math.floor(((call.endedAt ?? Date.now()) - call.answeredAt) / 1000) : 0;
    return {
      call_id: call.id, kind: call.group ? 'group' : 'direct', peer_id: v.peer_id, peer_name: v.peer_name, peer_has_avatar: false,
      outgoing: v.outgoing, outcome: isLive(call) ? call.status : outcomeOf(call, account.userId), answered: Boolean(call.answeredAt),
      duration_seconds: duration, peers, peer_count: peers.length, decline_reason: call.declineReason,
      ago: agoText(Date.now() - call.createdAt), at: call.noAt ? undefined : new Date(call.createdAt).toISOString(),
    };
  });
  return ok({ calls, next_before_id: page.length ? page[page.length - 1].n : null, has_more: mine.length > page.length });
}

function outcomeOf(call, userId) {
  if (call.answeredAt && call.status === 'ended') return 'completed';
  if (call.status === 'missed') return userId === call.caller ? 'no_answer' : 'missed';
  return call.status;
}

function agoText(ms) {
  const minutes = Math.floor(ms / 60000);
  if (minutes < 1) return 'just now';
  if (minutes < 60) return `${minutes} min ago`;
  return `${Math.floor(minutes / 60)} h ago`;
}

// --- control ---------------------------------------------------------------------------------

function loginOf(store, login, what) {
  const account = findAccount(store, login);
  if (!account) throw new HttpError(404, 'unknown_login', `No account ${what} "${login}".`);
  return account;
}

function describe(panel, call) {
  return {
    call_id: call.id, room: call.room, status: call.status, is_group: call.group, caller: call.caller,
    decline_reason: call.declineReason,
    members: [...call.members.entries()].map(([id, m]) => ({
      user_id: id, login: accountById(panel.store, id)?.login, state: m.state, link: m.link, reconnecting: m.reconnecting,
    })),
    bots: (book(panel.store).bots.get(call.id) ?? []).map((b) => b.describe()),
  };
}

// Someone calls a login: {from, to} (logins); the call rings for `to` as if `from` placed it. A list
// of logins in `to` places a group call that rings for each of them.
function ring(ctx) {
  const body = isObject(ctx.body) ? ctx.body : {};
  const store = ctx.panel.store;
  const from = loginOf(store, body.from, 'to call from');
  const group = Array.isArray(body.to);
  const callees = (group ? body.to : [body.to ?? body.login]).map((login) => {
    const { callee, code } = reachable(store, from, loginOf(store, login, 'to call').userId);
    if (!callee) throw new HttpError(409, code, 'That call cannot be placed.');
    return callee;
  });
  const call = newCall(ctx.panel, from, callees, group);
  return ok(describe(ctx.panel, call));
}

// Flags a login: {login, unavailable, no_calls_on_channel}.
function people(ctx) {
  const body = isObject(ctx.body) ? ctx.body : {};
  const account = loginOf(ctx.panel.store, body.login, 'to flag');
  const flags = { ...(book(ctx.panel.store).people.get(account.userId) ?? {}) };
  for (const key of ['unavailable', 'no_calls_on_channel']) if (key in body) flags[key] = body[key] === true;
  book(ctx.panel.store).people.set(account.userId, flags);
  return ok({ login: account.login, ...flags });
}

// Makes a login a call bot: {login, answer: "auto"|"manual", answer_after_ms, tone: {freq, volume}}.
// A call bot's side of a call is a talking bot (its tone) and a listening bot in the call's room,
// from the moment it is in the call (it answered, or it placed the call).
function callBots(ctx) {
  const body = isObject(ctx.body) ? ctx.body : {};
  const account = loginOf(ctx.panel.store, body.login, 'to make a call bot');
  const flags = { ...(book(ctx.panel.store).people.get(account.userId) ?? {}) };
  flags.bot = callBotOf(body);
  book(ctx.panel.store).people.set(account.userId, flags);
  return ok({ login: account.login, bot: flags.bot });
}

// A member acts from outside: {login, action, reason, quality, protocol, on}.
async function peerAction(ctx) {
  const body = isObject(ctx.body) ? ctx.body : {};
  const store = ctx.panel.store;
  const call = CALL_ID.test(ctx.params.id) ? book(store).calls.get(ctx.params.id) : null;
  if (!call) throw new HttpError(404, 'customer_call_not_found', 'No such call.');
  const account = loginOf(store, body.login, 'in the call');
  const member = call.members.get(account.userId);
  if (!member) throw new HttpError(404, 'customer_call_not_found', 'Not a member of that call.');
  switch (body.action) {
    case 'answer': answer(ctx.panel, call, account.userId); break;
    case 'decline': reject(ctx.panel, call, account.userId, text(body.reason)); break;
    case 'end': endFor(ctx.panel, call, account.userId); break;
    case 'drop': if (isLive(call)) finish(ctx.panel, call, 'dropped'); break;
    case 'join': if (isLive(call)) { member.state = 'joined'; member.answered = true; } break;
    case 'leave': if (isLive(call)) { member.state = 'left'; if (call.group) settleGroup(ctx.panel, call); } break;
    case 'link': keepLink(call, account.userId, { quality: body.quality, protocol: body.protocol ?? '' }); break;
    case 'reconnecting': member.reconnecting = body.on !== false; break;
    default: throw new HttpError(400, 'bad_action', 'action is one of answer, decline, end, drop, join, leave, link, reconnecting.');
  }
  await Promise.all(book(store).pending?.splice(0) ?? []);
  return ok(describe(ctx.panel, call));
}

// --- call bots -------------------------------------------------------------------------------

function botOf(store, userId) {
  return book(store).people.get(userId)?.bot ?? accountById(store, userId)?.callBot ?? null;
}

// A ringing call for an auto-answering bot is answered after a moment; a bot that placed the
// call is in its room at once.
function startCallBots(panel, call) {
  const callerBot = botOf(panel.store, call.caller);
  if (callerBot) joinBots(panel, call, call.caller, callerBot);
  for (const [userId, member] of call.members) {
    const bot = botOf(panel.store, userId);
    if (!bot || member.state !== 'ringing' || bot.answer !== 'auto') continue;
    const timer = setTimeout(() => {
      if (panel.store !== call.store || !isLive(call) || call.members.get(userId)?.state !== 'ringing') return;
      answer(panel, call, userId);
    }, bot.answerAfterMs);
    timer.unref?.();
  }
}

function callBotsAnswered(panel, call, userId) {
  const bot = botOf(panel.store, userId);
  if (bot) joinBots(panel, call, userId, bot);
}

function joinBots(panel, call, userId, bot) {
  const name = accountById(panel.store, userId)?.displayName ?? 'Member';
  const kept = book(panel.store).bots;
  const list = kept.get(call.id) ?? [];
  kept.set(call.id, list);
  const pending = (book(panel.store).pending ??= []);
  const add = async (spec) => {
    try {
      const made = await panel.bots.create({ ...spec, channel_id: call.room, name });
      if (isLive(call) && panel.store === call.store) list.push(made);
      else panel.bots.remove(made.id);
    } catch (err) {
      panel.log.addSocket({ direction: 'bot', event: 'call_bot_failed', socketId: call.id, data: { message: err.message } });
    }
  };
  pending.push(add({ kind: 'talking', tone: bot.tone, talking: true }), add({ kind: 'listening' }));
}

function stopCallBots(panel, call) {
  const kept = book(panel.store).bots;
  for (const bot of kept.get(call.id) ?? []) panel.bots.remove(bot.id);
  kept.delete(call.id);
}
