// The own profile: name, bio, picture (upload or preset), the pictures kept, who may see the
// picture, and the two personal switches. Session token in the body; the picture GETs take it in
// the "token" query. Control: `POST /profile/rules` sets an account's review rules, permissions
// and a forced answer; `POST /profile/decide` approves or turns down a waiting picture, name or
// bio (the account hears "live:account-changed"); `POST /profile/state` {login} shows what is kept.
import fs from 'node:fs';

import { authenticate } from '../auth/session.mjs';
import { accountById, findAccount, tokenHash } from '../auth/store.mjs';
import { HttpError, fail, isObject, ok, text } from '../http/respond.mjs';
import { encodePng } from '../maps/tiles.mjs';

const API = '/api/customer/v1';
const PRESETS = [
  { key: 'falcon', name: 'Falcon', colour: [30, 136, 229] },
  { key: 'oak', name: 'Oak', colour: [67, 160, 71] },
  { key: 'ember', name: 'Ember', colour: [229, 57, 53] },
];
const PRIVACY = ['branch', 'team', 'channel', 'none'];

export function isProfileUpload(method, path) {
  return method === 'POST' && path === `${API}/profile/avatar`;
}

function profileOf(store, account) {
  store.profiles ??= new Map();
  if (!store.profiles.has(account.userId)) {
    store.profiles.set(account.userId, {
      rules: { picture_review: false, name_review: false, bio_review: false, may_upload_picture: true, may_write_bio: true, may_change_name: true, answer_status: 0 },
      pictures: [], nextPicture: account.userId * 1000 + 1, chosenPreset: '', bio: '', waitingBio: '', waitingName: '',
      privacy: 'branch', acceptsWhisper: true, acceptsCallsOnChannel: true, uploads: [],
    });
  }
  return store.profiles.get(account.userId);
}

// Who may see the account's picture, as the sign-in answer tells it: one of PRIVACY.
export function pictureVisibilityOf(store, account) {
  return profileOf(store, account).privacy;
}

// Every own-profile request: the signed-in account, its profile, and a forced answer if one is set.
function own(ctx) {
  const { account } = authenticate(ctx);
  const profile = profileOf(ctx.panel.store, account);
  const forced = Number(profile.rules.answer_status) || 0;
  if (forced === 201) return { account, profile, forced: ok({ forced: true }, 201) };
  if (forced >= 400) return { account, profile, forced: fail(forced, 'forced', 'The control asked for this answer.') };
  return { account, profile, forced: null };
}

function handler(work) {
  return (ctx) => {
    const mine = own(ctx);
    return mine.forced ?? work(ctx, mine);
  };
}

function choicesOf(account, profile) {
  const waiting = profile.pictures.find((p) => p.state === 'pending');
  return {
    presets: PRESETS.map(({ key, name }) => ({ key, name })),
    chosen_preset: profile.chosenPreset,
    status: waiting ? { state: 'pending', message: 'Your picture waits for an operator.' } : { state: profile.pictures.some((p) => p.showing) || profile.chosenPreset ? 'approved' : 'none' },
    review_required: profile.rules.picture_review,
    bio_review_required: profile.rules.bio_review,
    pictures: profile.pictures.map(({ id, state, showing }) => ({ id, state, showing })),
    bio: { text: profile.bio, waiting_text: profile.waitingBio, message: profile.waitingBio ? 'Waiting for review.' : '', most: 180 },
    may_upload_picture: profile.rules.may_upload_picture,
    may_write_bio: profile.rules.may_write_bio,
    may_change_name: profile.rules.may_change_name,
    privacy: profile.privacy,
    privacy_says: `Your picture is shown to your ${profile.privacy === 'none' ? 'nobody' : profile.privacy}.`,
    privacy_hidden: profile.privacy === 'none',
  };
}

function isJpeg(file) {
  try {
    const bytes = fs.readFileSync(file);
    return bytes.length > 4 && bytes[0] === 0xff && bytes[1] === 0xd8 && bytes[2] === 0xff && bytes[bytes.length - 2] === 0xff && bytes[bytes.length - 1] === 0xd9;
  } catch {
    return false;
  }
}

