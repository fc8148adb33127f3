import assert from 'node:assert/strict';
import crypto from 'node:crypto';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { describe, it } from 'node:test';
import { buildBootstrap, signDocument, signedMessage, verifyDocument } from '../src/trust/bootstrap.mjs';
import { parseJson } from '../src/trust/canonical_json.mjs';
import { ensureRootKey, rootKeySpec, throwawayKey } from '../src/trust/root_key.mjs';

const settings = {
  host: '127.0.0.2', origin: 'https://127.0.0.2:8443', signalingUrl: 'wss://127.0.0.2:8443/rtc/signaling',
  displayName: 'Panel', customerId: 'c1', serverId: 's1', manifestId: 'm1', revision: 3, validHours: 24,
};

describe('bootstrap signing', () => {
  const root = throwawayKey();
  const stranger = throwawayKey();

  it('signs the canonical text of everything but the top-level signature', () => {
    const doc = signDocument({ b: 1, a: { signature: 'nested stays signed' } }, root);
    assert.equal(doc.signature.alg, 'Ed25519');
    assert.equal(doc.signature.key_id, root.keyId);
    assert.match(doc.signature.value, /^[A-Za-z0-9_-]{86}$/); // 64 bytes, base64url, no padding
    assert.equal(signedMessage(doc).toString(), '{"a":{"signature":"nested stays signed"},"b":1}');
    assert.ok(verifyDocument(doc, root.publicKey));
  });

  it('still verifies after a round trip through other layouts, and not after any change', () => {
    const doc = buildBootstrap(settings, {}, root, stranger);
    const reparsed = parseJson(JSON.stringify(doc, null, 3));
    assert.ok(verifyDocument(reparsed, root.publicKey));

    const changes = [
      (d) => { d.customer_domain = 'evil.example'; },
      (d) => { d.extra = true; },
      (d) => { delete d.server_status; },
      (d) => { d.allowed_domains.push('evil.example'); },
      (d) => { d.manifest_revision = '3'; },
    ];
    for (const change of changes) {
      const copy = structuredClone(doc);
      change(copy);
      assert.equal(verifyDocument(copy, root.publicKey), false, change.toString());
    }
  });

  it('makes each variant a test can ask for', () => {
    const now = Date.parse('2026-01-10T12:00:00Z');
    const make = (scenario) => buildBootstrap(settings, scenario, root, stranger, now);

    const valid = make({});
    assert.equal(valid.api_base_url, 'https://127.0.0.2:8443/api/customer/v1');
    assert.equal(valid.rtc_signaling_url, settings.signalingUrl);
    assert.deepEqual(valid.allowed_domains, ['127.0.0.2']);
    assert.ok(Date.parse(valid.not_before) <= now && now < Date.parse(valid.expires_at));

    assert.equal(make({ state: 'revoked' }).manifest_status, 'revoked');
    assert.ok(Date.parse(make({ state: 'expired' }).expires_at) <= now);
    assert.ok(Date.parse(make({ state: 'not_yet_valid' }).not_before) > now);

    const misSigned = make({ state: 'mis_signed' });
    assert.equal(misSigned.signature.key_id, root.keyId);
    assert.equal(verifyDocument(misSigned, root.publicKey), false);

    // Fields are changed before signing (still valid), after_signing breaks the signature.
    const changed = make({ fields: { allowed_domains: ['127.0.0.2', 'other.example'] } });
    assert.ok(verifyDocument(changed, root.publicKey));
    const tampered = make({ after_signing: { customer_display_name: 'Tampered' } });
    assert.equal(verifyDocument(tampered, root.publicKey), false);
    for (const doc of [valid, make({ state: 'revoked' }), make({ state: 'expired' })]) {
      assert.ok(verifyDocument(doc, root.publicKey));
    }
  });

  it('keeps the root key across runs and publishes it as key-id=base64', () => {
    const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'panel-key-'));
    try {
      const first = ensureRootKey(dir);
      const second = ensureRootKey(dir);
      assert.equal(second.keyId, first.keyId);
      const [keyId, base64] = rootKeySpec([first]).split('=', 2).concat();
      assert.equal(keyId, first.keyId);
      const raw = Buffer.from(rootKeySpec([first]).slice(keyId.length + 1), 'base64');
      assert.equal(raw.length, 32);
      assert.ok(base64.length > 0);
      // The published bytes verify a signature made with the stored private key.
      const publicKey = crypto.createPublicKey({ key: { kty: 'OKP', crv: 'Ed25519', x: raw.toString('base64url') }, format: 'jwk' });
      const doc = signDocument({ a: 1 }, second);
      assert.ok(verifyDocument(doc, publicKey));
    } finally {
      fs.rmSync(dir, { recursive: true, force: true });
    }
  });
});
