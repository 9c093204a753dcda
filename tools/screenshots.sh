#!/bin/sh
# Pictures of the wizard for the documentation: opens the wizard's windows
# under a virtual X server on a copy of examples/hello and writes PNG files
# into docs/screenshots/. Builds nothing: run it after a build.
#   BUILD=build tools/screenshots.sh [LANGUAGE]
# Besides the full set in LANGUAGE (English by default) it saves the main
# window in French, in a dark theme and at scale factor 2, and the package
# window on the example's package (built by qorv-pack) in LANGUAGE, French
# and a dark theme.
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
mkdir -p "$out"
# One run on a fresh copy of the example: screen size, scale factor, then
# the tool's own arguments. The wizard's own folder holds qorv.lng and
# Tarvel.exe.
shoot() {
  screen=$1
  scale=$2
  shift 2
  rm -rf "$work/hello"
  cp -R "$root/examples/hello" "$work/hello"
  XDG_RUNTIME_DIR=$work QT_SCALE_FACTOR=$scale xvfb-run -a -s "-screen 0 ${screen}x24" "$shots" "$work/hello" "$out" "$@"
}
# A fixed, ordinary screen.
shoot 1280x800 1 "$language"
shoot 1280x800 1 Français --main wizard-main-fr.png
shoot 1280x800 1 "$language" --dark --main wizard-main-dark.png
# Twice the density needs a screen twice as large for the same window.
shoot 2560x1600 2 "$language" --main wizard-main-scale2.png
# The package window on the example built as an Application.
rm -rf "$work/hello"
cp -R "$root/examples/hello" "$work/hello"
"$build/bin/qorv-pack" build "$work/hello" --application --output "$work/hello.exe" --quiet
shoot_package() {
  XDG_RUNTIME_DIR=$work xvfb-run -a -s "-screen 0 1280x800x24" "$shots" "$work/hello" "$out" "$@"
}
shoot_package "$language" --package "$work/hello.exe" package-window.png
shoot_package Français --package "$work/hello.exe" package-window-fr.png
shoot_package "$language" --dark --package "$work/hello.exe" package-window-dark.png
# After Verify: unsigned, signed (checked with the key's public half) and
# with a byte of a block changed, in LANGUAGE and in German.
"$build/bin/qorv-pack" keygen --output "$work/shots" --no-password >/dev/null
cp "$work/hello.exe" "$work/signed.exe"
"$build/bin/qorv-pack" sign "$work/signed.exe" --key "$work/shots.key" >/dev/null
cp "$work/hello.exe" "$work/damaged.exe"
# One byte of the first block's head (after the prefix and the 16-byte
# salt) set to 0xFF: the block no longer inflates. (A byte changed further
# in may still decode: the format keeps no checksum.)
offset=$("$build/bin/qorv-pack" list "$work/damaged.exe" | awk '/^prefix length:/ { print $3 + 18 }')
printf '\377' | dd of="$work/damaged.exe" bs=1 seek="$offset" conv=notrunc status=none
for shot in "$language:" "Deutsch:-de"; do
  lang=${shot%%:*} suffix=${shot#*:}
  shoot_package "$lang" --package "$work/hello.exe" "package-verify-unsigned$suffix.png"
  shoot_package "$lang" --pubkey "$work/shots.pub" --package "$work/signed.exe" "package-verify-signed$suffix.png"
  shoot_package "$lang" --damaged --package "$work/damaged.exe" "package-verify-damaged$suffix.png"
done
ls -l "$out"
