#!/bin/sh
# Pictures of the wizard for the documentation: opens the wizard's windows
# under a virtual X server on a copy of examples/hello and writes PNG files
# into docs/screenshots/. Builds nothing: run it after a build.
#   BUILD=build tools/screenshots.sh [LANGUAGE]
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD:-build}
case $build in /*) ;; *) build=$root/$build ;; esac
shots=$build/bin/qorv-screenshots
out=$root/docs/screenshots
language=${1:-English}

if [ ! -x "$shots" ]; then
  echo "screenshots.sh: $shots is missing; build first (cmake --build $build)" >&2
  exit 2
fi
command -v xvfb-run >/dev/null 2>&1 || { echo "screenshots.sh: xvfb-run is missing (package xvfb)" >&2; exit 2; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp -R "$root/examples/hello" "$work/hello"
mkdir -p "$out"
# A fixed, ordinary screen; the wizard's own folder holds qorv.lng and Tarvel.exe.
XDG_RUNTIME_DIR=$work xvfb-run -a -s "-screen 0 1280x800x24" "$shots" "$work/hello" "$out" "$language"
ls -l "$out"
