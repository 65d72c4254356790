#!/usr/bin/env bash
# After a failed CTest run: for each failed test of the tree, the lines of its
# output that say what failed (a scenario's step, a test's failure, a
# sanitizer's report), at most 15 a test, each cut to 300 characters.
# test.sh prints them last, where a short tail of the run's output still
# shows them.
#   ctest_failures.sh <build tree>
log="$1/Testing/Temporary/LastTest.log"
[ -f "$log" ] || exit 0
awk '
  /^[0-9]+\/[0-9]+ Test: / { name = $3; n = 0; delete kept; next }
  /^(FAILED|\[  FAILED  \]|.*: Failure$|.*runtime error:|==[0-9]+==ERROR: |SUMMARY: |ThreadSanitizer|.*ran past its limit)/ {
    if (n < 15) kept[n++] = substr($0, 1, 300)
    next
  }
  /^Test Failed/ {
    print "failed: " name
    for (i = 0; i < n; i++) print "  " kept[i]
  }
' "$log"
