// The folder outside the repository where the panel keeps what must survive restarts: the test
// CA, the TLS certificates it signed and the bootstrap root key pair.
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';

export function defaultStateDir() {
  if (process.env.ZELMOR_PANEL_STATE_DIR) return process.env.ZELMOR_PANEL_STATE_DIR;
  const base = process.env.XDG_STATE_HOME || path.join(os.homedir(), '.local', 'state');
  return path.join(base, 'zelmor-panel');
}

// Makes the files of `name` once: `make(tmpDir)` writes them into a private temporary folder,
// which is then renamed into place, so two panels starting at once never see half a set.
export function createOnce(stateDir, name, make) {
  const target = path.join(stateDir, name);
  if (fs.existsSync(target)) return target;
  fs.mkdirSync(stateDir, { recursive: true, mode: 0o700 });
  const tmp = fs.mkdtempSync(path.join(stateDir, `.${name}-`));
  try {
    make(tmp);
    fs.renameSync(tmp, target);
  } catch (err) {
    fs.rmSync(tmp, { recursive: true, force: true });
    // Another panel won the race: use its files.
    if (!fs.existsSync(target)) throw err;
  }
  return target;
}
