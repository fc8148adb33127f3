// One simulated panel for a test file: started before its tests (seeded, without bots), reset
// before each test, closed with its state folder removed after them.
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { after, before, beforeEach } from 'node:test';
import { fileURLToPath } from 'node:url';
import { startPanel } from '../../src/panel.mjs';

const seeds = path.join(path.dirname(fileURLToPath(import.meta.url)), '..', '..', 'seeds');

// Returns the holder whose `panel` and `ca` (its certificate authority) are set once it runs.
export function useTestPanel(name, { seed = 'test' } = {}) {
  const seedFile = path.join(seeds, `${seed}.json`);
  const held = { panel: null, ca: null, stateDir: null };
  before(async () => {
    held.stateDir = fs.mkdtempSync(path.join(os.tmpdir(), `panel-${name}-test-`));
    held.panel = await startPanel({ stateDir: held.stateDir, seedFile, quiet: true, startBots: false });
    held.ca = fs.readFileSync(held.panel.info().ca_file);
  });
  after(async () => {
    await held.panel.close();
    fs.rmSync(held.stateDir, { recursive: true, force: true });
  });
  beforeEach(() => held.panel.reset());
  return held;
}
