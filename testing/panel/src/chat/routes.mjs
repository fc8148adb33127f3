// The chat area of the customer API: per-account conversations of every scope, seeded with
// messages of every kind, the chat reads, and avatars. Reads carry the session token in the body
// ("session_token"); avatars carry it in the "token" query. Two answer families, as the real
// server has them: the list and profile reads answer {"ok": true, "data"}; the other reads only
// look right with status 200 and {"data"} (no "ok").
// Control: POST /chat/messages adds a message (or a malformed "raw" one) and sends "live:message";
// POST /chat/menu switches an account's chat menu off (403 "customer_chat_menu_off_for_account");
// POST /chat/unread sets the unread answer of an account; POST /chat/avatars sets an account's
// avatar (png, svg, none, huge_svg, huge_png) and sends "live:members-changed" operation "avatar".
import { authenticate } from '../auth/session.mjs';
import { accountById, findAccount, tokenHash } from '../auth/store.mjs';
import { HttpError, isObject, ok, reply, text } from '../http/respond.mjs';
import { encodePng } from '../maps/tiles.mjs';
import { liveLocationOf } from './live_places.mjs';

const API = '/api/customer/v1';
const SCOPES = ['channel', 'private', 'team', 'branch', 'group'];
export const MENU_OFF_CODE = 'customer_chat_menu_off_for_account';

export function registerChat(router) {
  router.add('POST', `${API}/chat/history`, history);
  router.add('POST', `${API}/chat/unread`, unread);
  router.add('POST', `${API}/chat/conversations`, conversations);
  router.add('POST', `${API}/chat/recipients`, recipients);
  router.add('POST', `${API}/chat/blocked`, blocked);
  router.add('POST', `${API}/chat/peer`, peer);
  router.add('POST', `${API}/chat/about`, about);
  router.add('POST', `${API}/chat/group`, group);
  router.add('POST', `${API}/chat/search`, search);
  router.add('POST', `${API}/chat/search-everywhere`, searchEverywhere);
  router.add('POST', `${API}/chat/shared-media`, sharedMedia);
  router.add('POST', `${API}/chat/info`, info);
  router.add('POST', `${API}/chat/reactions/who`, whoReacted);
  router.add('GET', `${API}/profile/avatar/:id`, avatar);
}

export function registerChatControl(router) {
  router.add('POST', '/chat/messages', addMessageControl);
  router.add('POST', '/chat/menu', menuControl);
  router.add('POST', '/chat/unread', unreadControl);
  router.add('POST', '/chat/avatars', avatarControl);
  router.add('GET', '/chat/state', (ctx) => ok(publicState(chatOf(ctx.panel.store))));
  // Like a real server, history can answer only the latest messages: {latest} (0: all).
  router.add('POST', '/chat/history-window', (ctx) => {
    chatOf(ctx.panel.store).historyWindow = Math.max(0, Number(ctx.body?.latest) || 0);
    return ok({ latest: chatOf(ctx.panel.store).historyWindow });
  });
  router.add('POST', '/chat/messages/many', addManyControl);
}

// Adds `count` copies of one message to a conversation at once, a minute apart, the newest now
// (the figures of long shared lists); no live events.
function addManyControl(ctx) {
  const body = ctx.body;
  if (!isObject(body) || !Number.isInteger(body.count) || body.count < 1 || body.count > 20000) {
    throw new HttpError(400, 'bad_message', 'count must be an integer from 1 to 20000.');
  }
  const { store } = ctx.panel;
  const sender = accountOf(store, body.login);
  const key = conversationKey(scopeOf(body), sender, body);
  if (!key) throw new HttpError(400, 'bad_message', 'The conversation is not named.');
  const ids = [];
  for (let i = 0; i < body.count; i++) {
    const fields = isObject(body.fields) ? structuredClone(body.fields) : {};
    if (isObject(fields.media) && Array.isArray(body.sizes) && body.sizes.length) {
      const [w, h] = body.sizes[i % body.sizes.length];
      Object.assign(fields.media, { width: w, height: h });
    }
    ids.push(addMessage(store, key, sender, fields, new Date(Date.now() - (body.count - i) * 60000)).id);
  }
  return ok({ first: ids[0], last: ids[ids.length - 1] });
}

