// Serves the signed bootstrap document, in the variant the scenario asks for.
import { BOOTSTRAP_PATH, buildBootstrap } from './bootstrap.mjs';
import { reply } from '../http/respond.mjs';

export function registerTrust(router) {
  router.add('GET', BOOTSTRAP_PATH, (ctx) => reply(200, currentBootstrap(ctx.panel)));
}

// The validity window is anchored, not recomputed per request, so the same document (and the
// same signature: Ed25519 is deterministic) is served until half of it has passed.
export function currentBootstrap(panel) {
  const { settings, store, keys, scenario } = panel;
  const now = Date.now();
  if (!store.bootstrapAnchor || now - store.bootstrapAnchor > (settings.bootstrapValidHours * 3600 * 1000) / 2) {
    store.bootstrapAnchor = now;
  }
  return buildBootstrap({
    host: settings.host,
    origin: settings.origin,
    signalingUrl: settings.signalingUrl,
    displayName: store.customer.display_name,
    customerId: store.customer.customer_id,
    serverId: store.customer.server_id,
    manifestId: `${store.customer.server_id}-manifest`,
    revision: store.customer.manifest_revision ?? 1,
    validHours: settings.bootstrapValidHours,
  }, scenario.bootstrap, keys.root, keys.stranger, store.bootstrapAnchor);
}
