// The panel's live state: accounts, sessions, registration requests and the rest. It is built
// from a seed file and rebuilt from it on reset.
import crypto from 'node:crypto';
import { hashPassword } from './passwords.mjs';

export const ACCOUNT_STATUSES = ['approved', 'pending', 'rejected', 'disabled'];

const DEFAULT_PERMISSIONS = {
  users_tab: true, chat_tab: true, ptt_tab: true, map_tab: true,
  call_start: true, call_answer: true, group_call: true,
};
const GUEST_PERMISSIONS = {
  users_tab: false, chat_tab: false, ptt_tab: true, map_tab: false,
  call_start: false, call_answer: false, group_call: false,
};

// Hashing is slow on purpose, so seeds are hashed once and copied on every reset.
export function prepareSeed(seed) {
  return {
    ...seed,
    accounts: (seed.accounts ?? []).map((a) => {
      const { password, ...rest } = a;
      return { ...rest, passwordHash: password ? hashPassword(password) : null };
    }),
  };
}

export function createStore(preparedSeed) {
  const seed = structuredClone(preparedSeed);
  const store = {
    customer: seed.customer,
    panelCodes: (seed.panel_codes ?? []).map((c) => c.toUpperCase()),
    defaultBranch: seed.default_branch ?? null,
    branches: seed.branches ?? [],
    guestsAllowed: seed.guests_allowed === true,
    sessionTtlSeconds: seed.session_ttl_seconds ?? 3600,
    refreshTtlSeconds: seed.refresh_ttl_seconds ?? 30 * 24 * 3600,
    channels: seed.channels ?? [],
    notices: seed.notices ?? [],
    release: seed.release ?? { version: '1.0.0', build: 4 },
    featureFlags: seed.feature_flags ?? {},
    policyRevision: seed.policy_revision ?? 1,
    accounts: [],
    sessions: new Map(), // access-token hash -> session
    refreshTokens: new Map(), // refresh-token hash -> session
    registrations: [],
    admissions: new Map(), // admission-token hash -> admission
    clientActions: [],
    failedLogins: new Map(), // identifier -> {count, until}
    passwordAttempts: new Map(), // account id -> [times]
    nextUserId: 1000,
  };
  for (const a of seed.accounts) addAccount(store, a);
  return store;
}

export function callBotOf(spec) {
  return { answer: spec.answer === 'manual' ? 'manual' : 'auto', answerAfterMs: Number(spec.answer_after_ms ?? 300), tone: spec.tone && typeof spec.tone === 'object' && !Array.isArray(spec.tone) ? spec.tone : undefined };
}

export function addAccount(store, fields) {
  const account = {
    userId: fields.user_id ?? store.nextUserId++,
    login: String(fields.login).trim(),
    email: fields.email ?? null,
    displayName: fields.display_name ?? fields.login,
    passwordHash: fields.passwordHash ?? null,
    status: fields.status ?? 'approved',
    mustChangePassword: fields.must_change_password === true,
    branch: fields.branch ?? null,
    role: fields.role ?? 'member',
    rank: fields.rank ?? 0,
    team: fields.team ?? '',
    teamRank: fields.team_rank ?? 0,
    handle: fields.handle ?? '',
    bio: fields.bio ?? '',
    channels: fields.channels ?? '*',
    permissions: { ...DEFAULT_PERMISSIONS, ...(fields.app_permissions ?? {}) },
    guest: fields.guest === true,
    uploadLimitMb: fields.upload_limit_mb ?? 25,
    // A seeded call bot answers calls and speaks in them, as the control's "/calls/bots" makes one.
    callBot: fields.call_bot ? callBotOf(fields.call_bot) : null,
  };
  store.nextUserId = Math.max(store.nextUserId, Number(account.userId) + 1);
  store.accounts.push(account);
  return account;
}

export function findAccount(store, identifier) {
  const wanted = String(identifier ?? '').trim().toLowerCase();
  if (!wanted) return null;
  return store.accounts.find((a) => !a.guest && (a.login.toLowerCase() === wanted || (a.email ?? '').toLowerCase() === wanted)) ?? null;
}

export function addGuest(store) {
  const number = store.accounts.filter((a) => a.guest).length + 1;
  return addAccount(store, {
    login: `guest-${crypto.randomBytes(4).toString('hex')}`,
    display_name: `Guest ${number}`,
    guest: true,
    role: 'guest',
    app_permissions: GUEST_PERMISSIONS,
    channels: store.channels.filter((c) => c.guest_permissions).map((c) => c.channel_id),
    upload_limit_mb: 0,
  });
}

export const tokenHash = (token) => crypto.createHash('sha256').update(String(token)).digest('hex');
const newToken = (prefix) => `${prefix}_${crypto.randomBytes(32).toString('base64url')}`;

// Starts a session; the tokens are answered once and kept only as hashes.
export function openSession(store, account, deviceHash) {
  const now = Date.now();
  const accessToken = newToken('zat');
  const refreshToken = newToken('zrt');
  const session = {
    id: crypto.randomUUID(),
    accountId: account.userId,
    deviceHash,
    accessHash: tokenHash(accessToken),
    refreshHash: tokenHash(refreshToken),
    expiresAt: now + store.sessionTtlSeconds * 1000,
    refreshExpiresAt: now + store.refreshTtlSeconds * 1000,
  };
  store.sessions.set(session.accessHash, session);
  store.refreshTokens.set(session.refreshHash, session);
  return { session, accessToken, refreshToken };
}

// Rotates both tokens; the old ones stop working at once.
export function rotateSession(store, session) {
  closeSession(store, session);
  const account = accountById(store, session.accountId);
  return openSession(store, account, session.deviceHash);
}

export function closeSession(store, session) {
  store.sessions.delete(session.accessHash);
  store.refreshTokens.delete(session.refreshHash);
}

export function closeSessionsOf(store, accountId, except = null) {
  for (const s of [...store.sessions.values()]) {
    if (s.accountId === accountId && s !== except) closeSession(store, s);
  }
}

export function accountById(store, userId) {
  return store.accounts.find((a) => a.userId === userId) ?? null;
}

// Approval block of an account's state, as sign-in answers carry it.
export function approvalOf(account) {
  switch (account.status) {
    case 'approved':
      return { status: 'approved' };
    case 'pending':
      return { status: 'pending', reason_code: 'customer_admin_review_required', message: 'This account is waiting for approval.' };
    case 'rejected':
      return { status: 'rejected', reason_code: 'customer_admin_rejected', message: 'This account was not approved.' };
    default:
      return { status: 'disabled', reason_code: 'customer_account_disabled', message: 'This account is disabled.' };
  }
}

// Channels of an account, each with the permissions that account has on it.
export function channelsOf(store, account) {
  return store.channels
    .filter((c) => account.channels === '*' || account.channels.includes(c.channel_id))
    .map((c) => ({ channel: c, permissions: account.guest ? c.guest_permissions : c.permissions }))
    .filter((entry) => entry.permissions);
}

// What tests and the demo may see of an account: never its hash.
export function publicAccount(a) {
  return {
    user_id: a.userId, login: a.login, email: a.email, display_name: a.displayName, status: a.status,
    must_change_password: a.mustChangePassword, branch: a.branch, role: a.role, guest: a.guest,
  };
}