// ---- State ---------------------------------------------------------------------------------

// The chat of a store, made and seeded on first use (a reset makes a new store).
export function chatOf(store) {
  if (!store.chat) {
    store.chat = { conversations: new Map(), nextId: 1, menuOff: new Set(), unread: new Map(), avatars: new Map(), blocked: new Map() };
    seed(store);
  }
  return store.chat;
}

function publicState(chat) {
  return {
    conversations: Object.fromEntries([...chat.conversations].map(([key, list]) => [key, list.length])),
    menu_off: [...chat.menuOff],
    // The unread answers set by control and not yet cleared by a read, by user id.
    unread: Object.fromEntries(chat.unread),
  };
}

export function conversationKey(scope, account, fields) {
  switch (scope) {
    case 'channel':
      return text(String(fields.channel_id ?? '')) ? `channel:${String(fields.channel_id).trim()}` : null;
    case 'private': {
      const other = Number(fields.recipient_user_id);
      if (!Number.isInteger(other) || other <= 0) return null;
      const [a, b] = [account.userId, other].sort((x, y) => x - y);
      return `private:${a}-${b}`;
    }
    case 'team':
      return `team:${account.team || account.branch || ''}`;
    case 'branch':
      return `branch:${account.branch ?? ''}`;
    case 'group':
      return `group:${Number(fields.group_id) || 0}`;
    default:
      return null;
  }
}

export function listOf(chat, key) {
  if (!chat.conversations.has(key)) chat.conversations.set(key, []);
  return chat.conversations.get(key);
}

// Adds a message to a conversation; `fields` are the message's own keys besides the sender's.
export function addMessage(store, key, sender, fields, at = new Date()) {
  const chat = chatOf(store);
  const message = { id: chat.nextId++, senderId: sender.userId, at: at.toISOString(), fields };
  listOf(chat, key).push(message);
  return message;
}

