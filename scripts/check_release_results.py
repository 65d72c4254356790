#!/usr/bin/env python3
"""Compiles, with the Release flags, every source that discards a call's result
with a (void) cast, and for a header doing so one source that includes it.

Under -O2 and _FORTIFY_SOURCE the C library marks calls such as symlink or
write warn_unused_result, and a (void) cast does not silence that: a Debug or
sanitizer tree never sees the warning that fails a Release build with -Werror.

  check_release_results.py <build folder>   compiles them, exit 1 on a warning
  check_release_results.py --self-test      shows that such a discard fails
"""
import json
import os
import re
import shlex
import subprocess
import sys
import tempfile

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
DISCARD = re.compile(r"\(void\)\s*(?:::)?[A-Za-z_][\w:]*\s*\(")
RELEASE = ["-O2", "-D_FORTIFY_SOURCE=2", "-g0", "-Werror"]


def sources():
    for folder, dirs, files in os.walk(ROOT):
        dirs[:] = [d for d in dirs if not d.startswith(("build", ".git"))]
        for name in files:
            if name.endswith((".c", ".cpp", ".h")):
                yield os.path.join(folder, name)


def release_command(entry, source):
    args = shlex.split(entry["command"]) if "command" in entry else list(entry["arguments"])
    out, skip = [], False
    for arg in args:
        if skip:
            skip = False
            continue
        if arg in ("-o", "-MF", "-MT"):
            skip = True
            continue
        if arg == "-MD" or arg.startswith(("-fsanitize", "-O", "-g", "-D_FORTIFY_SOURCE")) or arg == entry["file"]:
            continue
        out.append(arg)
    # The deliverables are built with gcc, whose _FORTIFY_SOURCE warnings are
    # what this checks for, whichever compiler the tree uses.
    out[0] = "gcc" if source.endswith(".c") else "g++"
    return out + RELEASE + ["-c", source, "-o", os.devnull]


def compile_all(build):
    entries = json.load(open(os.path.join(build, "compile_commands.json")))
    # A unity batch stands for the sources it includes.
    owner = {}
    for entry in entries:
        owner.setdefault(entry["file"], entry)
        if "/Unity/" in entry["file"]:
            for line in open(entry["file"]):
                m = re.match(r'#include "(.*)"', line)
                if m:
                    owner.setdefault(m.group(1), entry)
    discarding = [p for p in sources() if DISCARD.search(open(p, errors="replace").read())]
    checks = {}
    for path in discarding:
        if not path.endswith(".h"):
            if path in owner:
                checks[path] = owner[path]
            continue
        rel = os.path.relpath(path, ROOT)
        for candidate, entry in owner.items():
            if candidate.endswith((".c", ".cpp")) and os.path.exists(candidate):
                if f'"{rel}"' in open(candidate, errors="replace").read():
                    checks.setdefault(candidate, entry)
                    break
    failed = 0
    for source, entry in sorted(checks.items()):
        result = subprocess.run(release_command(entry, source), cwd=entry["directory"], capture_output=True, text=True)
        print(f"release flags: {os.path.relpath(source, ROOT)}: {'ok' if result.returncode == 0 else 'FAILED'}")
        if result.returncode != 0:
            print(result.stderr)
            failed += 1
    return 1 if failed else 0


def self_test():
    with tempfile.TemporaryDirectory() as tmp:
        source = os.path.join(tmp, "discard.cpp")
        with open(source, "w") as f:
            f.write('#include <unistd.h>\nvoid f() { (void)::symlink("a", "b"); }\n')
        entry = {"directory": tmp, "file": source, "command": f"c++ -std=c++17 -Wall -c {source}"}
        result = subprocess.run(release_command(entry, source), cwd=tmp, capture_output=True, text=True)
        if result.returncode == 0:
            print("a discarded warn_unused_result call compiled with the Release flags")
            return 1
        print("a discarded warn_unused_result call fails with the Release flags")
        return 0


if __name__ == "__main__":
    sys.exit(self_test() if sys.argv[1:] == ["--self-test"] else compile_all(sys.argv[1]))
