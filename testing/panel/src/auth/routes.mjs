// Sign-in, guests, registration requests, sessions, password change, configuration and the
// branch lookup of the customer API.
import crypto from 'node:crypto';
import { checkClientPlatform, platformPolicy } from '../http/platform.mjs';
import { fail, isObject, ok, reply, requireObject, text } from '../http/respond.mjs';
import { verifyPassword, hashPassword } from './passwords.mjs';
import { authenticate, bearerToken, deviceHashOf } from './session.mjs';
import {
  accountById, addAccount, addGuest, approvalOf, closeSession, closeSessionsOf, findAccount,
  openSession, rotateSession, tokenHash,
} from './store.mjs';

const API = '/api/customer/v1';
const MAX_FAILED_LOGINS = 5;
const LOCKOUT_MS = 60 * 1000;
const MAX_PASSWORD_ATTEMPTS = 5;
const PASSWORD_WINDOW_MS = 10 * 60 * 1000;

export function registerAuth(router) {
  router.add('POST', `${API}/auth/login`, login);
  router.add('POST', `${API}/auth/guest`, guestLogin);
  router.add('GET', `${API}/auth/guest-access`, guestAccess);
  router.add('POST', `${API}/registration-requests`, registrationRequest);
  router.add('POST', `${API}/session/refresh`, refreshSession);
  router.add('POST', `${API}/auth/logout`, logout);
  router.add('POST', `${API}/auth/password`, changePassword);
  router.add('GET', `${API}/config`, config);
  router.add('GET', `${API}/branch`, branch);
}

// The answer of sign-in, guest sign-in and refresh. `opened` is the new session, when one was made.
function loginAnswer(panel, account, opened, platformWord) {
  const data = {
    approval: approvalOf(account),
    user: { user_id: String(account.userId), display_name: account.displayName },
    server_time: new Date().toISOString(),
    policy_revision: panel.store.policyRevision ?? 1,
    platform_policy: platformPolicy(platformWord),
  };
  if (account.branch) data.user.branch_id = account.branch;
  if (opened) {
    data.session = {
      access_token: opened.accessToken,
      refresh_token: opened.refreshToken,
      expires_at: new Date(opened.session.expiresAt).toISOString(),
      token_type: 'Bearer',
    };
    data.app_permissions = account.permissions;
    data.upload_limit_mb = account.uploadLimitMb;
    data.principal = { must_change_password: account.mustChangePassword };
  }
  return ok(data);
}

function login(ctx) {
  const { store } = ctx.panel;
  const body = requireObject(ctx.body, 'request_rejected', 'A JSON body is required.');
  const credentials = requireObject(body.credentials, 'invalid_credentials', 'credentials are required.');
  const platformWord = checkClientPlatform(body.client_platform);
  const deviceHash = deviceHashOf(body);
  const identifier = text(credentials.login_identifier).toLowerCase();
  const secret = typeof credentials.secret === 'string' ? credentials.secret : '';

  const failures = store.failedLogins.get(identifier);
  if (failures && failures.until > Date.now()) {
    const wait = Math.ceil((failures.until - Date.now()) / 1000);
    return fail(429, 'rate_limited', 'Too many sign-in attempts.', {}, { 'retry-after': String(wait) });
  }

  const branchCode = text(body.customer_panel_code);
  if (branchCode && !store.branches.some((b) => b.toLowerCase() === branchCode.toLowerCase())) {
    return fail(404, 'branch_not_found', 'This server has no branch with that code.');
  }

  const account = findAccount(store, identifier);
  if (!account || !account.passwordHash || !verifyPassword(secret, account.passwordHash)) {
    const count = (failures?.count ?? 0) + 1;
    store.failedLogins.set(identifier, { count, until: count >= MAX_FAILED_LOGINS ? Date.now() + LOCKOUT_MS : 0 });
    return fail(401, 'invalid_credentials', 'Username or password is incorrect.');
  }
  store.failedLogins.delete(identifier);

  if (branchCode && account.branch && account.branch.toLowerCase() !== branchCode.toLowerCase()) {
    return fail(403, 'customer_auth_wrong_branch', 'This account is not on that branch.');
  }
  const opened = account.status === 'approved' ? openSession(store, account, deviceHash) : null;
  return loginAnswer(ctx.panel, account, opened, platformWord);
}

function guestLogin(ctx) {
  const { store } = ctx.panel;
  const body = requireObject(ctx.body, 'request_rejected', 'A JSON body is required.');
  const platformWord = checkClientPlatform(body.client_platform);
  const deviceHash = deviceHashOf(body);
  if (!store.guestsAllowed) return fail(403, 'guest_access_disabled', 'Guest access is not turned on for this server.');
  // One guest identity per device, as a returning guest keeps their name.
  const known = store.accounts.find((a) => a.guest && a.guestDevice === deviceHash);
  const account = known ?? Object.assign(addGuest(store), { guestDevice: deviceHash });
  return loginAnswer(ctx.panel, account, openSession(store, account, deviceHash), platformWord);
}