function seed(store) {
  const chat = store.chat;
  const accounts = store.accounts.filter((a) => a.status === 'approved' && !a.guest);
  if (accounts.length < 2) return;
  const [me, other] = accounts;
  const third = accounts[2] ?? other;
  const start = Date.now() - 60 * 60 * 1000;
  let minute = 0;
  const at = () => new Date(start + (minute++) * 60 * 1000);
  const say = (key, sender, fields) => addMessage(store, key, sender, fields, at());
  const branchKey = `branch:${me.branch ?? ''}`;
  const first = say(branchKey, other, { body: 'Morning all — radio check at nine. [e:1f44d]' });
  say(branchKey, other, { body: '', kind: 'image', has_image: true, image_w: 640, image_h: 480,
    media: { id: 501, kind: 'image', url: '/chat/media/501', thumb_url: '/chat/media/501?size=thumb', width: 640, height: 480 },
    attachment: { kind: 'image', mime: 'image/png', bytes: 48213, name: 'gate.png', width: 640, height: 480 } });
  say(branchKey, third, { body: 'Patrol route', kind: 'video',
    media: { id: 502, kind: 'video', url: '/chat/media/502', poster_url: '/chat/media/502?size=poster', small_url: '/chat/media/502?size=small', small_bytes: 400000, duration_ms: 12000, width: 1280, height: 720 },
    attachment: { kind: 'video', mime: 'video/mp4', bytes: 5242880, name: 'route.mp4', duration_ms: 12000, has_poster: true } });
  say(branchKey, me, { body: 'Shift plan', kind: 'file', attachment: { kind: 'file', mime: 'application/pdf', bytes: 1536, name: 'plan.pdf' } });
  say(branchKey, other, { body: '', kind: 'voice', attachment: { kind: 'voice', mime: 'audio/mp4', bytes: 20480, name: 'said.m4a', duration_ms: 4000, levels: '0123456789'.repeat(5) + '012345' } });
  say(branchKey, third, { body: 'ZELMOR-LOCATION\n52.5200,13.4050', kind: 'location' });
  say(branchKey, third, { body: 'ZELMOR-LOCATION\n52.5210,13.4060', kind: 'live_location',
    live_location: { sharing: true, seconds_left: 900, latitude: 52.521, longitude: 13.406, moved_at: new Date().toISOString(), accuracy_m: 5, until: new Date(Date.now() + 900000).toISOString() } });
  say(branchKey, other, { body: `ZELMOR-CONTACT ${third.userId}\n${third.displayName}`, kind: 'contact', contact: { user_id: third.userId, name: third.displayName } });
  say(branchKey, third, { body: `ZELMOR-SOS\n${third.displayName} asked for help.`, kind: 'sos',
    sos: { asked_at: new Date().toISOString(), latitude: 52.52, longitude: 13.405, accuracy_m: 12, position_source: 'last_known', position_at: new Date().toISOString() },
    rights: { see_sos: true } });
  say(branchKey, me, { body: 'On my way.', reply_to: { id: first.id, sender: other.displayName, body: 'Morning all — radio check at nine.', kind: 'text' } });
  say(branchKey, other, { body: 'Thanks!', reactions: [{ emoji: '👍', count: 2, mine: true, people: [{ user_id: me.userId, name: me.displayName, emoji: '👍' }, { id: third.userId, name: third.displayName, emoji: '👍' }] }] });
  say(branchKey, other, { body: 'Gate code changes on Monday.', pinned: true });
  say(branchKey, third, { body: 'Keep this in mind', forwarded_from: other.displayName });

  const [a, b] = [me.userId, other.userId].sort((x, y) => x - y);
  const privateKey = `private:${a}-${b}`;
  say(privateKey, other, { body: 'Can you cover the late shift?' });
  say(privateKey, me, { body: 'Yes, from six.', read: true });
  const [c, d] = [me.userId, third.userId].sort((x, y) => x - y);
  if (c !== d) say(`private:${c}-${d}`, third, { body: 'Photo of the gate', kind: 'image', has_image: true, media: { id: 503, kind: 'image', url: '/chat/media/503' } });
  for (const channel of store.channels.slice(0, 2)) say(`channel:${channel.channel_id}`, other, { body: `Welcome to ${channel.name}.` });
  say(`team:${me.team || me.branch || ''}`, other, { body: 'Team briefing at ten.' });
  say('group:1', other, { body: 'Group chat opened.' });
  chat.blocked.set(me.userId, new Set());
}

// ---- Reading -------------------------------------------------------------------------------

export function signedIn(ctx) {
  const { account } = authenticate(ctx);
  const chat = chatOf(ctx.panel.store);
  return { account, chat };
}

export function requireMenu(chat, account) {
  if (chat.menuOff.has(account.userId)) throw new HttpError(403, MENU_OFF_CODE, 'Chat is switched off for this account.');
}

export function scopeOf(body) {
  const scope = text(body?.scope);
  if (!SCOPES.includes(scope)) throw new HttpError(400, 'customer_chat_bad_scope', 'scope must be channel, private, team, branch or group.');
  return scope;
}

function avatarFacts(store, userId) {
  const facts = chatOf(store).avatars.get(userId);
  return { has_avatar: !!facts && facts.kind !== 'none', avatar_version: facts?.version ?? 0 };
}

// A message as `viewer` reads it.
function timedPictureGone(fields) {
  if (fields.is_timed !== true || typeof fields.photo_expires_at !== 'string') return false;
  const at = Date.parse(fields.photo_expires_at);
  return Number.isFinite(at) && at <= Date.now();
}

export function render(store, message, viewer) {
  if (message.raw) return message.raw;
  const sender = accountById(store, message.senderId);
  const { read, ...fields } = message.fields;
  const mine = message.senderId === viewer.userId;
  return {
    id: message.id,
    sender_id: message.senderId,
    sender: sender?.displayName ?? 'Member',
    mine,
    at: message.at,
    ago: 'earlier',
    read: mine && read === true,
    ...avatarFacts(store, message.senderId),
    // Capturing is allowed unless the sender forbade it.
    can_capture: true,
    ...fields,
    // A timed picture whose moment has passed is gone for everyone.
    ...(timedPictureGone(fields) ? { photo_expired: true, has_image: false, media: undefined } : {}),
    ...(message.share ? { live_location: liveLocationOf(store, message.share) } : {}),
    // The sender's own key for the send, as it came; clients match their echoes by it.
    ...(message.clientKey ? { client_key: message.clientKey } : {}),
  };
}

