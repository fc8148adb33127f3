#!/usr/bin/env python3
"""Lists include edges that break the layering of app/:

- app/core including data, domain, presentation, slice or composition headers: always an error;
- anything but app_entry and the composition root itself including the composition root
  (app/composition sits above every layer it composes): always an error;
- app/application/domain including app/application/data;
- two app/core folders that include each other.

Edges of the last two kinds named in the allowance file (one "from-file -> included-header" or
"folder <-> folder" a line, '#' starts a comment) are known debts and are not reported; an
allowance that no longer matches anything is reported, so the list only shrinks. Exit status 1
when anything is reported.
"""
import pathlib
import re
import sys

INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.MULTILINE)
UPPER = ("application/", "features/", "security/", "observability/", "ui/", "composition/")
COMPOSITION = "composition/"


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

    upward = set()
    found = set()
    folder_edges = set()
    for source, header in includes(app):
        if source.startswith("core/") and header.startswith(UPPER):
            upward.add(f"{source} -> {header}")
        if header.startswith(COMPOSITION) and not source.startswith(COMPOSITION) and not source.startswith("app_entry."):
            upward.add(f"{source} -> {header}")
        if source.startswith("application/domain/") and header.startswith("application/data/"):
            found.add(f"{source} -> {header}")
        a, b = core_folder(source), core_folder(header)
        if a and b and a != b:
            folder_edges.add((a, b))
    for a, b in folder_edges:
        if a < b and (b, a) in folder_edges:
            found.add(f"core/{a} <-> core/{b}")

    # An upward edge is never a debt the allowance file may excuse.
    reported = sorted(upward | (found - allowed))
    stale = sorted(allowed - found)
    for edge in reported:
        print(f"layering: {edge}")
    for edge in stale:
        print(f"allowance no longer needed: {edge}")
    return 1 if reported or stale else 0


if __name__ == "__main__":
    sys.exit(main())
