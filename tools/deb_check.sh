#!/bin/sh
# Installs the Debian package as a user would (its dependencies from the
# archive), runs the programs from outside the source tree, purges it and
# checks that none of its files is left. Run as root: sh tools/deb_check.sh DEB
set -eu
deb=$(readlink -f "$1")
source=$(pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

DEBIAN_FRONTEND=noninteractive apt-get install -y "$deb"
dpkg -L qorv > "$work/files"
cd "$work"
/usr/bin/qorv-pack build "$source/examples/hello" --output "$work/h.tvl"
/usr/bin/qorv-pack verify "$work/h.tvl"
/usr/bin/qorv --version
/usr/bin/qorv-script -e 'print(Languages.Count)'
bash -c '. /usr/share/bash-completion/completions/qorv-pack && complete -p qorv-pack'

DEBIAN_FRONTEND=noninteractive apt-get purge -y qorv
left=0
while read -r path; do
  # Folders such as /usr/share/man are shared with other packages.
  if [ -e "$path" ] && [ ! -d "$path" ]; then
    echo "left behind: $path"
    left=1
  fi
done < "$work/files"
for dir in /usr/share/qorv /usr/share/doc/qorv; do
  if [ -e "$dir" ]; then
    echo "left behind: $dir"
    left=1
  fi
done
[ "$left" -eq 0 ] && echo "qorv installed, ran and was purged without a trace"
exit "$left"
