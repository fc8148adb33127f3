#!/usr/bin/env python3
"""Lists include edges that break the layering of app/:

- app/core including data, domain, presentation or slice headers (core/di, the composition
  root, may include anything);
- app/application/domain including app/application/data;
- two app/core folders that include each other.

Edges named in the allowance file (one "from-file -> included-header" or "folder <-> folder"
a line, '#' starts a comment) are known debts and are not reported; an allowance that no longer
matches anything is reported, so the list only shrinks. Exit status 1 when anything is reported.
"""
import pathlib
import re
import sys

INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.MULTILINE)
UPPER = ("application/", "features/", "security/", "observability/", "ui/")


def includes(root):
    for path in sorted(root.rglob("*")):
        if path.suffix not in (".h", ".cpp"):
            continue
        rel = path.relative_to(root).as_posix()
        for header in INCLUDE.findall(path.read_text(encoding="utf-8", errors="replace")):
            yield rel, header


def core_folder(path):
    parts = path.split("/")
    return parts[1] if len(parts) > 2 and parts[0] == "core" else None


def main():
    app = pathlib.Path(sys.argv[1])
    allowance_file = pathlib.Path(sys.argv[2])
    allowed = set()
    for line in allowance_file.read_text(encoding="utf-8").splitlines():
        line = line.split("#", 1)[0].strip()
        if line:
            allowed.add(line)

    found = set()
    folder_edges = set()
    for source, header in includes(app):
        if source.startswith("core/") and not source.startswith("core/di/") and header.startswith(UPPER):
            found.add(f"{source} -> {header}")
        if source.startswith("application/domain/") and header.startswith("application/data/"):
            found.add(f"{source} -> {header}")
        a, b = core_folder(source), core_folder(header)
        # The registration table may name every service; the locator beside it is named by all.
        if a and b and a != b and source != "core/di/injection.cpp":
            folder_edges.add((a, b))
    for a, b in folder_edges:
        if a < b and (b, a) in folder_edges:
            found.add(f"core/{a} <-> core/{b}")

    reported = sorted(found - allowed)
    stale = sorted(allowed - found)
    for edge in reported:
        print(f"layering: {edge}")
    for edge in stale:
        print(f"allowance no longer needed: {edge}")
    return 1 if reported or stale else 0


if __name__ == "__main__":
    sys.exit(main())
