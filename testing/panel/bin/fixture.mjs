#!/usr/bin/env node
// The CTest fixture of the simulated panels.
//   node bin/fixture.mjs start --dir DIR [--count N] [panel options…]   starts N panels (1 unless
//       told) in the background, each in DIR/pI (I from 0), and returns once every DIR/pI/ready.json
//       is written; panel I's output goes to DIR/pI/panel.log. Tests that run at the same time
//       each take a panel of their own (CTest resource "panels", ids "pI").
//   node bin/fixture.mjs stop --dir DIR      stops every panel of DIR and waits until they are gone.
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { setTimeout as sleep } from 'node:timers/promises';

const here = path.dirname(fileURLToPath(import.meta.url));
const [command, ...rest] = process.argv.slice(2);
const dirIndex = rest.indexOf('--dir');
if (!['start', 'stop'].includes(command) || dirIndex < 0 || !rest[dirIndex + 1]) {
  process.stderr.write('usage: fixture.mjs start|stop --dir DIR [--count N] [panel options…]\n');
  process.exit(2);
}
const dir = path.resolve(rest[dirIndex + 1]);
const countIndex = rest.indexOf('--count');
const count = countIndex < 0 ? 1 : Number(rest[countIndex + 1]);
if (!Number.isInteger(count) || count < 1 || count > 32) {
  process.stderr.write('fixture.mjs: --count takes a whole number from 1 to 32\n');
  process.exit(2);
}
const own = new Set([dirIndex, dirIndex + 1, ...(countIndex < 0 ? [] : [countIndex, countIndex + 1])]);
const panelArgs = rest.filter((_, i) => !own.has(i));
const slotDir = (i) => path.join(dir, `p${i}`);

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

async function stopPanel(readyFile) {
  let info;
  try {
    info = JSON.parse(fs.readFileSync(readyFile, 'utf8'));
  } catch {
    return false;
  }
  const pid = Number(info.pid);
  // A panel stopped on purpose takes its ready file with it: one still here whose panel is gone
  // died under the tests that used it.
  // One that does not end within 10 s of being asked hung (its event loop never came round).
  let end = 'died';
  if (pid > 0 && alive(pid) && isPanel(pid)) {
    end = 'stopped';
    process.kill(pid, 'SIGTERM');
    for (let i = 0; i < 100 && alive(pid); i++) await sleep(100);
    if (alive(pid)) {
      end = 'hung';
      process.kill(pid, 'SIGKILL');
    }
  }
  fs.rmSync(readyFile, { force: true });
  return end;
}

// Every panel DIR may hold: the slots of any count, and a single panel of an older run.
function readyFiles() {
  let names = [];
  try {
    names = fs.readdirSync(dir).filter((name) => /^p\d+$/.test(name));
  } catch {
    return [];
  }
  return [path.join(dir, 'ready.json'), ...names.map((name) => path.join(dir, name, 'ready.json'))];
}

async function stopAll() {
  const files = readyFiles();
  const ends = await Promise.all(files.map(stopPanel));
  return files.map((file, i) => ({ file, end: ends[i] })).filter(({ end }) => end);
}

if (command === 'stop') {
  const ended = await stopAll();
  process.stdout.write(ended.length ? `${ended.length} panel(s) stopped\n` : 'no panel was running\n');
  // The tests on a panel that died or hung failed for it: the stop fails too, with the panel's
  // last words.
  const dead = ended.filter(({ end }) => end !== 'stopped');
  for (const { file, end } of dead) {
    const log = path.join(path.dirname(file), 'panel.log');
    let tail = '(no log)';
    try {
      tail = fs.readFileSync(log, 'utf8').slice(-4000);
    } catch {}
    process.stderr.write(`panel ${path.dirname(file)} ${end} before the tests were done; the end of ${log}:\n${tail}\n`);
  }
  process.exit(dead.length ? 1 : 0);
}

fs.mkdirSync(dir, { recursive: true });
await stopAll(); // left over from an interrupted run
const started = await Promise.all([...Array(count).keys()].map((i) => startPanel(slotDir(i))));
if (started.every(Boolean)) {
  process.stdout.write(`${count} panel(s) ready in ${dir}\n`);
  process.exit(0);
}
await stopAll();
process.exit(1);

// Starts one panel in `slot` and answers whether it became ready.
async function startPanel(slot) {
  fs.mkdirSync(slot, { recursive: true });
  const readyFile = path.join(slot, 'ready.json');
  const logFile = path.join(slot, 'panel.log');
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
    if (fs.existsSync(readyFile)) return true;
    await sleep(100);
  }
  process.stderr.write(`panel ${slot} did not become ready (${exited === null ? 'timed out' : `exited: ${exited}`}):\n`);
  process.stderr.write(fs.readFileSync(logFile, 'utf8'));
  if (exited === null) child.kill('SIGKILL');
  return false;
}
