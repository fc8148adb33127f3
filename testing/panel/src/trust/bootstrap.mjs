// The signed bootstrap document that tells a client this server is one the maker vouches for.
import crypto from 'node:crypto';
import { canonicalJson } from './canonical_json.mjs';

export const BOOTSTRAP_PATH = '/.well-known/zelmor/customer-bootstrap.json';

// The signed message: the canonical JSON of the document without its top-level "signature".
export function signedMessage(document) {
  const { signature: _ignored, ...rest } = document;
  return Buffer.from(canonicalJson(rest), 'utf8');
}

export function signDocument(document, rootKey) {
  const { signature: _ignored, ...rest } = document;
  const value = crypto.sign(null, signedMessage(rest), rootKey.privateKey).toString('base64url');
  return { ...rest, signature: { alg: 'Ed25519', key_id: rootKey.keyId, value } };
}

export function verifyDocument(document, publicKey) {
  const value = Buffer.from(String(document.signature?.value ?? ''), 'base64url');
  return crypto.verify(null, signedMessage(document), publicKey, value);
}

// Variants a test can ask for. Each changes what a real server might get wrong; all but
// "mis_signed" are signed properly, so the client must reject them for their content.
export const BOOTSTRAP_STATES = ['valid', 'revoked', 'expired', 'not_yet_valid', 'mis_signed'];

const HOUR = 3600 * 1000;

// `settings`: { host, origin, signalingUrl, displayName, customerId, serverId, manifestId,
// revision, validHours }, `scenario`: { state, fields, after_signing }.
export function buildBootstrap(settings, scenario, rootKey, strangerKey, now = Date.now()) {
  const state = scenario.state ?? 'valid';
  if (!BOOTSTRAP_STATES.includes(state)) throw new Error(`unknown bootstrap state ${state}`);
  let notBefore = now - HOUR;
  let expiresAt = now + settings.validHours * HOUR;
  if (state === 'expired') {
    notBefore = now - 48 * HOUR;
    expiresAt = now - HOUR;
  } else if (state === 'not_yet_valid') {
    notBefore = now + HOUR;
    expiresAt = now + 48 * HOUR;
  }
  const document = {
    manifest_id: settings.manifestId,
    manifest_revision: settings.revision,
    customer_id: settings.customerId,
    server_id: settings.serverId,
    customer_display_name: settings.displayName,
    customer_domain: settings.host,
    allowed_domains: [settings.host],
    manifest_status: state === 'revoked' ? 'revoked' : 'active',
    customer_status: 'active',
    server_status: 'active',
    not_before: new Date(notBefore).toISOString(),
    expires_at: new Date(expiresAt).toISOString(),
    api_base_url: `${settings.origin}/api/customer/v1`,
    rtc_signaling_url: settings.signalingUrl,
    ...(scenario.fields ?? {}),
  };
  let signed;
  if (state === 'mis_signed') {
    // Signed by a key nobody trusts, under the trusted key's id.
    signed = signDocument(document, { ...strangerKey, keyId: rootKey.keyId });
  } else {
    signed = signDocument(document, rootKey);
  }
  return { ...signed, ...(scenario.after_signing ?? {}) };
}
