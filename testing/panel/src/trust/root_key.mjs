// The maker's bootstrap root key pair, as the tests and the demo trust it. A second, untrusted
// key signs the "mis-signed" bootstrap variant.
import crypto from 'node:crypto';
import fs from 'node:fs';
import path from 'node:path';
import { createOnce } from './state_dir.mjs';

export function ensureRootKey(stateDir) {
  const dir = createOnce(stateDir, 'root-key', (tmp) => {
    const { privateKey } = crypto.generateKeyPairSync('ed25519');
    fs.writeFileSync(path.join(tmp, 'root.key'), privateKey.export({ type: 'pkcs8', format: 'pem' }), { mode: 0o600 });
  });
  return rootKeyFrom(crypto.createPrivateKey(fs.readFileSync(path.join(dir, 'root.key'))));
}

export function rootKeyFrom(privateKey) {
  const publicKey = crypto.createPublicKey(privateKey);
  const raw = rawPublicKey(publicKey);
  const keyId = 'panel-test-' + crypto.createHash('sha256').update(raw).digest('hex').slice(0, 12);
  return { keyId, privateKey, publicKey, publicKeyRaw: raw };
}

export function throwawayKey() {
  return rootKeyFrom(crypto.generateKeyPairSync('ed25519').privateKey);
}

// The 32 key bytes: the JWK "x" member is exactly them, base64url-encoded.
export function rawPublicKey(publicKey) {
  return Buffer.from(publicKey.export({ format: 'jwk' }).x, 'base64url');
}

// ZELMOR_EXTRA_ROOT_KEYS form: key-id=base64(32-byte key), entries joined by ";".
export function rootKeySpec(keys) {
  return keys.map((k) => `${k.keyId}=${k.publicKeyRaw.toString('base64')}`).join(';');
}