function history(ctx) {
  const { account, chat } = signedIn(ctx);
  requireMenu(chat, account);
  const key = conversationKey(scopeOf(ctx.body), account, ctx.body);
  const list = key ? chat.conversations.get(key) ?? [] : [];
  if (ctx.body.peek !== true && list.length) chat.unread.delete(account.userId);
  // A message taken out of one reader's copy stays for everybody else.
  const kept = list.filter((m) => !m.hiddenFor?.has(account.userId));
  const shown = chat.historyWindow > 0 ? kept.slice(-chat.historyWindow) : kept;
  return reply(200, { ok: true, data: { messages: shown.map((m) => render(ctx.panel.store, m, account)) } });
}

function unread(ctx) {
  const { account, chat } = signedIn(ctx);
  const set = chat.unread.get(account.userId);
  return reply(200, { ok: true, data: set ?? { unread: { channel: 0, private: 0, team: 0, branch: 0, group: 0 }, groups: {} } });
}

function conversations(ctx) {
  const { account, chat } = signedIn(ctx);
  requireMenu(chat, account);
  const rows = [];
  for (const [key, all] of chat.conversations) {
    if (!key.startsWith('private:')) continue;
    const ids = key.slice('private:'.length).split('-').map(Number);
    if (!ids.includes(account.userId)) continue;
    // A conversation the reader emptied for themselves leaves their list until a new message.
    const list = all.filter((m) => !m.hiddenFor?.has(account.userId));
    if (!list.length) continue;
    const otherId = ids[0] === account.userId ? ids[1] : ids[0];
    const other = accountById(ctx.panel.store, otherId);
    const last = list[list.length - 1];
    if (last.raw) {
      rows.push(last.raw);
      continue;
    }
    const fromMe = last.senderId === account.userId;
    rows.push({
      user_id: otherId,
      display_name: other?.displayName ?? 'Member',
      handle: other?.handle ?? '',
      ...avatarFacts(ctx.panel.store, otherId),
      last_message: last.fields.body ?? '',
      last_message_at: last.at,
      last_message_from_me: fromMe,
      last_message_has_image: last.fields.has_image === true,
      last_message_read: last.fields.read === true,
      unread: fromMe ? 0 : list.filter((m) => m.senderId !== account.userId && m.fields.read !== true).length,
      online: false,
      pinned: chat.pinnedConversations?.get(`${account.userId}:${otherId}`) === true,
    });
  }
  // As the server lists them: pinned first, then the newest last message first.
  rows.sort((a, b) => (b.pinned === true) - (a.pinned === true) || String(b.last_message_at ?? '').localeCompare(String(a.last_message_at ?? '')));
  return reply(200, { ok: true, data: { conversations: rows } });
}

function peerCard(store, a, viewer) {
  return {
    user_id: a.userId, display_name: a.displayName, handle: a.handle, ...avatarFacts(store, a.userId), role: a.role, rank: a.rank,
    team: a.team, team_rank: a.teamRank, can_block: a.rank <= (viewer.rank ?? 0), online: false, blocked: false, bio: a.bio,
  };
}

function recipients(ctx) {
  const { account } = signedIn(ctx);
  const q = text(ctx.body.q).toLowerCase();
  const users = ctx.panel.store.accounts
    .filter((a) => a.userId !== account.userId && a.status === 'approved' && !a.guest)
    .filter((a) => !q || a.displayName.toLowerCase().includes(q) || a.login.toLowerCase().includes(q))
    .map((a) => peerCard(ctx.panel.store, a, account));
  return reply(200, { ok: true, data: { users } });
}

function blocked(ctx) {
  const { account, chat } = signedIn(ctx);
  const ids = [...(chat.blocked.get(account.userId) ?? [])];
  const users = ids.map((id) => accountById(ctx.panel.store, id)).filter(Boolean).map((a) => ({ ...peerCard(ctx.panel.store, a, account), blocked: true }));
  return reply(200, { ok: true, data: { users } });
}

