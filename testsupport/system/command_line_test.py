#!/usr/bin/env python3
"""Every shipped program and fixture answers the standard options without
starting: --help (its usage on standard output, status 0), --version (its
name and the build's version, status 0), an unknown option and an option
without its value (the reason and the usage on standard error, status 2).
Each runs with its root folder, home and working folder in a scratch folder
that must stay empty; a program that started would not end by itself.

    command_line_test.py <version> <name>=<program>[:<option with a value>] ...
"""
import os
import subprocess
import sys
import tempfile

# A program that starts runs until it is stopped: the bound only ends such a
# run, it is no measure of how fast the answer comes.
BOUND_SECONDS = 120


def run(program, args, scratch):
    env = {
        "PATH": "/usr/bin:/bin",
        "HOME": scratch,
        "QS_ROOT_FOLDER": scratch,
        "ASAN_OPTIONS": os.environ.get("ASAN_OPTIONS", ""),
        "UBSAN_OPTIONS": os.environ.get("UBSAN_OPTIONS", ""),
    }
    try:
        done = subprocess.run([program] + args, cwd=scratch, env=env, stdin=subprocess.DEVNULL,
                              capture_output=True, text=True, timeout=BOUND_SECONDS)
    except subprocess.TimeoutExpired:
        return None
    return done


def main():
    version = sys.argv[1]
    failures = []
    for row in sys.argv[2:]:
        name, _, rest = row.partition("=")
        program, _, valued = rest.partition(":")
        cases = [
            ("--help", ["--help"], 0),
            ("--version", ["--version"], 0),
            ("an unknown option", ["--no-such-option"], 2),
            ("an unknown option after --help's place", ["-x", "--help"], 2),
        ]
        if valued:
            cases.append(("an option without its value", [valued], 2))
        for what, args, status in cases:
            with tempfile.TemporaryDirectory() as scratch:
                done = run(program, args, scratch)
                left = os.listdir(scratch)
            problems = []
            if done is None:
                problems.append("still running after %d s: it started" % BOUND_SECONDS)
            else:
                out, err = done.stdout, done.stderr
                if done.returncode != status:
                    problems.append("status %d, not %d" % (done.returncode, status))
                if what == "--help":
                    if not out.startswith("usage: %s" % name) or err:
                        problems.append("usage not alone on standard output")
                elif what == "--version":
                    if out != "%s %s\n" % (name, version) or err:
                        problems.append("version line %r, standard error %r" % (out, err))
                else:
                    if out or not err.startswith(name + ": ") or "\nusage: %s" % name not in err:
                        problems.append("reason and usage not alone on standard error")
                    if what == "an unknown option" and "unknown option --no-such-option" not in err:
                        problems.append("the option is not named")
            if left:
                problems.append("made %s" % ", ".join(sorted(left)))
            line = "%s %s" % (name, what)
            if problems:
                failures.append(line)
                print("FAILED: %s: %s" % (line, "; ".join(problems)))
                if done is not None:
                    print("  stdout: %r\n  stderr: %r" % (done.stdout[:400], done.stderr[:400]))
            else:
                print("ok: %s" % line)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
