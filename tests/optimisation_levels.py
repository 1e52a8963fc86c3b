#!/usr/bin/env python3
"""optimisation_levels.py COMPILE_COMMANDS LEVEL HOT_LEVEL OBJECTS_FILE

Checks the optimisation each file of the build is compiled at, from the
compile lines CMake wrote (compile_commands.json): the last -O flag of each
line must be LEVEL, the build type's own ("" for none), and for the objects of
the hot-path libraries (OBJECTS_FILE, one path a line) HOT_LEVEL. A flag
appended after the build type's would win over it unseen; this names every
line where that happens.
"""
import json
import os
import shlex
import sys


def last_level(arguments):
    level = ""
    for a in arguments:
        if a.startswith("-O"):
            level = a
    return level


def output_of(entry, arguments):
    for k, a in enumerate(arguments[:-1]):
        if a == "-o":
            return os.path.normpath(os.path.join(entry["directory"], arguments[k + 1]))
    return None


def main():
    commands, level, hot_level, objects_file = sys.argv[1:5]
    with open(objects_file) as f:
        hot = {os.path.normpath(line.strip()) for line in f if line.strip()}
    with open(commands) as f:
        entries = json.load(f)
    wrong, seen_hot = [], set()
    for entry in entries:
        arguments = entry.get("arguments") or shlex.split(entry["command"])
        out = output_of(entry, arguments)
        want = hot_level if out in hot else level
        if out in hot:
            seen_hot.add(out)
        got = last_level(arguments)
        if got != want:
            wrong.append(f"{entry['file']}: {got or 'no -O'}, not {want or 'no -O'}")
    missing = sorted(hot - seen_hot)
    for line in wrong:
        print(line)
    for path in missing:
        print(f"{path}: a hot-path object without a compile line")
    print(f"{len(entries)} compile lines read, {len(seen_hot)} of the hot paths "
          f"(expected {level or 'no -O'}, hot paths {hot_level or 'no -O'})")
    return 1 if wrong or missing or not hot else 0


if __name__ == "__main__":
    sys.exit(main())
