// Puts the simulated customer panel together: the HTTPS server with every area's routes and
// the socket.io signalling server, and the control server for tests.
import crypto from 'node:crypto';
import fs from 'node:fs';
import os from 'node:os';
import nodePath from 'node:path';
import http from 'node:http';
import https from 'node:https';
import { setTimeout as sleep } from 'node:timers/promises';

import { registerAuth } from './auth/routes.mjs';
import { createStore, prepareSeed } from './auth/store.mjs';
import { registerChat, registerChatControl } from './chat/routes.mjs';
import { registerChatStanding, registerChatStandingControl } from './chat/standing.mjs';
import { isUploadPath, registerChatWrites, registerChatWritesControl } from './chat/writes.mjs';
import { registerChatMedia, registerChatMediaControl } from './chat/media.mjs';
import { formFields, formForLog, isMultipart, readMultipart } from './http/multipart.mjs';
import { registerInvites } from './channels/invites.mjs';
import { registerCalls, registerCallsControl } from './calls/calls.mjs';
import { registerChannels } from './channels/routes.mjs';
import { registerTiles } from './maps/tiles.mjs';
import { registerMapPositions, registerMapPositionsControl } from './maps/positions.mjs';
import { registerFinder, registerFinderControl } from './finder/finder.mjs';
import { RequestLog } from './control/request_log.mjs';
import { registerControl } from './control/routes.mjs';
import { defaultScenario, overrideAnswer, takeOverride } from './control/scenario.mjs';
import { registerDirectory } from './directory/routes.mjs';
import { registerProfile, registerProfileControl } from './profile/routes.mjs';
import { registerMembers, registerMembersControl } from './members/routes.mjs';
import { registerProfileGallery, registerProfileGalleryControl } from './profile/gallery.mjs';
import { isProfileUpload, registerProfileOwn, registerProfileOwnControl } from './profile/own.mjs';
import { HttpError } from './http/respond.mjs';
import { Router, parseBody, readBody, send } from './http/router.mjs';
import { BotPark } from './bots/bots.mjs';
import { LiveEvents } from './live/live.mjs';
import { Sfu } from './media/sfu.mjs';
import { REPORT_ENDPOINTS, registerReports } from './reports/routes.mjs';
import { attachRoomHandlers } from './rooms/handlers.mjs';
import { Rooms } from './rooms/rooms.mjs';
import { SIGNALING_PATH, createSignaling } from './signaling/socket_server.mjs';
import { ensureRootKey, rootKeySpec, throwawayKey } from './trust/root_key.mjs';
import { registerTrust } from './trust/routes.mjs';
import { defaultStateDir } from './trust/state_dir.mjs';
import { ensureTls } from './trust/tls.mjs';
import { registerUpdate } from './update/routes.mjs';
import { registerWake, registerWakeControl } from './wake/routes.mjs';

