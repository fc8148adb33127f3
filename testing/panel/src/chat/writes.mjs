// The chat API's writes: sends (JSON and multipart uploads), forwards, edits, reactions, removal,
// pins, clearing, blocking, live places and the voice note of a call for help. Sends and forwards
// answer 201 when they made a message and 200 when the client key repeats one already made; the
// other writes answer 200. Refusals the server makes itself: a restricted account (403
// "customer_chat_restricted"), a kind switched off for the account (403
// "customer_chat_<kind>_not_allowed"), a file over the account's upload limit (413 with
// limit_mb/sent_mb inside error), a block of somebody ranked higher (403
// "customer_chat_block_outranked" with because). Stored attachments are served at
// GET /chat/attachment/<id> to a Bearer header or a "session_token" query.
// Control: POST /chat/restrict {login, on}; POST /chat/kinds {login, off: [kinds]};
// POST /chat/uploads {bytes_per_second} reads every later upload that slowly (0: at full speed).
// POST /chat/downloads {rules: [...]} shapes later attachment downloads, one rule per request in
// order (a rule with "times" serves that many requests, "keep": true every later one; [] clears):
// bytes_per_second, stall_after_bytes (holds the answer open without another byte), cut_after_bytes
// (drops the connection), no_length (no content-length), status (another status than 200), and
// "part" ("file", "small" or "poster") to shape only those.
// A video sent with a "small" file part and a "poster" part is served at
// /chat/attachment/<id>/small and /chat/attachment/<id>/poster, named in its media.
import fs from 'node:fs';
import path from 'node:path';
import { setTimeout as sleep } from 'node:timers/promises';

import { tokenHash, accountById } from '../auth/store.mjs';
import { bearerToken } from '../auth/session.mjs';
import { HttpError, reply, text } from '../http/respond.mjs';
import { moveShare, registerLivePlacesControl, startShare, stopShare } from './live_places.mjs';
import { accountOf, addMessage, chatOf, conversationKey, listOf, render, requireMenu, scopeOf, signedIn } from './routes.mjs';

const API = '/api/customer/v1';
const MIB = 1024 * 1024;
const KINDS = ['image', 'video', 'file', 'voice'];
// Paths whose multipart bodies the panel reads as a stream.
export const FORM_PATHS = new Set([`${API}/chat/send`, `${API}/chat/edit`, `${API}/chat/sos/voice`]);

export function registerChatWrites(router) {
  router.add('POST', `${API}/chat/send`, sendMessage);
  router.add('POST', `${API}/chat/forward`, forward);
  router.add('POST', `${API}/chat/edit`, edit);
  router.add('POST', `${API}/chat/react`, react);
  router.add('POST', `${API}/chat/remove`, (ctx) => removeOrHide(ctx, true));
  router.add('POST', `${API}/chat/hide`, (ctx) => removeOrHide(ctx, false));
  router.add('POST', `${API}/chat/pin`, pin);
  router.add('POST', `${API}/chat/pin-conversation`, pinConversation);
  router.add('POST', `${API}/chat/clear`, clear);
  router.add('POST', `${API}/chat/block`, (ctx) => block(ctx, true));
  router.add('POST', `${API}/chat/unblock`, (ctx) => block(ctx, false));
  router.add('POST', `${API}/chat/live-location/moved`, liveMoved);
  router.add('POST', `${API}/chat/live-location/stop`, liveStop);
  router.add('POST', `${API}/chat/sos/voice`, sosVoice);
  router.add('GET', `${API}/chat/attachment/:id`, attachment);
  router.add('GET', `${API}/chat/attachment/:id/:part`, attachment);
}

