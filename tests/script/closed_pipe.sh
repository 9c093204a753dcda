#!/bin/sh
# qorv-script writing to a pipe whose reader has gone: print must fail with
# ERROR_BROKEN_PIPE (0x8007006D) that the script catches, and the program
# must end with the script's own status (3), not die of SIGPIPE.
program="$1"
status_file=$(mktemp)
trap 'rm -f "$status_file"' EXIT
( "$program" -e 'try { for (var i = 0; i < 100000; ++i) print(i) } catch (e) { exit(e.number === (0x8007006D | 0) ? 3 : 4) }'
  echo $? > "$status_file" ) | head -n 1 > /dev/null
status=$(cat "$status_file")
[ "$status" = 3 ] || { echo "exit status $status, expected 3"; exit 1; }
