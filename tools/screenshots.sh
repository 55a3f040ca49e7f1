#!/usr/bin/env bash
# make screenshots: the README's pictures of the caller's screens and the sysop's, made from
# a visit's real output (tests/screenshots.cpp) and rendered by ansilove into docs/screenshots.
#
#   tools/screenshots.sh [build directory]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}

command -v ansilove >/dev/null 2>&1 || {
  echo "screenshots: ansilove is missing; tools/install-deps.sh installs it" >&2
  exit 1
}
cmake --build "$build" --target screenshots quillery books display_files
work=$(mktemp -d "${TMPDIR:-/tmp}/quill-shots.XXXXXX")
trap 'rm -rf "$work"' EXIT
"$build/screenshots" "$work"
mkdir -p docs/screenshots
for bin in "$work"/*.bin; do
  name=$(basename "$bin" .bin)
  ansilove -q -t bin -c 80 -o "docs/screenshots/$name.png" "$bin"
  echo "docs/screenshots/$name.png: $(stat -c %s "docs/screenshots/$name.png") bytes"
done
