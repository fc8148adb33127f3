// Two update services: the customer server's (version, maintenance, download sources, notices,
// in its answer envelope) and the maker's start-up update check.
import { CUSTOMER_PLATFORM_WORDS, OS_WORDS } from '../http/platform.mjs';
import { fail, ok, reply } from '../http/respond.mjs';
import { isNewer } from './versions.mjs';

export function registerUpdate(router) {
  const base = '/api/customer/project/:projectId/:platform';
  router.add('POST', `${base}/check_version`, (ctx) => customerUpdate(ctx, checkVersion));
  router.add('POST', `${base}/check_maintenance`, (ctx) => customerUpdate(ctx, checkMaintenance));
  router.add('POST', `${base}/sources`, (ctx) => customerUpdate(ctx, sources));
  router.add('POST', `${base}/get_notices`, (ctx) => customerUpdate(ctx, notices));
  router.add('GET', '/api/v1/app/update', makerUpdate);
}

const envelope = (data, message = 'OK') => reply(200, { success: true, status: 200, message, data });
const envelopeError = (status, code, message) => reply(status, { success: false, status, message, error: { code, message } });

// The build on offer: the scenario's when a test set one, else the seed's current release.
function offered(panel) {
  const { update } = panel.scenario;
  if (update.mode === 'none') return { ...panel.store.release, forced: false, active: false };
  return { version: update.version || '99.0.0', build: update.build || 1, notes: update.notes, forced: update.mode === 'forced', active: true };
}

function customerUpdate(ctx, answer) {
  const { projectId, platform } = ctx.params;
  if (projectId !== ctx.panel.settings.projectId) return envelopeError(404, 'project_not_found', 'Unknown project.');
  if (!CUSTOMER_PLATFORM_WORDS.includes(platform)) return envelopeError(400, 'unsupported_platform', 'Unknown platform.');
  return answer(ctx.panel, platform);
}

function checkVersion(panel, platform) {
  const build = offered(panel);
  return envelope({ platform, version: build.version, force_update: build.forced });
}

function checkMaintenance(panel, platform) {
  const { maintenance } = panel.scenario;
  return envelope({ platform, maintenance: maintenance.on }, maintenance.on ? maintenance.message || 'Maintenance' : 'OK');
}

function sources(panel, platform) {
  return envelope({ platform, official: `${panel.settings.origin}/downloads/zelmor`, direct: '' });
}

function notices(panel) {
  return envelope(panel.store.notices);
}

function makerUpdate(ctx) {
  const { panel, query } = ctx;
  const platform = String(query.platform ?? '');
  if (!OS_WORDS.includes(platform)) return fail(400, 'unsupported_platform', 'Unknown platform.');
  const running = { version: String(query.version ?? ''), build: Number.parseInt(query.build ?? '0', 10) || 0 };
  const { maintenance } = panel.scenario;
  const build = offered(panel);
  const needed = build.active && isNewer(build.version, build.build, running.version, running.build);
  const data = {
    maintenance: { on: maintenance.on, title: maintenance.title, message: maintenance.message },
    update: {
      needed,
      must: needed && build.forced,
      version: build.version,
      build: build.build,
      notes: build.notes ?? '',
      downloads: needed ? [{ kind: 'file', label: `Zelmor ${build.version} for ${platform === 'linux' ? 'Linux' : 'Windows'}`, url: `${panel.settings.origin}/downloads/zelmor-${build.version}` }] : [],
    },
  };
  if (maintenance.back_by) data.maintenance.back_by = maintenance.back_by;
  return ok(data);
}