export function registerProfileOwn(router) {
  router.add('POST', `${API}/profile/pictures`, handler((ctx, { account, profile }) => ok(choicesOf(account, profile))));
  router.add('POST', `${API}/profile/name`, handler((ctx, { account, profile }) => {
    if (!profile.rules.may_change_name) return fail(403, 'name_locked', 'You may not change your name.');
    const name = text(ctx.body.display_name);
    if (!name) return fail(422, 'validation_failed', 'display_name is required.');
    if (profile.rules.name_review) {
      profile.waitingName = name;
      return ok({ waiting: true, display_name: account.displayName });
    }
    account.displayName = name;
    ctx.panel.live.publish(account.userId, 'live:account-changed', { operation: 'updated', changed: ['display_name'], display_name: name });
    return ok({ waiting: false, display_name: name });
  }));
  router.add('POST', `${API}/profile/bio`, handler((ctx, { profile }) => {
    if (!profile.rules.may_write_bio) return fail(403, 'bio_locked', 'You may not write about yourself.');
    const bio = typeof ctx.body.bio === 'string' ? ctx.body.bio.trim().slice(0, 180) : '';
    if (profile.rules.bio_review && bio) {
      profile.waitingBio = bio;
      return ok({ waiting: true });
    }
    profile.bio = bio;
    return ok({ waiting: false });
  }));
  router.add('POST', `${API}/profile/avatar`, handler((ctx, { profile }) => {
    const file = ctx.form?.find((p) => p.name === 'avatar' && p.file !== undefined);
    const upload = file ? { filename: file.filename, content_type: file.content_type, size: file.size, jpeg: isJpeg(file.file) } : null;
    profile.uploads.push(upload ?? { missing: true, fields: Object.keys(ctx.body ?? {}) });
    if (!profile.rules.may_upload_picture) return fail(403, 'picture_locked', 'You may not upload a picture.');
    if (!upload) return fail(422, 'validation_failed', 'The avatar file is required.');
    const pending = profile.rules.picture_review;
    for (const p of profile.pictures) if (!pending) p.showing = false;
    profile.pictures.push({ id: profile.nextPicture++, state: pending ? 'pending' : 'approved', showing: !pending });
    if (!pending) profile.chosenPreset = '';
    return ok({ status: pending ? 'pending' : 'approved', message: pending ? 'Your picture waits for an operator.' : 'Your picture is up.' });
  }));
  router.add('POST', `${API}/profile/avatar/privacy`, handler((ctx, { profile }) => {
    const privacy = text(ctx.body.privacy);
    if (!PRIVACY.includes(privacy)) return fail(422, 'validation_failed', 'privacy is not known.');
    profile.privacy = privacy;
    return ok({ privacy });
  }));
  router.add('POST', `${API}/profile/avatar/preset`, handler((ctx, { profile }) => {
    const preset = text(ctx.body.preset);
    if (!PRESETS.some((p) => p.key === preset)) return fail(422, 'validation_failed', 'preset is not known.');
    profile.chosenPreset = preset;
    for (const p of profile.pictures) p.showing = false;
    return ok({ chosen_preset: preset });
  }));
  for (const [path, act] of [['delete', (profile, i) => profile.pictures.splice(i, 1)], ['use', (profile, i) => {
    for (const p of profile.pictures) p.showing = false;
    profile.pictures[i].showing = true;
    profile.chosenPreset = '';
  }]]) {
    router.add('POST', `${API}/profile/pictures/${path}`, handler((ctx, { profile }) => {
      const i = profile.pictures.findIndex((p) => p.id === Number(ctx.body.picture_id));
      if (i < 0) return fail(404, 'no_picture', 'This picture is not there.');
      if (path === 'use' && profile.pictures[i].state !== 'approved') return fail(409, 'not_approved', 'This picture is not approved.');
      act(profile, i);
      return ok({ pictures: profile.pictures });
    }));
  }
  for (const [path, field, key] of [['accepts-whisper', 'accepts_whisper', 'acceptsWhisper'], ['accepts-calls-on-channel', 'accepts_calls_on_channel', 'acceptsCallsOnChannel']]) {
    router.add('POST', `${API}/profile/${path}`, handler((ctx, { profile }) => {
      if (typeof ctx.body[field] !== 'boolean') return fail(422, 'validation_failed', `${field} must be true or false.`);
      profile[key] = ctx.body[field];
      return ok({ [field]: profile[key] });
    }));
  }
  router.add('GET', `${API}/profile/pictures/:id`, (ctx) => {
    const account = bySessionQuery(ctx);
    const picture = profileOf(ctx.panel.store, account).pictures.find((p) => p.id === Number(ctx.params.id));
    if (!picture) throw new HttpError(404, 'no_picture', 'This picture is not there.');
    return png([255 - (picture.id % 7) * 30, 140, 60]);
  });
  router.add('GET', `${API}/profile/avatar-preset/:key`, (ctx) => {
    bySessionQuery(ctx);
    const preset = PRESETS.find((p) => p.key === ctx.params.key);
    if (!preset) throw new HttpError(404, 'no_preset', 'This preset is not there.');
    return png(preset.colour);
  });
}