export function registerChatWritesControl(router) {
  registerLivePlacesControl(router, (store, id) => findMessage(chatOf(store), id)?.message.share ?? null);
  router.add('POST', '/chat/restrict', (ctx) => {
    const account = accountOf(ctx.panel.store, ctx.body?.login);
    const chat = chatOf(ctx.panel.store);
    chat.restricted ??= new Set();
    if (ctx.body.on === false) chat.restricted.delete(account.userId);
    else chat.restricted.add(account.userId);
    return reply(200, { data: { login: account.login, restricted: chat.restricted.has(account.userId) } });
  });
  router.add('POST', '/chat/kinds', (ctx) => {
    const account = accountOf(ctx.panel.store, ctx.body?.login);
    const off = Array.isArray(ctx.body.off) ? ctx.body.off.filter((k) => KINDS.includes(k)) : [];
    const chat = chatOf(ctx.panel.store);
    chat.kindsOff ??= new Map();
    chat.kindsOff.set(account.userId, new Set(off));
    return reply(200, { data: { login: account.login, off } });
  });
  router.add('POST', '/chat/downloads', (ctx) => {
    const rules = Array.isArray(ctx.body?.rules) ? ctx.body.rules.filter((r) => r && typeof r === 'object') : [];
    ctx.panel.downloadRules = rules.map((r) => ({ ...r }));
    return reply(200, { data: { rules: ctx.panel.downloadRules.length } });
  });
  router.add('POST', '/chat/uploads', (ctx) => {
    const bps = Number(ctx.body?.bytes_per_second ?? 0);
    if (!Number.isFinite(bps) || bps < 0) throw new HttpError(400, 'bad_pace', 'bytes_per_second must be 0 or more.');
    ctx.panel.uploadPace = bps;
    return reply(200, { data: { bytes_per_second: bps } });
  });
}

// ---- Helpers -------------------------------------------------------------------------------

function refuse(status, code, message, extra = {}) {
  return reply(status, { error: { code, message, ...extra } });
}

function findMessage(chat, id) {
  for (const [key, list] of chat.conversations) {
    const message = list.find((m) => m.id === id);
    if (message) return { key, list, message };
  }
  return null;
}

function positiveId(value, name) {
  const id = Number(value);
  if (!Number.isInteger(id) || id <= 0) throw new HttpError(422, 'validation_failed', `${name} must be a positive whole number.`);
  return id;
}

function restricted(chat, account) {
  return chat.restricted?.has(account.userId) ?? false;
}

function target(ctx, account, fields) {
  const key = conversationKey(scopeOf(fields), account, fields);
  if (!key) throw new HttpError(422, 'customer_chat_no_conversation', 'The conversation is not named.');
  return key;
}

function created(store, message, viewer, replay) {
  const rendered = render(store, message, viewer);
  return reply(replay ? 200 : 201, { ok: true, data: { id: message.id, message: rendered } });
}

// A repeated client key from the same sender names the message it already made.
function replayOf(chat, key, account, clientKey) {
  if (!clientKey) return null;
  return listOf(chat, key).find((m) => m.senderId === account.userId && m.clientKey === clientKey) ?? null;
}

// ---- Sends ---------------------------------------------------------------------------------

function sendMessage(ctx) {
  const { account, chat } = signedIn(ctx);
  requireMenu(chat, account);
  if (restricted(chat, account)) return refuse(403, 'customer_chat_restricted', 'An operator has paused your chat.');
  const store = ctx.panel.store;
  const fields = ctx.body ?? {};
  const key = target(ctx, account, fields);
  const clientKey = text(fields.client_key);
  const again = replayOf(chat, key, account, clientKey);
  if (again) return created(store, again, account, true);
  return ctx.form ? sendUpload(ctx, account, chat, key, fields) : sendJson(ctx, account, key, fields, clientKey);
}