// options: host, port, controlPort, stateDir, seedFile, projectId, productionHost,
// bootstrapValidHours, quiet, sfu (options of the SFU: listenIp, rtcMinPort, rtcMaxPort…),
// startBots (default true: the seed's bots join their rooms at start).
export async function startPanel(options = {}) {
  const host = options.host ?? '127.0.0.2';
  const stateDir = options.stateDir ?? defaultStateDir();
  const tls = ensureTls(stateDir, host);
  const keys = { root: ensureRootKey(stateDir), stranger: throwawayKey() };
  const preparedSeed = prepareSeed(JSON.parse(fs.readFileSync(options.seedFile, 'utf8')));
  const print = options.quiet ? () => {} : (line) => process.stdout.write(line + '\n');

  const httpsServer = https.createServer({ key: tls.key, cert: tls.cert });
  const controlServer = http.createServer();
  const stalled = new Set();

  const panel = {
    settings: { host, projectId: options.projectId ?? 'zelmor-desktop', bootstrapValidHours: options.bootstrapValidHours ?? 24 },
    keys,
    log: new RequestLog(),
    store: createStore(preparedSeed),
    scenario: defaultScenario(),
    controlToken: crypto.randomBytes(24).toString('base64url'),
    // Uploaded chat files, for the life of the panel; uploadPace slows reading them (bytes/s).
    uploadsDir: fs.mkdtempSync(nodePath.join(os.tmpdir(), 'zelmor-panel-uploads-')),
    uploadPace: 0,
    async reset() {
      panel.signaling?.closeAll();
      panel.bots.stopAll();
      panel.rooms.reset();
      panel.store = createStore(preparedSeed);
      panel.scenario = defaultScenario();
      panel.uploadPace = 0;
      panel.live.reset();
      panel.log.clear();
      for (const res of stalled) res.destroy();
      stalled.clear();
      if (options.startBots !== false) await panel.bots.startSeeded(preparedSeed.bots ?? []);
    },
    customerConfig() {
      return {
        api_version: 'customer-c0-v1',
        rtc_signaling_url: panel.settings.signalingUrl,
        telemetry_policy: { enabled: true, endpoint_path: '/reports/telemetry', sample_interval_seconds: 60, max_offline_items: 200 },
        feature_flags: panel.store.featureFlags,
        report_endpoints: { client_actions: '/reports/client-actions', client_errors: '/reports/client-errors', ...REPORT_ENDPOINTS },
        channel_sync_interval_seconds: 60,
        turn_credential_hints: { credential_endpoint_path: '/rtc/turn-credentials', preload: false, ttl_hint_seconds: 600 },
      };
    },
    info() {
      const s = panel.settings;
      return {
        pid: process.pid,
        host: s.host,
        port: s.port,
        origin: s.origin,
        api_base: s.apiBase,
        signaling_url: s.signalingUrl,
        customer_domain: s.customerDomain,
        control_url: s.controlUrl,
        control_token: panel.controlToken,
        ca_file: tls.caFile,
        root_keys: rootKeySpec([keys.root]),
        root_key_id: keys.root.keyId,
        panel_codes: panel.store.panelCodes,
        project_id: s.projectId,
        state_dir: stateDir,
      };
    },
  };

  panel.sfu = new Sfu({ ...(options.sfu ?? {}), print });
  panel.rooms = new Rooms(panel, panel.sfu);
  panel.live = new LiveEvents(panel);
  panel.bots = new BotPark(panel);

  const api = new Router();
  for (const register of [registerTrust, registerAuth, registerChannels, registerInvites, registerReports, registerUpdate, registerDirectory, registerProfile, registerWake, registerTiles, registerChat, registerChatWrites, registerChatStanding, registerChatMedia, registerCalls]) {
    register(api);
  }
  const control = new Router();
  registerControl(control);
  registerProfileControl(control);
  registerWakeControl(control);
  registerChatControl(control);
  registerChatWritesControl(control);
  registerChatStandingControl(control);
  registerChatMediaControl(control);
  registerCallsControl(control);
  registerMembers(api);
  registerMembersControl(control);
  registerProfileGallery(api);
  registerProfileGalleryControl(control);
  registerProfileOwn(api);
  registerProfileOwnControl(control);
  registerMapPositions(api);
  registerMapPositionsControl(control);
  registerFinder(api);
  registerFinderControl(control);

  httpsServer.on('request', async (req, res) => {
    const url = new URL(req.url, 'https://panel.invalid');
    const path = url.pathname;
    if (path.startsWith(SIGNALING_PATH + '/')) return; // socket.io answers these
    const ctx = { panel, method: req.method, path, query: Object.fromEntries(url.searchParams), headers: req.headers };
    let entry = null;
    try {
      if ((isUploadPath(req.method, path) || isProfileUpload(req.method, path)) && isMultipart(req.headers)) {
        // Uploads are read as a stream, their files straight to disk.
        const { parts } = await readMultipart(req, { dir: panel.uploadsDir, pace: () => panel.uploadPace });
        ctx.form = parts;
        ctx.body = formFields(parts);
        ctx.rawBody = '';
        res.on('close', () => {
          for (const part of parts) if (part.file && !part.adopted) fs.rm(part.file, { force: true }, () => {});
        });
        entry = panel.log.add({ method: req.method, path, query: ctx.query, headers: req.headers, json: { form: formForLog(parts) } });
      } else {
        const raw = await readBody(req);
        const { json, invalid } = parseBody(raw);
        ctx.body = json;
        ctx.rawBody = raw;
        entry = panel.log.add({ method: req.method, path, query: ctx.query, headers: req.headers, json, rawBody: invalid ? raw : undefined });
      }
      const override = takeOverride(panel.scenario, req.method, path);
      if (override?.delay_ms) await sleep(override.delay_ms);
      if (override?.hang_up) {
        // The connection drops without an answer: the client got none at all.
        entry.status = 'hung up';
        print(`${req.method} ${path} -> hung up`);
        req.socket.destroy();
        return;
      }
      if (override?.stall) {
        // Never answered: the client has to give up by itself.
        stalled.add(res);
        res.on('close', () => stalled.delete(res));
        entry.status = 'stalled';
        print(`${req.method} ${path} -> stalled`);
        return;
      }
      const answer = (override && overrideAnswer(override)) || (await route(api, ctx));
      entry.status = answer.status;
      print(`${req.method} ${path} -> ${answer.status}`);
      send(res, answer);
    } catch (err) {
      const answer = errorAnswer(err);
      if (entry) entry.status = answer.status;
      print(`${req.method} ${path} -> ${answer.status}`);
      send(res, answer);
    }
  });
  // Signalling connections are upgrades; they go in the log too.
  httpsServer.on('upgrade', (req) => {
    const url = new URL(req.url, 'https://panel.invalid');
    panel.log.add({ transport: 'websocket', method: req.method, path: url.pathname, query: Object.fromEntries(url.searchParams), headers: req.headers });
  });

  controlServer.on('request', async (req, res) => {
    const url = new URL(req.url, 'http://panel.invalid');
    const ctx = { panel, method: req.method, path: url.pathname, query: Object.fromEntries(url.searchParams), headers: req.headers };
    try {
      if (!sameSecret(bearer(req.headers), panel.controlToken)) throw new HttpError(401, 'control_token_required', 'The control token is missing or wrong.');
      const { json, invalid } = parseBody(await readBody(req));
      if (invalid) throw new HttpError(400, 'bad_json', 'The body is not JSON.');
      ctx.body = json;
      send(res, await route(control, ctx));
    } catch (err) {
      send(res, errorAnswer(err));
    }
  });

  const signaling = createSignaling(httpsServer, panel);
  panel.signaling = signaling;
  signaling.onConnection((socket) => {
    if (socket.data.admission.operation !== 'presence') attachRoomHandlers(socket, panel);
    else attachPresenceHandlers(socket, panel);
  });

  const port = await listen(httpsServer, options.port ?? 0, host);
  const controlPort = await listen(controlServer, options.controlPort ?? 0, host);
  Object.assign(panel.settings, {
    port,
    origin: `https://${host}:${port}`,
    apiBase: `https://${host}:${port}/api/customer/v1`,
    signalingUrl: `wss://${host}:${port}${SIGNALING_PATH}`,
    customerDomain: `${host}:${port}`,
    controlUrl: `http://${host}:${controlPort}`,
  });

  if (options.startBots !== false) {
    // The seed's bots need the SFU; a panel without it still serves everything else.
    await panel.bots.startSeeded(preparedSeed.bots ?? []).catch((err) => print(`panel: bots not started: ${err.message}`));
  }
  panel.close = async () => {
    for (const res of stalled) res.destroy();
    panel.bots.stopAll();
    panel.rooms.reset();
    await panel.sfu.close();
    signaling.io.close();
    httpsServer.closeAllConnections();
    controlServer.closeAllConnections();
    await Promise.all([closeServer(httpsServer), closeServer(controlServer)]);
    fs.rmSync(panel.uploadsDir, { recursive: true, force: true });
  };
  return panel;
}

