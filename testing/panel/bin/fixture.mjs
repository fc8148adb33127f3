#!/usr/bin/env node
// The CTest fixture of the simulated panel.
//   node bin/fixture.mjs start --dir DIR [panel options…]   starts it in the background and
//       returns once DIR/ready.json is written; the panel's output goes to DIR/panel.log.
//   node bin/fixture.mjs stop --dir DIR                      stops it and waits until it is gone.
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { setTimeout as sleep } from 'node:timers/promises';

const here = path.dirname(fileURLToPath(import.meta.url));
const [command, ...rest] = process.argv.slice(2);
const dirIndex = rest.indexOf('--dir');
if (!['start', 'stop'].includes(command) || dirIndex < 0 || !rest[dirIndex + 1]) {
  process.stderr.write('usage: fixture.mjs start|stop --dir DIR [panel options…]\n');
  process.exit(2);
}
const dir = path.resolve(rest[dirIndex + 1]);
const panelArgs = rest.filter((_, i) => i !== dirIndex && i !== dirIndex + 1);
const readyFile = path.join(dir, 'ready.json');
const logFile = path.join(dir, 'panel.log');

// A panel that exited but was not reaped yet (it is nobody's child once started) counts as gone.
const alive = (pid) => {
  try {
    process.kill(pid, 0);
  } catch {
    return false;
  }
  try {
    return !/^\d+ \(.*\) Z/.test(fs.readFileSync(`/proc/${pid}/stat`, 'utf8'));
  } catch {
    return false;
  }
};

// Only a process that is really a panel is ever signalled: a pid from an old file may have been
// reused by something else.
function isPanel(pid) {
  try {
    return fs.readFileSync(`/proc/${pid}/cmdline`, 'utf8').includes('bin/panel.mjs');
  } catch {
    return false;
  }
}

async function stopPanel() {
  let info;
  try {
    info = JSON.parse(fs.readFileSync(readyFile, 'utf8'));
  } catch {
    return false;
  }
  const pid = Number(info.pid);
  if (pid > 0 && alive(pid) && isPanel(pid)) {
    process.kill(pid, 'SIGTERM');
    for (let i = 0; i < 100 && alive(pid); i++) await sleep(100);
    if (alive(pid)) process.kill(pid, 'SIGKILL');
  }
  fs.rmSync(readyFile, { force: true });
  return true;
}

if (command === 'stop') {
  const stopped = await stopPanel();
  process.stdout.write(stopped ? 'panel stopped\n' : 'no panel was running\n');
  process.exit(0);
}

fs.mkdirSync(dir, { recursive: true });
await stopPanel(); // left over from an interrupted run
const log = fs.openSync(logFile, 'w');
// The panel watches ctest (our parent): when ctest dies without running the cleanup test,
// the panel still goes.
const child = spawn(process.execPath, [path.join(here, 'panel.mjs'), ...panelArgs, '--ready-file', readyFile, '--watch-pid', String(process.ppid)], {
  detached: true,
  stdio: ['ignore', log, log],
});
let exited = null;
child.on('exit', (code, signal) => {
  exited = signal ?? code;
});
child.unref();

for (let i = 0; i < 300 && exited === null; i++) {
  if (fs.existsSync(readyFile)) {
    process.stdout.write(fs.readFileSync(readyFile, 'utf8'));
    process.exit(0);
  }
  await sleep(100);
}
process.stderr.write(`panel did not become ready (${exited === null ? 'timed out' : `exited: ${exited}`}):\n`);
process.stderr.write(fs.readFileSync(logFile, 'utf8'));
if (exited === null) child.kill('SIGKILL');
process.exit(1);
