// Finds the session a request speaks for: the bearer token, or else the body's "session_token".
import { HttpError, isObject, text } from '../http/respond.mjs';
import { accountById, closeSession, tokenHash } from './store.mjs';

export function bearerToken(headers) {
  const m = /^Bearer\s+(\S+)\s*$/i.exec(String(headers.authorization ?? ''));
  return m ? m[1] : '';
}

export function authenticate(ctx) {
  const { store } = ctx.panel;
  const token = bearerToken(ctx.headers) || (isObject(ctx.body) ? text(ctx.body.session_token) : '');
  if (!token) throw new HttpError(401, 'missing_session_token', 'Sign in first.');
  const session = store.sessions.get(tokenHash(token));
  if (!session) throw new HttpError(401, 'invalid_session', 'This session is not known.');
  if (session.expiresAt <= Date.now()) {
    // The refresh token stays usable: that is how clients renew.
    store.sessions.delete(session.accessHash);
    throw new HttpError(401, 'session_expired', 'This session has expired.');
  }
  const account = accountById(store, session.accountId);
  if (!account || account.status !== 'approved') {
    closeSession(store, session);
    throw new HttpError(403, 'customer_account_disabled', 'This account may not sign in.');
  }
  return { session, account };
}

// The "device" block of sign-in and scoped requests: only a hashed identity travels.
export function deviceHashOf(body) {
  const hash = isObject(body?.device) ? text(body.device.device_fingerprint_hash) : '';
  if (!hash.startsWith('sha256:') || hash.length <= 'sha256:'.length) {
    throw new HttpError(400, 'invalid_device', 'device.device_fingerprint_hash is required.');
  }
  return hash;
}