function peer(ctx) {
  const { account } = signedIn(ctx);
  const other = accountById(ctx.panel.store, Number(ctx.body.user_id));
  if (!other) throw new HttpError(404, 'customer_chat_peer_unknown', 'Nobody has that id.');
  return reply(200, { ok: true, data: { profile: peerCard(ctx.panel.store, other, account) } });
}

function about(ctx) {
  const { account, chat } = signedIn(ctx);
  const scope = scopeOf(ctx.body);
  const key = conversationKey(scope, account, ctx.body);
  const list = key ? chat.conversations.get(key) ?? [] : [];
  // Counted by the information page's tab kinds, as the real server answers them.
  const counts = { pictures: 0, videos: 0, files: 0, links: 0, voice: 0 };
  for (const m of list) for (const kind of sharedKindsOf(m)) counts[kind]++;
  return reply(200, { data: { name: key ?? '', about: `The ${scope} chat.`, people: ctx.panel.store.accounts.length, shared: list.length > 0, counts } });
}

function group(ctx) {
  const { account } = signedIn(ctx);
  const scope = scopeOf(ctx.body);
  if (typeof ctx.body.room !== 'string') throw new HttpError(400, 'customer_chat_bad_room', 'room must be a text.');
  const members = ctx.panel.store.accounts.filter((a) => a.status === 'approved' && !a.guest).map((a) => ({
    id: a.userId, name: a.displayName, handle: a.handle, team: a.team || null, team_name: a.branch, online: false,
    ...avatarFacts(ctx.panel.store, a.userId), runs_this: a.role === 'operator',
  }));
  return reply(200, { data: { name: `${scope} ${ctx.body.room}`.trim(), members, scope, room: ctx.body.room, i_run: account.role === 'operator' } });
}

function search(ctx) {
  const { account, chat } = signedIn(ctx);
  const key = conversationKey(scopeOf(ctx.body), account, ctx.body);
  const q = String(ctx.body.q ?? '').toLowerCase();
  const list = (key ? chat.conversations.get(key) ?? [] : []).filter((m) => !m.raw && String(m.fields.body ?? '').toLowerCase().includes(q));
  return reply(200, { data: { messages: list.map((m) => render(ctx.panel.store, m, account)) } });
}

function searchEverywhere(ctx) {
  const { account, chat } = signedIn(ctx);
  const q = String(ctx.body.q ?? '').toLowerCase();
  const found = [];
  for (const [key, list] of chat.conversations) {
    const [scope, id] = key.split(':');
    for (const m of list) {
      if (m.raw || !String(m.fields.body ?? '').toLowerCase().includes(q)) continue;
      const hit = render(ctx.panel.store, m, account);
      // Branch hits come without a place: the client puts them in the branch scope.
      if (scope !== 'branch') hit.found_in = { scope, title: key, recipient_user_id: scope === 'private' ? id : '0', group_id: scope === 'group' ? id : '0', channel_id: scope === 'channel' ? id : '' };
      found.push(hit);
    }
  }
  return reply(200, { data: { messages: found } });
}

function sharedMedia(ctx) {
  const { account, chat } = signedIn(ctx);
  const key = conversationKey(scopeOf(ctx.body), account, ctx.body);
  const kind = String(ctx.body.kind ?? '');
  // The tab kinds of the information page, and the plain media words as before.
  const list = (key ? chat.conversations.get(key) ?? [] : []).filter((m) => !m.raw
    && (m.fields.media?.kind === kind || m.fields.attachment?.kind === kind || sharedKindsOf(m).includes(kind)));
  return reply(200, { data: { messages: list.map((m) => render(ctx.panel.store, m, account)) } });
}

// The information page's kinds a message counts under: pictures, videos, files, voice, and links
// for a body that carries an address.
function sharedKindsOf(message) {
  if (message.raw) return [];
  const f = message.fields ?? {};
  const media = f.media?.kind ?? f.attachment?.kind ?? (f.has_image ? 'image' : null);
  const kinds = [];
  if (media === 'image') kinds.push('pictures');
  else if (media === 'video') kinds.push('videos');
  else if (media === 'voice') kinds.push('voice');
  else if (media === 'file') kinds.push('files');
  if (/(https?:\/\/|www\.)\S+/i.test(String(f.body ?? ''))) kinds.push('links');
  return kinds;
}

