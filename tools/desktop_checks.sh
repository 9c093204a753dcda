#!/bin/sh
# The desktop files as the desktop's own tools read them (a CTest test):
#   desktop_checks.sh desktop FILE | appstream FILE | mime FILE | installed BUILD
# "installed" installs BUILD into a new prefix P and, with XDG_DATA_DIRS=P/share,
# asks xdg-mime for the type of a .tvl file and validates every desktop entry
# installed, as a file manager would find them.
# Ends with 77 (skipped) when a tool is not installed.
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
  installed)
    need xdg-mime
    # Outside a desktop session xdg-mime asks mimetype (File::MimeInfo), which
    # reads the shared MIME database; without it, it asks file(1), which knows
    # no installed type.
    need mimetype
    need desktop-file-validate
    need update-mime-database
    dir=$(mktemp -d)
    trap 'rm -rf "$dir"' EXIT
    cmake --install "$2" --prefix "$dir/P" >/dev/null
    mkdir "$dir/home"
    printf 'not a real package' >"$dir/x.tvl"
    type=$(cd "$dir" && XDG_DATA_DIRS=$dir/P/share XDG_DATA_HOME=$dir/home XDG_CURRENT_DESKTOP= xdg-mime query filetype x.tvl)
    if [ "$type" != application/x-tarvel-library ]; then
      echo "xdg-mime query filetype x.tvl: '$type', not application/x-tarvel-library" >&2
      exit 1
    fi
    for entry in qorv.desktop qorv-viewer.desktop; do
      desktop-file-validate "$dir/P/share/applications/$entry"
    done
    grep -qx 'MimeType=application/x-tarvel-library;' "$dir/P/share/applications/qorv-viewer.desktop"
    grep -qx 'Exec=qorv --open %f' "$dir/P/share/applications/qorv-viewer.desktop"
    test -f "$dir/P/share/icons/hicolor/scalable/mimetypes/application-x-tarvel-library.svg" ;;
esac