function sendJson(ctx, account, key, fields, clientKey) {
  const store = ctx.panel.store;
  const kind = text(fields.kind);
  const body = typeof fields.body === 'string' ? fields.body : '';
  if (!kind && !body.trim()) return refuse(422, 'customer_chat_empty_message', 'Write something first.');
  const own = { body };
  if (kind) own.kind = kind;
  for (const name of ['latitude', 'longitude']) if (typeof fields[name] === 'number') own[name] = fields[name];
  if (Number.isInteger(fields.for_seconds) && fields.for_seconds > 0) own.for_seconds = fields.for_seconds;
  if (kind === 'sos') own.sos = { asked_at: new Date().toISOString(), position_source: fields.position_source ?? null, position_at: fields.position_at ?? null, latitude: fields.latitude ?? null, longitude: fields.longitude ?? null };
  if (Number.isInteger(fields.reply_to) && fields.reply_to > 0) {
    const quoted = findMessage(chatOf(store), fields.reply_to);
    own.reply_to = { id: fields.reply_to, sender: quoted ? accountById(store, quoted.message.senderId)?.displayName ?? 'Member' : 'Member', body: text(fields.quoted_text) || quoted?.message.fields?.body || '', kind: 'text' };
  }
  const share = startShare(store, kind, fields);
  const message = addMessage(store, key, account, own);
  message.clientKey = clientKey || undefined;
  if (share) message.share = share;
  return created(store, message, account, false);
}

function sendUpload(ctx, account, chat, key, fields) {
  const store = ctx.panel.store;
  const filePart = ctx.form.find((p) => p.file !== undefined && KINDS.includes(p.name));
  if (!filePart) return refuse(422, 'customer_chat_attachment_missing', 'The form carries no file.');
  const kind = filePart.name;
  if (chat.kindsOff?.get(account.userId)?.has(kind)) return refuse(403, `customer_chat_${kind}_not_allowed`, `You may not send ${kind} messages.`);
  const limit = Number(account.uploadLimitMb ?? 0);
  if (limit > 0 && filePart.size > limit * MIB) {
    return refuse(413, 'customer_chat_attachment_over_your_limit', 'The file is larger than your limit.', { limit_mb: limit, sent_mb: Math.ceil(filePart.size / MIB) });
  }
  const name = text(fields.attachment_name) || filePart.filename || 'file';
  const own = { body: typeof fields.body === 'string' ? fields.body : '', kind };
  if (text(fields.group_key)) own.group_key = text(fields.group_key);
  const message = addMessage(store, key, account, own);
  message.clientKey = text(fields.client_key) || undefined;
  const stored = path.join(ctx.panel.uploadsDir, String(message.id));
  fs.renameSync(filePart.file, stored);
  filePart.file = stored;
  filePart.adopted = true;
  message.stored = { file: stored, type: filePart.content_type || 'application/octet-stream', name };
  const url = `/chat/attachment/${message.id}`;
  const attachmentFields = { kind, mime: message.stored.type, bytes: filePart.size, name };
  if (fields.duration_ms) attachmentFields.duration_ms = Number(fields.duration_ms);
  if (fields.levels) attachmentFields.levels = String(fields.levels);
  own.attachment = attachmentFields;
  own.media = { id: message.id, kind, url };
  if (kind === 'video') {
    // The smaller copy and the poster the sender made, kept beside the video.
    for (const extra of ['small', 'poster']) {
      const part = ctx.form.find((p) => p.file !== undefined && p.name === extra);
      if (!part || part.size <= 0) continue;
      const file = `${stored}.${extra}`;
      fs.renameSync(part.file, file);
      part.file = file;
      part.adopted = true;
      message.stored[extra] = { file, type: part.content_type || (extra === 'small' ? 'video/mp4' : 'image/jpeg'), size: part.size };
      own.media[`${extra}_url`] = `${url}/${extra}`;
      if (extra === 'small') own.media.small_bytes = part.size;
      if (extra === 'poster') attachmentFields.has_poster = true;
    }
  }
  if (kind === 'image') own.has_image = true;
  if (fields.photo_ttl) own.photo_ttl = Number(fields.photo_ttl);
  return created(store, message, account, false);
}