function info(ctx) {
  const { account } = signedIn(ctx);
  const others = ctx.panel.store.accounts.filter((a) => a.userId !== account.userId && a.status === 'approved' && !a.guest);
  const recipients = others.map((a, i) => ({
    user_id: a.userId, name: a.displayName, ...avatarFacts(ctx.panel.store, a.userId),
    delivered_at: i < 2 ? new Date().toISOString() : null, read_at: i < 1 ? new Date().toISOString() : null,
    delivered_ago: i < 2 ? 'a minute ago' : null, read_ago: i < 1 ? 'just now' : null,
  }));
  return reply(200, { ok: true, data: { message_id: Number(ctx.body.message_id), recipients_total: recipients.length, delivered_total: Math.min(2, recipients.length), read_total: Math.min(1, recipients.length), recipients } });
}

function whoReacted(ctx) {
  const { account, chat } = signedIn(ctx);
  const id = Number(ctx.body.message_id);
  for (const list of chat.conversations.values()) {
    const m = list.find((x) => x.id === id);
    if (m) return reply(200, { data: { people: (m.fields?.reactions ?? []).flatMap((r) => r.people ?? []) } });
  }
  void account;
  return reply(200, { data: { people: [] } });
}

// ---- Avatars -------------------------------------------------------------------------------

const SVG = '<?xml version="1.0" encoding="UTF-8"?>\n<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 64 64"><circle cx="32" cy="32" r="30" fill="#1e88e5"/><circle cx="32" cy="26" r="10" fill="#fff"/><path d="M14 54c4-10 32-10 36 0" fill="#fff"/></svg>\n';

function pngOf(colour) {
  const size = 64;
  const rgb = Buffer.alloc(size * size * 3);
  for (let y = 0; y < size; y++) {
    for (let x = 0; x < size; x++) {
      const i = (y * size + x) * 3;
      const inner = (x - 32) ** 2 + (y - 26) ** 2 < 100;
      rgb[i] = inner ? 255 : colour[0];
      rgb[i + 1] = inner ? 255 : colour[1];
      rgb[i + 2] = inner ? 255 : colour[2];
    }
  }
  return encodePng(rgb, size, size);
}

function avatarBytes(facts) {
  switch (facts.kind) {
    case 'svg':
      return { bytes: Buffer.from(SVG), type: 'image/svg+xml' };
    case 'huge_svg':
      return { bytes: Buffer.from(SVG.replace('<svg ', `<svg data-pad="${'x'.repeat(1100 * 1024)}" `)), type: 'image/svg+xml' };
    case 'huge_png':
      return { bytes: Buffer.concat([pngOf(facts.colour), Buffer.alloc(10 * 1024 * 1024)]), type: 'image/png' };
    default:
      return { bytes: pngOf(facts.colour), type: 'image/png' };
  }
}

function avatar(ctx) {
  const { store } = ctx.panel;
  const token = String(ctx.query.token ?? '');
  const session = token ? store.sessions.get(tokenHash(token)) : null;
  if (!session || session.expiresAt <= Date.now()) throw new HttpError(401, 'invalid_session', 'This session is not known.');
  const id = Number(ctx.params.id);
  const person = accountById(store, id);
  const facts = chatOf(store).avatars.get(id) ?? (person ? { kind: 'png', colour: colourFor(id), version: 0 } : null);
  if (!person || !facts || facts.kind === 'none') throw new HttpError(404, 'no_avatar', 'This person has no picture.');
  const { bytes, type } = avatarBytes(facts);
  return { status: 200, raw: bytes, headers: { 'content-type': type } };
}

function colourFor(id) {
  const palette = [[30, 136, 229], [67, 160, 71], [229, 57, 53], [142, 36, 170], [251, 140, 0]];
  return palette[id % palette.length];
}

// ---- Control -------------------------------------------------------------------------------

export function accountOf(store, login) {
  const account = findAccount(store, login);
  if (!account) throw new HttpError(404, 'unknown_account', 'No account has that login.');
  return account;
}

