#!/usr/bin/env python3
"""Prints the test sources of one test executable that the ThreadSanitizer
stage needs: every source that defines no test (fixtures, fakes, helpers) and
every source with a test whose CTest name matches a line of the selection;
nothing when no test of the executable is selected.

  tsan_sources.py <selection file> <source>...
"""
import re
import sys

TEST = re.compile(r"^\s*(?:TYPED_)?TEST(?:_F|_P)?\(\s*(\w+)\s*,\s*(\w+)\s*\)", re.M)
INSTANTIATE = re.compile(r"INSTANTIATE_(?:TYPED_)?TEST_(?:SUITE|CASE)_P\(\s*(\w*)\s*,\s*(\w+)")


def selection(path):
    with open(path) as f:
        lines = [l.strip() for l in f]
    return [re.compile(l) for l in lines if l and not l.startswith("#")]


def names(text):
    prefixes = {}
    for prefix, suite in INSTANTIATE.findall(text):
        prefixes.setdefault(suite, []).append(prefix)
    for suite, test in TEST.findall(text):
        yield f"{suite}.{test}"
        for prefix in prefixes.get(suite, []):
            yield f"{prefix}/{suite}.{test}/0" if prefix else f"{suite}.{test}/0"


def main():
    patterns = selection(sys.argv[1])
    kept, selected = [], False
    for source in sys.argv[2:]:
        with open(source, encoding="utf-8", errors="replace") as f:
            tests = list(names(f.read()))
        chosen = any(p.search(n) for n in tests for p in patterns)
        if not tests or chosen:
            kept.append(source)
        selected = selected or chosen
    # An executable without a selected test is not built at all.
    if selected:
        print("\n".join(kept))


if __name__ == "__main__":
    main()
