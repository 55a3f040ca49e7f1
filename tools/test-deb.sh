#!/usr/bin/env bash
# make test-deb: installs the package that make deb made, runs a visit with the installed door
# (/usr/games/quillery, found on its link) and removes the package. Needs root, since it
# installs; skipped otherwise.
#
#   tools/test-deb.sh [build directory with the tests]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}

if [ "$(id -u)" -ne 0 ]; then
  echo "test-deb: skipped: installing the package needs root"
  exit 0
fi
package=$(ls quillery_*.deb | tail -n 1)
export DEBIAN_FRONTEND=noninteractive
apt-get install -y -qq "./$package" >/dev/null
status=0
[ "$(cd / && quillery --version 2>/dev/null || /usr/games/quillery --version)" = "quillery $(dpkg-query -W -f='${Version}' quillery)" ] ||
  { echo "test-deb: the installed door gives another version" >&2; status=1; }
man -w quillery >/dev/null || { echo "test-deb: no manual page for quillery" >&2; status=1; }
QUILL_INSTALLED_DOOR=/usr/games/quillery "$build/process_test" \
  --gtest_filter='InstalledPackageTest.*' || status=$?
apt-get remove -y -qq quillery >/dev/null
[ "$status" -eq 0 ] && echo "test-deb: $package installs, its door runs a visit, and it is removed again"
exit "$status"