// {"login" (sender), "scope", "channel_id" | "group_id" | "to" (a login, private), "body", "kind",
// "client_key", …other message keys}: another member writing, seen by everybody's next history read or {"login", "scope", …, "raw": {…}} for a malformed message stored as
// given. The conversation's other accounts hear "live:message".
function addMessageControl(ctx) {
  const body = ctx.body;
  if (!isObject(body)) throw new HttpError(400, 'bad_message', 'A JSON object is required.');
  const { store, live } = ctx.panel;
  const sender = accountOf(store, body.login);
  const scope = scopeOf(body);
  const fields = { ...body };
  let recipientIds = [];
  if (scope === 'private') {
    const to = accountOf(store, body.to);
    fields.recipient_user_id = to.userId;
    recipientIds = [to.userId];
  }
  const key = conversationKey(scope, sender, fields);
  if (!key) throw new HttpError(400, 'bad_message', 'The conversation is not named.');
  const { login, to, scope: _s, channel_id, group_id, recipient_user_id, raw, client_key, ...messageFields } = fields;
  void login; void to; void _s; void recipient_user_id;
  const chat = chatOf(store);
  let message;
  if (raw !== undefined) {
    message = { id: chat.nextId++, senderId: sender.userId, at: new Date().toISOString(), raw };
    listOf(chat, key).push(message);
  } else {
    message = addMessage(store, key, sender, messageFields);
    if (text(client_key)) message.clientKey = text(client_key);
  }
  if (scope !== 'private') {
    recipientIds = store.accounts.filter((a) => a.userId !== sender.userId && a.status === 'approved' && !a.guest).map((a) => a.userId);
  }
  const data = { scope, message_id: message.id, sender_id: sender.userId, channel_id: channel_id ?? null, group_id: group_id ?? null };
  for (const id of recipientIds) live.publish(id, 'live:message', data, { channelId: channel_id ?? null });
  return ok({ id: message.id, key, message: message.raw ?? render(store, message, sender) });
}

function menuControl(ctx) {
  const account = accountOf(ctx.panel.store, ctx.body?.login);
  const chat = chatOf(ctx.panel.store);
  if (ctx.body.off === false) chat.menuOff.delete(account.userId);
  else chat.menuOff.add(account.userId);
  return ok({ login: account.login, menu_off: chat.menuOff.has(account.userId) });
}

// {"login", "unread": {…as answered}, "groups": {…as answered}}: the next unread answers.
function unreadControl(ctx) {
  const account = accountOf(ctx.panel.store, ctx.body?.login);
  const chat = chatOf(ctx.panel.store);
  const set = {};
  if ('unread' in ctx.body) set.unread = ctx.body.unread;
  if ('groups' in ctx.body) set.groups = ctx.body.groups;
  chat.unread.set(account.userId, set);
  return ok(set);
}

// {"login", "kind": "png"|"svg"|"none"|"huge_svg"|"huge_png", "colour": [r, g, b]}: a new picture,
// a new version (seconds, always rising) and "live:members-changed" {operation: "avatar", user_id}
// to everybody else.
function avatarControl(ctx) {
  const { store, live } = ctx.panel;
  const account = accountOf(store, ctx.body?.login);
  const kind = String(ctx.body.kind ?? 'png');
  if (!['png', 'svg', 'none', 'huge_svg', 'huge_png'].includes(kind)) throw new HttpError(400, 'bad_avatar', 'kind must be png, svg, none, huge_svg or huge_png.');
  const chat = chatOf(store);
  const before = chat.avatars.get(account.userId)?.version ?? 0;
  const version = Math.max(before + 1, Math.floor(Date.now() / 1000));
  const colour = Array.isArray(ctx.body.colour) && ctx.body.colour.length === 3 ? ctx.body.colour.map(Number) : colourFor(account.userId + version);
  chat.avatars.set(account.userId, { kind, colour, version });
  for (const other of store.accounts) {
    if (other.userId !== account.userId && other.status === 'approved' && !other.guest) {
      live.publish(other.userId, 'live:members-changed', { operation: 'avatar', user_id: account.userId });
    }
  }
  return ok({ login: account.login, user_id: account.userId, kind, version });
}
