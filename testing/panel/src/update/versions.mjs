// Version comparison as clients do it: the first three dot-separated pieces, each read as its
// first run of digits; equal versions are decided by the build number.
export function versionParts(version) {
  const pieces = String(version ?? '').trim().split('.');
  return [0, 1, 2].map((i) => {
    const m = /[0-9]+/.exec(pieces[i] ?? '');
    return m ? Number(m[0]) : 0;
  });
}

export function isNewer(version, build, thanVersion, thanBuild) {
  const a = versionParts(version);
  const b = versionParts(thanVersion);
  for (let i = 0; i < 3; i++) {
    if (a[i] !== b[i]) return a[i] > b[i];
  }
  return Number(build) > Number(thanBuild);
}
