#!/usr/bin/env python3
"""Fails when a C++ source under the given folders differs from what .clang-format makes of it."""
import pathlib
import subprocess
import sys


def main() -> int:
    clang_format, root, *folders = sys.argv[1:]
    root = pathlib.Path(root)
    files = sorted(str(p) for folder in folders for p in (root / folder).rglob("*")
                   if p.suffix in (".cpp", ".h") and p.is_file())
    bad = []
    # In batches: one process per file would spend more time starting than formatting.
    for start in range(0, len(files), 100):
        batch = files[start:start + 100]
        run = subprocess.run([clang_format, "--dry-run", "--Werror", "--style=file", *batch],
                             capture_output=True, text=True)
        if run.returncode != 0:
            bad.extend(sorted({line.split(":", 1)[0] for line in run.stderr.splitlines()
                               if ": error:" in line}))
    for path in bad:
        print(f"not formatted: {path}")
    if bad:
        print(f"{len(bad)} file(s) differ; run: clang-format -i <file>")
    return 1 if bad else 0


if __name__ == "__main__":
    sys.exit(main())
