// The maker's panel-code directory: which customer domain a panel code belongs to.
import { fail, ok } from '../http/respond.mjs';

export function registerDirectory(router) {
  router.add('GET', '/api/v1/resolve/:code', resolve);
}

function resolve(ctx) {
  const code = ctx.params.code.trim().toUpperCase();
  const { store, settings } = ctx.panel;
  if (!store.panelCodes.includes(code)) return fail(404, 'panel_code_not_found', 'No panel has this code.');
  return ok({ panel_code: code, customer_domain: settings.customerDomain });
}