function forward(ctx) {
  const { account, chat } = signedIn(ctx);
  if (restricted(chat, account)) return refuse(403, 'customer_chat_restricted', 'An operator has paused your chat.');
  const id = positiveId(ctx.body?.message_id, 'message_id');
  const found = findMessage(chat, id);
  if (!found) return refuse(404, 'customer_chat_message_unknown', 'No message has that id.');
  const key = target(ctx, account, ctx.body);
  const again = replayOf(chat, key, account, text(ctx.body.client_key));
  if (again) return created(ctx.panel.store, again, account, true);
  const original = accountById(ctx.panel.store, found.message.senderId);
  const message = addMessage(ctx.panel.store, key, account, { ...(found.message.fields ?? {}), forwarded_from: original?.displayName ?? 'Member', pinned: false, reactions: [] });
  message.clientKey = text(ctx.body.client_key) || undefined;
  return created(ctx.panel.store, message, account, false);
}

// ---- Message actions -----------------------------------------------------------------------

function ownMessage(ctx) {
  const { account, chat } = signedIn(ctx);
  const id = positiveId(ctx.body?.message_id, 'message_id');
  const found = findMessage(chat, id);
  if (!found || found.message.raw) throw new HttpError(404, 'customer_chat_message_unknown', 'No message has that id.');
  return { account, chat, found };
}

function edit(ctx) {
  const { account, found } = ownMessage(ctx);
  if (found.message.senderId !== account.userId) return refuse(403, 'customer_chat_not_yours', 'Only the sender may edit a message.');
  if (ctx.form) {
    const picture = ctx.form.find((p) => p.name === 'image' && p.file !== undefined);
    if (!picture) return refuse(422, 'customer_chat_attachment_missing', 'The form carries no picture.');
    found.message.fields = { ...found.message.fields, has_image: true, edited: true };
    return reply(200, { ok: true, data: { id: found.message.id } });
  }
  const body = typeof ctx.body.body === 'string' ? ctx.body.body : '';
  if (!body.trim()) return refuse(422, 'customer_chat_empty_message', 'Write something first.');
  found.message.fields = { ...found.message.fields, body, edited: true };
  return reply(200, { ok: true, data: { id: found.message.id } });
}

function react(ctx) {
  const { account, found } = ownMessage(ctx);
  const emoji = text(ctx.body.emoji);
  const people = (found.message.fields.reactions ?? []).flatMap((r) => r.people ?? []).filter((p) => p.user_id !== account.userId);
  if (emoji) people.push({ user_id: account.userId, name: account.displayName, emoji });
  const byEmoji = new Map();
  for (const p of people) byEmoji.set(p.emoji, [...(byEmoji.get(p.emoji) ?? []), p]);
  const reactions = [...byEmoji].map(([e, list]) => ({ emoji: e, count: list.length, mine: list.some((p) => p.user_id === account.userId), people: list }));
  found.message.fields = { ...found.message.fields, reactions };
  return reply(200, { data: { reactions } });
}

function removeOrHide(ctx, forEveryone) {
  const { account, chat } = signedIn(ctx);
  const ids = ctx.body?.message_ids;
  if (!Array.isArray(ids) || !ids.length || !ids.every((id) => Number.isInteger(id) && id > 0)) {
    return refuse(422, 'validation_failed', 'message_ids must be a list of message ids.');
  }
  for (const id of ids) {
    const found = findMessage(chat, id);
    if (!found) continue;
    if (forEveryone && found.message.senderId !== account.userId) return refuse(403, 'customer_chat_not_yours', 'Only the sender may remove a message for everyone.');
    if (forEveryone) found.message.fields = { ...found.message.fields, deleted: true, body: '' };
    else (found.message.hiddenFor ??= new Set()).add(account.userId);
  }
  return reply(200, { ok: true });
}

