#!/bin/sh
# Runs every line of the sh code blocks of CONTRIBUTING.md, each from the top
# of the source tree, so that what it tells a new contributor to type works
# as written. Run it after a build of everything in build/ (make test).
# A line fails when its command fails, and also when a GoogleTest filter
# runs no test or ctest finds none: both end with success otherwise.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
log=$(mktemp)
trap 'rm -f "$log"' EXIT

lines=$(awk '/^```sh$/ { inside = 1; next } /^```$/ { inside = 0 } inside && NF' CONTRIBUTING.md)
if [ -z "$lines" ]; then
  echo "contributing_check.sh: CONTRIBUTING.md has no sh code block" >&2
  exit 1
fi

echo "$lines" | while IFS= read -r line; do
  echo "== $line"
  if ! sh -c "$line" </dev/null >"$log" 2>&1; then
    tail -n 40 "$log"
    echo "contributing_check.sh: this line of CONTRIBUTING.md failed: $line" >&2
    exit 1
  fi
  if grep -qE 'Running 0 tests|No tests were found' "$log"; then
    tail -n 10 "$log"
    echo "contributing_check.sh: this line of CONTRIBUTING.md runs no test: $line" >&2
    exit 1
  fi
  tail -n 2 "$log"
done