function bySessionQuery(ctx) {
  const { store } = ctx.panel;
  const token = String(ctx.query.token ?? '');
  const session = token ? store.sessions.get(tokenHash(token)) : null;
  if (!session || session.expiresAt <= Date.now()) throw new HttpError(401, 'invalid_session', 'This session is not known.');
  return accountById(store, session.accountId);
}

function png(colour) {
  const size = 64;
  const rgb = Buffer.alloc(size * size * 3);
  for (let i = 0; i < size * size; i++) rgb.set(colour, i * 3);
  return { status: 200, raw: encodePng(rgb, size, size), headers: { 'content-type': 'image/png' } };
}

export function registerProfileOwnControl(router) {
  router.add('POST', '/profile/rules', (ctx) => {
    const { account, profile } = controlled(ctx);
    for (const key of Object.keys(profile.rules)) if (ctx.body[key] !== undefined) profile.rules[key] = key === 'answer_status' ? Number(ctx.body[key]) || 0 : ctx.body[key] === true;
    return ok({ user_id: account.userId, rules: profile.rules });
  });
  router.add('POST', '/profile/decide', (ctx) => {
    const { account, profile } = controlled(ctx);
    const approve = ctx.body.approve === true;
    const what = text(ctx.body.what);
    if (what === 'picture') {
      const waiting = profile.pictures.find((p) => p.state === 'pending');
      if (!waiting) throw new HttpError(404, 'nothing_waiting', 'No picture waits.');
      waiting.state = approve ? 'approved' : 'rejected';
      if (approve) {
        for (const p of profile.pictures) p.showing = p === waiting;
        profile.chosenPreset = '';
      }
    } else if (what === 'name') {
      if (!profile.waitingName) throw new HttpError(404, 'nothing_waiting', 'No name waits.');
      if (approve) account.displayName = profile.waitingName;
      profile.waitingName = '';
    } else if (what === 'bio') {
      if (!profile.waitingBio) throw new HttpError(404, 'nothing_waiting', 'No bio waits.');
      if (approve) profile.bio = profile.waitingBio;
      profile.waitingBio = '';
    } else {
      throw new HttpError(400, 'bad_decision', 'what is picture, name or bio.');
    }
    ctx.panel.live.publish(account.userId, 'live:account-changed', { operation: 'updated', changed: [what], display_name: account.displayName });
    return ok({ user_id: account.userId, what, approved: approve });
  });
  router.add('POST', '/profile/state', (ctx) => {
    const { account, profile } = controlled(ctx);
    return ok({ user_id: account.userId, display_name: account.displayName, accepts_whisper: profile.acceptsWhisper, accepts_calls_on_channel: profile.acceptsCallsOnChannel, privacy: profile.privacy, bio: profile.bio, uploads: profile.uploads, pictures: profile.pictures, chosen_preset: profile.chosenPreset, rules: profile.rules });
  });
}

function controlled(ctx) {
  if (!isObject(ctx.body)) throw new HttpError(400, 'bad_profile', 'A JSON object is required.');
  const account = findAccount(ctx.panel.store, ctx.body.login);
  if (!account) throw new HttpError(404, 'unknown_account', 'No account has that login.');
  return { account, profile: profileOf(ctx.panel.store, account) };
}
