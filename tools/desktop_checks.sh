#!/bin/sh
# The desktop files as the desktop's own tools read them (a CTest test):
#   desktop_checks.sh desktop FILE | appstream FILE | mime FILE
# Ends with 77 (skipped) when the tool is not installed.
set -eu
need() {
  command -v "$1" >/dev/null || { echo "skipped: $1 is not installed"; exit 77; }
}
case $1 in
  desktop)
    need desktop-file-validate
    desktop-file-validate "$2" ;;
  appstream)
    need appstreamcli
    appstreamcli validate --no-net --pedantic "$2" ;;
  mime)
    need update-mime-database
    dir=$(mktemp -d)
    trap 'rm -rf "$dir"' EXIT
    mkdir "$dir/packages"
    cp "$2" "$dir/packages/"
    update-mime-database "$dir"
    grep -qx 'application/x-tarvel-library' "$dir/types"
    grep -q ':application/x-tarvel-library:\*\.tvl$' "$dir/globs2" ;;
esac
