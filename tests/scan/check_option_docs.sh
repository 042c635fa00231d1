#!/bin/sh
# The manual page's OPTIONS and the completion files in the source tree are
# what spanwick-scan-option-docs writes from the table of options now: a
# change to the table without `cmake --build build --target option-docs`
# fails here, showing what differs.
set -u
generator=$1
root=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
status=0
for pair in "bash res/completions/spanwick-scan.bash" "zsh res/completions/_spanwick-scan" \
            "fish res/completions/spanwick-scan.fish"; do
  set -- $pair
  if ! "$generator" "$1" > "$work/new"; then
    echo "FAIL: spanwick-scan-option-docs $1"; status=1; continue
  fi
  if ! diff -u "$root/$2" "$work/new"; then
    echo "FAIL: $2 is not what the table of options gives"; status=1
  fi
done
if ! "$generator" manual "$root/doc/spanwick-scan.1" > "$work/new"; then
  echo "FAIL: spanwick-scan-option-docs manual"; status=1
elif ! diff -u "$root/doc/spanwick-scan.1" "$work/new"; then
  echo "FAIL: doc/spanwick-scan.1's OPTIONS are not what the table of options gives"; status=1
fi
grep -q '^\.SH OPTIONS$' "$root/doc/spanwick-scan.1" || { echo "FAIL: no OPTIONS section"; status=1; }
[ $status -eq 0 ] && echo "the manual page and the three completions are up to date"
exit $status