function guestAccess(ctx) {
  return ok({ allow_guest: ctx.panel.store.guestsAllowed });
}

function registrationRequest(ctx) {
  const { store } = ctx.panel;
  const body = requireObject(ctx.body, 'request_rejected', 'A JSON body is required.');
  const platformWord = checkClientPlatform(body.client_platform);
  const deviceHash = deviceHashOf(body);
  const requested = requireObject(body.requested_user, 'request_rejected', 'requested_user is required.');
  const displayName = text(requested.display_name);
  if (!displayName) return fail(422, 'display_name_required', 'A display name is required.');
  const contact = text(requested.contact);

  const pending = store.registrations.find((r) => r.deviceHash === deviceHash && accountById(store, r.accountId)?.status === 'pending');
  if (pending) {
    // The answer still names the registration, so the client can show it as waiting.
    return reply(409, {
      registration_id: pending.id,
      approval: { status: 'pending', reason_code: 'duplicate_device', message: 'This device already has a registration request.' },
      submitted_at: pending.submittedAt,
      error: { code: 'duplicate_device', message: 'This device already has a registration request.' },
    });
  }
  if (contact && findAccount(store, contact)) {
    return fail(409, 'contact_in_use', 'An account with this contact already exists.');
  }
  const secret = typeof requested.secret === 'string' ? requested.secret : '';
  const account = addAccount(store, {
    login: contact || `request-${crypto.randomBytes(4).toString('hex')}`,
    email: contact.includes('@') ? contact : null,
    display_name: displayName,
    status: 'pending',
    branch: store.defaultBranch,
    passwordHash: secret ? hashPassword(secret) : null,
  });
  const registration = {
    id: `reg-${crypto.randomUUID()}`,
    accountId: account.userId,
    deviceHash,
    submittedAt: new Date().toISOString(),
  };
  store.registrations.push(registration);
  return ok({
    registration_id: registration.id,
    approval: approvalOf(account),
    submitted_at: registration.submittedAt,
    platform_policy: platformPolicy(platformWord),
  }, 201);
}

function refreshSession(ctx) {
  const { store } = ctx.panel;
  const body = requireObject(ctx.body, 'request_rejected', 'A JSON body is required.');
  const platformWord = checkClientPlatform(body.client_platform);
  const token = text(body.refresh_token);
  const session = token ? store.refreshTokens.get(tokenHash(token)) : null;
  if (!session) return fail(401, 'invalid_session', 'This refresh token is not known.');
  if (session.refreshExpiresAt <= Date.now()) {
    closeSession(store, session);
    return fail(401, 'session_expired', 'This session has ended. Sign in again.');
  }
  const account = accountById(store, session.accountId);
  if (account.status !== 'approved') {
    closeSession(store, session);
    return loginAnswer(ctx.panel, account, null, platformWord);
  }
  return loginAnswer(ctx.panel, account, rotateSession(store, session), platformWord);
}

function logout(ctx) {
  const { store } = ctx.panel;
  const token = bearerToken(ctx.headers) || (isObject(ctx.body) ? text(ctx.body.session_token) : '');
  const session = token ? store.sessions.get(tokenHash(token)) : null;
  if (session) closeSession(store, session);
  return ok({ signed_out: Boolean(session) });
}

function changePassword(ctx) {
  const { store } = ctx.panel;
  const { session, account } = authenticate(ctx);
  const body = requireObject(ctx.body, 'request_rejected', 'A JSON body is required.');

  const now = Date.now();
  const attempts = (store.passwordAttempts.get(account.userId) ?? []).filter((t) => t > now - PASSWORD_WINDOW_MS);
  if (attempts.length >= MAX_PASSWORD_ATTEMPTS) {
    return fail(429, 'rate_limited', 'Too many password changes. Wait and try again.', {}, { 'retry-after': '60' });
  }
  store.passwordAttempts.set(account.userId, [...attempts, now]);

  const password = typeof body.new_password === 'string' ? body.new_password : '';
  if (body.new_password_confirmation !== password) {
    return fail(422, 'password_confirmation_mismatch', 'The two passwords differ.');
  }
  if ([...password].length < 8) return fail(422, 'password_too_short', 'Use at least 8 characters.');
  if ([...password].length > 128) return fail(422, 'password_too_long', 'Use at most 128 characters.');
  if (account.passwordHash && verifyPassword(password, account.passwordHash)) {
    return fail(422, 'password_reused', 'Choose a password you have not used.');
  }
  account.passwordHash = hashPassword(password);
  account.mustChangePassword = false;
  closeSessionsOf(store, account.userId, session);
  return ok({ changed: true });
}

function config(ctx) {
  authenticate(ctx);
  return ok(ctx.panel.customerConfig());
}

function branch(ctx) {
  const code = ctx.panel.store.defaultBranch;
  return ok(code ? { panel_code: code } : {});
}