function pin(ctx) {
  const { found } = ownMessage(ctx);
  if (typeof ctx.body.pinned !== 'boolean') return refuse(422, 'validation_failed', 'pinned must be true or false.');
  found.message.fields = { ...found.message.fields, pinned: ctx.body.pinned };
  return reply(200, { ok: true });
}

function pinConversation(ctx) {
  const { account, chat } = signedIn(ctx);
  positiveId(ctx.body?.recipient_user_id, 'recipient_user_id');
  if (typeof ctx.body.pinned !== 'boolean') return refuse(422, 'validation_failed', 'pinned must be true or false.');
  chat.pinnedConversations ??= new Map();
  chat.pinnedConversations.set(`${account.userId}:${ctx.body.recipient_user_id}`, ctx.body.pinned);
  return reply(200, { ok: true });
}

function clear(ctx) {
  const { account, chat } = signedIn(ctx);
  if (text(ctx.body?.scope) !== 'private') return refuse(422, 'validation_failed', 'Only private conversations can be cleared.');
  const key = conversationKey('private', account, ctx.body);
  if (!key) return refuse(422, 'validation_failed', 'recipient_user_id is required.');
  if (ctx.body.both_sides === true) chat.conversations.set(key, []);
  else for (const m of listOf(chat, key)) (m.hiddenFor ??= new Set()).add(account.userId);
  return reply(200, { ok: true });
}

function block(ctx, on) {
  const { account, chat } = signedIn(ctx);
  const other = accountById(ctx.panel.store, positiveId(ctx.body?.user_id, 'user_id'));
  if (!other) return refuse(404, 'customer_chat_peer_unknown', 'Nobody has that id.');
  if (on) {
    const sameTeam = account.team && other.team === account.team;
    if (sameTeam && (other.teamRank ?? 0) > (account.teamRank ?? 0)) return refuse(403, 'customer_chat_block_outranked', 'They rank above you in your team.', { because: 'team' });
    if ((other.rank ?? 0) > (account.rank ?? 0)) return refuse(403, 'customer_chat_block_outranked', 'They rank above you.', { because: 'person' });
  }
  const set = chat.blocked.get(account.userId) ?? new Set();
  if (on) set.add(other.userId);
  else set.delete(other.userId);
  chat.blocked.set(account.userId, set);
  return reply(200, { ok: true });
}

function liveMoved(ctx) {
  const { account, found } = ownMessage(ctx);
  if (found.message.senderId !== account.userId) return refuse(403, 'customer_chat_not_yours', 'Only the sharer moves a live place.');
  if (found.message.share) return reply(200, { data: { sharing: moveShare(ctx.panel.store, found.message.share, ctx.body.latitude, ctx.body.longitude) } });
  const live = found.message.fields.live_location;
  const sharing = !!live?.sharing;
  if (sharing) found.message.fields = { ...found.message.fields, live_location: { ...live, latitude: ctx.body.latitude, longitude: ctx.body.longitude, moved_at: new Date().toISOString() } };
  return reply(200, { data: { sharing } });
}

function liveStop(ctx) {
  const { account, found } = ownMessage(ctx);
  if (found.message.senderId !== account.userId) return refuse(403, 'customer_chat_not_yours', 'Only the sharer stops a live place.');
  if (found.message.share) {
    stopShare(found.message.share, true);
    return reply(200, { ok: true });
  }
  const live = found.message.fields.live_location;
  if (live) found.message.fields = { ...found.message.fields, live_location: { ...live, sharing: false } };
  return reply(200, { ok: true });
}

function sosVoice(ctx) {
  if (!ctx.form) return refuse(422, 'validation_failed', 'A multipart form is required.');
  const { account, found } = ownMessage(ctx);
  if (found.message.senderId !== account.userId) return refuse(403, 'customer_chat_not_yours', 'Only the caller may add the voice note.');
  const voice = ctx.form.find((p) => p.name === 'voice' && p.file !== undefined);
  if (!voice) return refuse(422, 'customer_chat_attachment_missing', 'The form carries no voice note.');
  found.message.fields = { ...found.message.fields, sos: { ...(found.message.fields.sos ?? {}), voice: { bytes: voice.size, duration_ms: Number(ctx.body.duration_ms ?? 0) } } };
  return reply(200, { ok: true });
}

