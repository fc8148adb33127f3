#!/usr/bin/env node
// Runs the simulated customer panel until it is told to stop (SIGTERM/SIGINT), or until the
// process named by --watch-pid is gone, so a panel never outlives whoever started it.
//
//   node bin/panel.mjs [--seed test|demo|FILE] [--host 127.0.0.2] [--port 0] [--control-port 0]
//                      [--ready-file FILE] [--watch-pid PID] [--state-dir DIR] [--project-id ID]
//                      [--production-host HOST] [--bootstrap-valid-hours N] [--quiet]
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { parseArgs } from 'node:util';
import { startPanel } from '../src/panel.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const { values: args } = parseArgs({
  options: {
    seed: { type: 'string', default: 'test' },
    host: { type: 'string', default: '127.0.0.2' },
    port: { type: 'string', default: '0' },
    'control-port': { type: 'string', default: '0' },
    'ready-file': { type: 'string' },
    'watch-pid': { type: 'string' },
    'state-dir': { type: 'string' },
    'project-id': { type: 'string' },
    'production-host': { type: 'string' },
    'bootstrap-valid-hours': { type: 'string', default: '24' },
    quiet: { type: 'boolean', default: false },
  },
});

const seedFile = ['test', 'demo'].includes(args.seed) ? path.join(here, '..', 'seeds', `${args.seed}.json`) : args.seed;

async function start(port) {
  return startPanel({
    host: args.host,
    port,
    controlPort: Number(args['control-port']),
    stateDir: args['state-dir'],
    seedFile,
    projectId: args['project-id'],
    productionHost: args['production-host'],
    bootstrapValidHours: Number(args['bootstrap-valid-hours']),
    quiet: args.quiet,
  });
}

let panel;
try {
  panel = await start(Number(args.port));
} catch (err) {
  // A wished-for fixed port that is taken: any free port will do.
  if (err.code !== 'EADDRINUSE' || Number(args.port) === 0) throw err;
  panel = await start(0);
}

let stopping = false;
async function stop(why) {
  if (stopping) return;
  stopping = true;
  process.stdout.write(`panel: stopping (${why})\n`);
  if (args['ready-file']) fs.rmSync(args['ready-file'], { force: true });
  await panel.close();
  process.exit(0);
}
process.on('SIGTERM', () => stop('SIGTERM'));
process.on('SIGINT', () => stop('SIGINT'));

if (args['watch-pid']) {
  const watched = Number(args['watch-pid']);
  setInterval(() => {
    try {
      process.kill(watched, 0);
    } catch {
      stop(`process ${watched} is gone`);
    }
  }, 1000).unref();
}

const info = panel.info();
if (args['ready-file']) {
  // Written whole and then renamed, so a reader never sees half of it.
  const tmp = `${args['ready-file']}.${process.pid}.tmp`;
  fs.mkdirSync(path.dirname(args['ready-file']), { recursive: true });
  fs.writeFileSync(tmp, JSON.stringify(info, null, 2) + '\n', { mode: 0o600 });
  fs.renameSync(tmp, args['ready-file']);
}
process.stdout.write(`panel: ready at ${info.origin} (control ${info.control_url}, pid ${info.pid})\n`);
