#!/usr/bin/env python3
"""Compiles with g++, for its warnings alone, every source of the clang tree
that no g++ tree of the test run compiles.

The programs are built with g++, the ASan+UBSan tree with clang, and the
ThreadSanitizer tree (g++) builds only the tests it runs: a warning that only
g++ gives (a dangling else, say) in any other source would reach main unseen
and fail the build of whoever builds with warnings as errors. Each such
source, or the unity batch that holds it, is compiled here with its own flags,
-fsyntax-only and -Werror.

  check_gxx_sources.py <clang tree> <g++ tree> <target of the g++ tree>...
      compiles what the targets' commands leave out, exit 1 on a warning
  check_gxx_sources.py --self-test
      shows that a dangling else fails the check's command
"""
import json
import os
import re
import shlex
import subprocess
import sys
import tempfile
from concurrent.futures import ThreadPoolExecutor

INCLUDE = re.compile(r'#include "(.*)"')
DROPPED_WITH_VALUE = ("-o", "-MF", "-MT", "-MQ")


def arguments(entry):
    return shlex.split(entry["command"]) if "command" in entry else list(entry["arguments"])


def unity_members(path):
    """The sources a unity batch includes; the file alone when it is none."""
    if "/Unity/" not in path:
        return [path]
    with open(path, errors="replace") as f:
        return [m.group(1) for m in map(INCLUDE.match, f) if m]


def gxx_command(entry):
    """The clang tree's command as g++'s syntax check with warnings as errors."""
    out, skip = [], False
    for arg in arguments(entry)[1:]:
        if skip:
            skip = False
            continue
        if arg in DROPPED_WITH_VALUE:
            skip = True
            continue
        if arg in ("-c", "-MD", entry["file"]) or arg.startswith(("-fsanitize", "-fno-sanitize", "-g")):
            continue
        out.append(arg)
    compiler = "gcc" if entry["file"].endswith(".c") else "g++"
    extra = ["-Wno-subobject-linkage"] if "/Unity/" in entry["file"] else []
    # The unity batches of g++ trees get the same (cmake/Unity.cmake).
    return [compiler] + out + extra + ["-Werror", "-fsyntax-only", entry["file"]]


def compiled_by(tree, targets):
    """Every source that the g++ tree's commands for the targets compile."""
    commands = subprocess.run(["ninja", "-C", tree, "-t", "commands"] + targets, capture_output=True,
                              text=True, check=True).stdout
    sources = set()
    for line in commands.splitlines():
        try:
            args = shlex.split(line)
        except ValueError:
            continue
        if "-c" in args:
            i = args.index("-c")
            if i + 1 < len(args):
                source = os.path.normpath(os.path.join(tree, args[i + 1]))
                if os.path.exists(source):
                    sources.update(unity_members(source))
    return sources


def check(clang_tree, gxx_tree, targets):
    covered = compiled_by(gxx_tree, targets)
    entries = json.load(open(os.path.join(clang_tree, "compile_commands.json")))
    todo = [e for e in entries if not all(s in covered for s in unity_members(e["file"]))]
    print(f"g++ warnings: {len(entries) - len(todo)} of {len(entries)} compile commands are the g++ tree's; "
          f"checking the other {len(todo)}")

    def run(entry):
        result = subprocess.run(gxx_command(entry), cwd=entry["directory"], capture_output=True, text=True)
        return entry["file"], result

    failed = 0
    with ThreadPoolExecutor(max(1, int(os.environ.get("QS_JOBS", os.cpu_count() or 1)))) as pool:
        for source, result in pool.map(run, todo):
            if result.returncode != 0:
                failed += 1
                print(f"g++ warnings: {source}: FAILED\n{result.stderr}")
    print(f"g++ warnings: {'none' if failed == 0 else str(failed) + ' commands failed'}")
    return 1 if failed else 0


def self_test():
    with tempfile.TemporaryDirectory() as tmp:
        source = os.path.join(tmp, "dangling.cpp")
        with open(source, "w") as f:
            f.write("void g();\nvoid f(int a, int b) {\n  if (a)\n    if (b) g(); else g();\n}\n")
        entry = {"directory": tmp, "file": source,
                 "command": f"clang++ -std=c++17 -Wall -Wextra -fsanitize=address -g1 -c {source} -o x.o"}
        result = subprocess.run(gxx_command(entry), cwd=tmp, capture_output=True, text=True)
        if result.returncode == 0:
            print("a dangling else passed g++'s check")
            return 1
        print("a dangling else fails g++'s check")
        return 0


if __name__ == "__main__":
    if sys.argv[1:] == ["--self-test"]:
        sys.exit(self_test())
    if len(sys.argv) < 4:
        sys.exit(__doc__)
    sys.exit(check(sys.argv[1], sys.argv[2], sys.argv[3:]))
