// Reports clients send about what they did (sign-in attempts, voice connects).
import { CUSTOMER_PLATFORM_WORDS } from '../http/platform.mjs';
import { fail, ok, requireObject, text } from '../http/respond.mjs';

const API = '/api/customer/v1';

export function registerReports(router) {
  router.add('POST', `${API}/reports/client-actions`, clientAction);
}

// Accepted without a session: failed sign-ins are reported too.
function clientAction(ctx) {
  const body = requireObject(ctx.body, 'request_rejected', 'A JSON body is required.');
  const category = text(body.action_category);
  const outcome = text(body.action_outcome);
  if (!category || !outcome) return fail(422, 'validation_failed', 'action_category and action_outcome are required.');
  if (!CUSTOMER_PLATFORM_WORDS.includes(text(body.platform_class))) {
    return fail(422, 'unsupported_client_platform', 'platform_class is not a known platform.');
  }
  const report = { action_category: category, action_outcome: outcome, platform_class: text(body.platform_class) };
  for (const key of ['reason_code', 'device_fingerprint_hash', 'panel_code', 'occurred_at']) {
    if (text(body[key])) report[key] = text(body[key]);
  }
  ctx.panel.store.clientActions.push({ ...report, received_at: new Date().toISOString() });
  return ok({ accepted: true }, 202);
}
