#!/usr/bin/env bash
# Checks that every C and C++ source of the repository is formatted with its
# .clang-format (clang-format 14, as Debian 12 ships it).
#   check_format.sh              lists the files that differ, exit 1 if any
#   check_format.sh --self-test  shows that a misformatted file fails the check
#   check_format.sh --fix        formats them in place
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
tool=${CLANG_FORMAT:-$(command -v clang-format-14 || command -v clang-format)}

list_sources() {
  (cd "$1" && find . \( -path './build*' -o -path './.git' \) -prune -o \
    -type f \( -name '*.c' -o -name '*.cpp' -o -name '*.h' \) -print | sed 's|^\./||' | sort)
}

check() {
  local dir=$1 out
  out=$(list_sources "$dir" | (cd "$dir" && xargs -r -n 40 -P "$(nproc)" "$tool" --style=file --dry-run -Werror 2>&1) || true)
  if [ -n "$out" ]; then
    printf '%s\n' "$out" | sed -n 's|^\([^:]*\):[0-9]*:[0-9]*: error: code should be clang-formatted.*|not formatted: \1|p' | sort -u
    return 1
  fi
}

case "${1:-}" in
--self-test)
  work=$(mktemp -d)
  trap 'rm -rf "$work"' EXIT
  cp "$root/.clang-format" "$work/"
  printf 'int  main( ){return 0;}\n' > "$work/bad.cpp"
  if check "$work" > /dev/null; then
    echo "format self-test: FAILED (a misformatted file passed)"
    exit 1
  fi
  "$tool" -i --style=file "$work/bad.cpp"
  check "$work" > /dev/null || { echo "format self-test: FAILED (a formatted file failed)"; exit 1; }
  echo "format self-test: passed"
  ;;
--fix)
  list_sources "$root" | (cd "$root" && xargs -r "$tool" -i --style=file)
  ;;
*)
  if check "$root"; then
    echo "format: every source is formatted"
  else
    echo "format: run scripts/check_format.sh --fix"
    exit 1
  fi
  ;;
esac