function attachment(ctx) {
  const { store } = ctx.panel;
  const token = bearerToken(ctx.headers) || String(ctx.query.session_token ?? '');
  const session = token ? store.sessions.get(tokenHash(token)) : null;
  if (!session || session.expiresAt <= Date.now()) throw new HttpError(401, 'invalid_session', 'This session is not known.');
  const found = findMessage(chatOf(store), Number(ctx.params.id));
  if (!found?.message.stored) throw new HttpError(404, 'customer_chat_attachment_unknown', 'No attachment has that id.');
  const part = ctx.params.part ?? 'file';
  if (part !== 'file' && !found.message.stored[part]?.file) throw new HttpError(404, 'customer_chat_attachment_unknown', 'No such part of that attachment.');
  const { file, type } = part === 'file' ? found.message.stored : found.message.stored[part];
  const { name } = found.message.stored;
  const headers = { 'content-type': type, 'content-disposition': `attachment; filename="${name.replace(/["\r\n]/g, '_')}"` };
  const rule = takeDownloadRule(ctx.panel, part);
  if (!rule) return { status: 200, raw: fs.readFileSync(file), headers };
  return { status: rule.status ?? 200, headers, stream: (res) => paced(res, file, rule.status ?? 200, headers, rule).catch(() => res.destroy()) };
}

function takeDownloadRule(panel, part) {
  const rules = panel.downloadRules ?? [];
  const i = rules.findIndex((r) => !r.part || r.part === part);
  if (i < 0) return null;
  const rule = rules[i];
  if (!rule.keep) {
    rule.times = (rule.times ?? 1) - 1;
    if (rule.times <= 0) rules.splice(i, 1);
  }
  return rule;
}

// Writes the file at the rule's pace, stalling or cutting off where it says.
async function paced(res, file, status, headers, rule) {
  const size = fs.statSync(file).size;
  const head = { 'cache-control': 'no-store', ...headers };
  if (!rule.no_length) head['content-length'] = String(size);
  res.writeHead(status, head);
  const rate = Number(rule.bytes_per_second) || 0;
  const stallAt = Number.isInteger(rule.stall_after_bytes) ? rule.stall_after_bytes : -1;
  const cutAt = Number.isInteger(rule.cut_after_bytes) ? rule.cut_after_bytes : -1;
  // 20 writes a second at a set pace; 256 KiB at a time otherwise.
  const chunk = rate > 0 ? Math.max(1024, Math.floor(rate / 20)) : 256 * 1024;
  const handle = await fs.promises.open(file);
  const gone = new Promise((resolve) => res.once('close', resolve));
  try {
    let sent = 0;
    while (sent < size && !res.destroyed) {
      if (stallAt >= 0 && sent >= stallAt) return void (await gone);
      if (cutAt >= 0 && sent >= cutAt) return void res.socket?.destroy();
      let n = Math.min(chunk, size - sent);
      if (stallAt >= 0) n = Math.min(n, stallAt - sent);
      if (cutAt >= 0) n = Math.min(n, cutAt - sent);
      const buf = Buffer.alloc(n);
      await handle.read(buf, 0, n, sent);
      sent += n;
      if (!res.write(buf)) await Promise.race([new Promise((resolve) => res.once('drain', resolve)), gone]);
      if (rate > 0) await sleep(Math.round((n / rate) * 1000));
    }
    if (!res.destroyed) res.end();
  } finally {
    await handle.close();
  }
}

export function isUploadPath(method, p) {
  return method === 'POST' && FORM_PATHS.has(p);
}
