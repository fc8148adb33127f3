// The test CA and the server certificate it signs, made with the openssl command.
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import net from 'node:net';
import path from 'node:path';
import { createOnce } from './state_dir.mjs';

function openssl(args, cwd) {
  execFileSync('openssl', args, { cwd, stdio: ['ignore', 'ignore', 'pipe'] });
}

// The CA lives ten years; a server certificate per host, signed by it, two years.
export function ensureTls(stateDir, host) {
  const caDir = createOnce(stateDir, 'ca', (dir) => {
    openssl(['ecparam', '-name', 'prime256v1', '-genkey', '-noout', '-out', 'ca.key'], dir);
    openssl(['req', '-x509', '-new', '-key', 'ca.key', '-sha256', '-days', '3650',
      '-subj', '/O=Zelmor test/CN=Zelmor simulated panel test CA',
      '-addext', 'basicConstraints=critical,CA:TRUE',
      '-addext', 'keyUsage=critical,keyCertSign,cRLSign',
      '-out', 'ca.pem'], dir);
    fs.chmodSync(path.join(dir, 'ca.key'), 0o600);
  });
  const safeHost = host.replace(/[^A-Za-z0-9.-]/g, '_');
  const altName = net.isIP(host) ? `IP:${host}` : `DNS:${host}`;
  const serverDir = createOnce(stateDir, `server-${safeHost}`, (dir) => {
    openssl(['ecparam', '-name', 'prime256v1', '-genkey', '-noout', '-out', 'server.key'], dir);
    openssl(['req', '-new', '-key', 'server.key', '-subj', `/O=Zelmor test/CN=${host}`, '-out', 'server.csr'], dir);
    fs.writeFileSync(path.join(dir, 'ext.cnf'),
      `subjectAltName=${altName},DNS:localhost\nbasicConstraints=critical,CA:FALSE\n` +
      'keyUsage=critical,digitalSignature,keyEncipherment\nextendedKeyUsage=serverAuth\n');
    openssl(['x509', '-req', '-in', 'server.csr', '-CA', path.join(caDir, 'ca.pem'),
      '-CAkey', path.join(caDir, 'ca.key'), '-CAcreateserial', '-CAserial', 'ca.srl', '-days', '730',
      '-sha256', '-extfile', 'ext.cnf', '-out', 'server.pem'], dir);
    fs.chmodSync(path.join(dir, 'server.key'), 0o600);
  });
  return {
    caFile: path.join(caDir, 'ca.pem'),
    key: fs.readFileSync(path.join(serverDir, 'server.key')),
    cert: fs.readFileSync(path.join(serverDir, 'server.pem')),
  };
}
