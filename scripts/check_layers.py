#!/usr/bin/env python3
"""Checks that no folder includes from a folder above it in the layering.

    platform <- common <- message model, health collector <- SDK adapter
             <- agent core, posture service <- deliverables

A file may include headers of its own layer and the layers below it, except
that the folders of one middle layer are peers and never include each other.
Code outside tests/ never includes test support, fuzz entries or benchmarks;
tests may include test support and fuzz entries.

    check_layers.py [--root DIR]   exit 1 and one line per violation
    check_layers.py --self-test    shows that a violation fails the check
"""
import argparse
import os
import re
import sys
import tempfile

LAYERS = [
    ["platform"],
    ["common"],
    ["JSONWrapper", "SystemHealthCollector"],
    ["OesisSDKWrapper"],
    ["SentrelPluginManager", "SentrelBackendServer"],
    ["Sentrel", "Base", "SentrelAgentService", "MacAgentHelper", "keeperd", "VPNkeeperd", "Tavio"],
]
PEER_LAYERS = {2, 4}
TEST_ONLY = {"testsupport", "fuzz"}  # includable from tests only
OUTSIDE = {"testsupport", "fuzz", "bench"}  # above every layer, not checked
SOURCE_EXT = (".h", ".hpp", ".c", ".cc", ".cpp", ".inc")
INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"', re.M)

RANK = {folder: rank for rank, folders in enumerate(LAYERS) for folder in folders}


def sources(root):
    for top, dirs, files in os.walk(root):
        rel_top = os.path.relpath(top, root)
        if rel_top == ".":
            dirs[:] = [d for d in dirs if not d.startswith((".", "build"))]
        for name in files:
            if name.endswith(SOURCE_EXT):
                yield os.path.normpath(os.path.join(rel_top, name))


def violations(root):
    found = []
    for rel in sources(root):
        parts = rel.split(os.sep)
        folder = parts[0]
        if folder not in RANK and folder not in OUTSIDE:
            continue
        in_tests = "tests" in parts[1:-1]
        with open(os.path.join(root, rel), encoding="utf-8", errors="replace") as f:
            text = f.read()
        for number, line in enumerate(text.splitlines(), 1):
            m = INCLUDE.match(line)
            if not m:
                continue
            target = m.group(1).split("/")[0]
            where = "%s:%d: includes %s" % (rel, number, m.group(1))
            if folder in OUTSIDE:
                continue
            if target in TEST_ONLY:
                if not in_tests:
                    found.append(where + " (test support outside tests)")
                continue
            if target == "bench":
                found.append(where + " (benchmark code)")
                continue
            if target not in RANK or target == folder:
                continue
            own, other = RANK[folder], RANK[target]
            if other > own:
                found.append(where + " (a layer above)")
            elif other == own and own in PEER_LAYERS:
                found.append(where + " (a peer of the same layer)")
    return found


def self_test():
    cases = [
        ("common/SystemUtils/A.h", '#include "JSONWrapper/utils/X.h"\n', True),
        ("JSONWrapper/utils/A.h", '#include "SystemHealthCollector/soh/X.h"\n', True),
        ("common/SystemUtils/A.cpp", '#include "testsupport/ScratchDir.h"\n', True),
        ("common/tests/ATests.cpp", '#include "testsupport/ScratchDir.h"\n', False),
        ("SentrelBackendServer/server/A.cpp", '#include "JSONWrapper/utils/X.h"\n', False),
        ("Base/A.cpp", '#include "Tavio/X.h"\n', False),
        ("OesisSDKWrapper/A.cpp", '#include "JSONWrapper/messaging/Message.h"\n', False),
        ("JSONWrapper/utils/A.h", '#include "OesisSDKWrapper/OesisHelper/X.h"\n', True),
    ]
    ok = True
    for path, text, bad in cases:
        with tempfile.TemporaryDirectory() as root:
            os.makedirs(os.path.join(root, os.path.dirname(path)))
            with open(os.path.join(root, path), "w") as f:
                f.write(text)
            got = bool(violations(root))
        if got != bad:
            print("self-test: %s %s: expected %s" % (path, text.strip(), "a violation" if bad else "none"))
            ok = False
    print("self-test: %s" % ("passed" if ok else "FAILED"))
    return 0 if ok else 1


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--root", default=os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
    ap.add_argument("--self-test", action="store_true")
    args = ap.parse_args()
    if args.self_test:
        return self_test()
    found = violations(args.root)
    for line in found:
        print(line)
    print("layering: %d violation(s)" % len(found))
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main())