// The account link carries live events only; a join on it is for another channel.
function attachPresenceHandlers(socket, panel) {
  panel.signaling.handle(socket, 'ptt-join-request', async (data) => ({ ok: false, error: 'channel_mismatch', code: 'channel_mismatch', asked_room: data.room ?? '' }));
}

async function route(router, ctx) {
  const { handler, params, pathKnown } = router.find(ctx.method, ctx.path);
  if (!handler) {
    return pathKnown
      ? errorAnswer(new HttpError(405, 'method_not_allowed', 'This method is not allowed here.'))
      : errorAnswer(new HttpError(404, 'not_found', 'Nothing is here.'));
  }
  return handler({ ...ctx, params });
}

function errorAnswer(err) {
  if (err instanceof HttpError) {
    return { status: err.status, body: { error: { code: err.code, message: err.message } }, headers: err.headers };
  }
  process.stderr.write(`panel: unexpected error: ${err.stack ?? err}\n`);
  return { status: 500, body: { error: { code: 'server_error', message: 'The panel failed.' } } };
}

function bearer(headers) {
  const m = /^Bearer\s+(\S+)$/i.exec(String(headers.authorization ?? '').trim());
  return m ? m[1] : '';
}

function sameSecret(a, b) {
  const x = Buffer.from(a);
  const y = Buffer.from(b);
  return x.length === y.length && crypto.timingSafeEqual(x, y);
}

function listen(server, port, host) {
  return new Promise((resolve, reject) => {
    server.once('error', reject);
    server.listen(port, host, () => {
      server.off('error', reject);
      resolve(server.address().port);
    });
  });
}

function closeServer(server) {
  return new Promise((resolve) => server.close(() => resolve()));
}
