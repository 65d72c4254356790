#!/usr/bin/env python3
"""Unity batches that keep file-local names apart.

Reads lines "<target>\t<folder>\t<source>" and writes "<target>\t<source>\t<group>"
lines: the sources of each target in batches of at most --size, where no two
sources of a batch define the same name at file scope (helpers, loggers and
constants in anonymous namespaces, local types, macros). A source that more
than one target of a folder compiles gets no batch (a batch is a property of
the file in its folder); nor does one listed with --exclude.
"""
import argparse
import collections
import re
import sys

DECL = re.compile(
    r"^(?:(?:static|constexpr|const|inline|thread_local|extern|volatile|unsigned|signed)\s+)*"
    r"[A-Za-z_][\w:]*(?:\s*<[^;{}()]*>)?(?:\s*(?:const\b|\*|&))*\s+[*&]*\s*([A-Za-z_]\w*)\s*(?:\(|=|\{|;|\[)"
)
TYPE = re.compile(r"^(?:class|struct|union|enum(?:\s+class)?)\s+([A-Za-z_]\w*)\s*(?:[:{]|final)")
ALIAS = re.compile(r"^using\s+([A-Za-z_]\w*)\s*=")
TYPEDEF = re.compile(r"^typedef\b.*?\b([A-Za-z_]\w*)\s*;")
MACRO = re.compile(r"^\s*#\s*define\s+([A-Za-z_]\w*)")
KEYWORDS = {"return", "if", "else", "for", "while", "switch", "case", "goto", "delete", "new", "throw",
            "namespace", "template", "operator", "main"}


def local_names(path, shared):
    names = set()
    try:
        with open(path, encoding="utf-8", errors="replace") as f:
            for line in f:
                for pattern in (MACRO, TYPE, ALIAS, TYPEDEF):
                    m = pattern.match(line)
                    if m:
                        names.add(m.group(1))
                        break
                else:
                    m = DECL.match(line)
                    if not m or line.startswith(("namespace", "using namespace")):
                        continue
                    name = m.group(1)
                    # Members defined out of line and macro calls (TEST_F(...)) are not file-local.
                    macro_call = name.isupper() and line[m.end(1) :].lstrip().startswith("(")
                    if name in KEYWORDS or macro_call or line[: m.start(1)].rstrip().endswith("::"):
                        continue
                    if name not in shared:
                        names.add(name)
    except OSError:
        pass
    return names


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--size", type=int, default=16)
    parser.add_argument("--exclude", action="append", default=[])
    parser.add_argument("--per-file", action="append", default=[],
                        help="a name the build makes distinct in each file of a batch")
    parser.add_argument("manifest")
    args = parser.parse_args()
    excluded = set(args.exclude)
    targets = collections.OrderedDict()
    users = collections.Counter()
    for line in open(args.manifest, encoding="utf-8"):
        target, folder, source = line.rstrip("\n").split("\t")
        targets.setdefault((target, folder), []).append(source)
        users[(folder, source)] += 1
    out = sys.stdout
    for (target, folder), sources in targets.items():
        groups = []  # [names, count]
        for source in sources:
            if source in excluded or users[(folder, source)] > 1:
                continue
            names = local_names(source, set(args.per_file))
            for index, (taken, count) in enumerate(groups):
                if count < args.size and not (taken & names):
                    break
            else:
                index = len(groups)
                groups.append([set(), 0])
            groups[index][0].update(names)
            groups[index][1] += 1
            out.write(f"{target}\t{source}\t{index}\n")


if __name__ == "__main__":
    main()
