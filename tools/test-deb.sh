#!/usr/bin/env bash
# make test-deb: the package that make deb built from its source package, checked as Debian
# would take it and used as a sysop uses it:
#   1. lintian (this Debian's) passes: no error, no warning, every info tag fixed or overridden;
#   2. installed on this machine, its door runs a visit from the PATH, and two visits at once run
#      through the installed socket unit's own command line, as the quillery user, sharing their
#      reading places in /var/lib/quillery;
#   3. the installed viewer's cases, as an ordinary user (nobody);
#   4. removed and purged (twice): the file system is as it was before the installation.
# Installing needs root: skipped otherwise, but under CI (CI=true) that is a failure.
#
#   tools/test-deb.sh [build directory with the tests] [DEB_BUILD]
set -euo pipefail
cd "$(dirname "$0")/.."
build=$(cd "${1:-build}" && pwd)
deb_build=$(cd "${2:-build-deb}" && pwd)

fail() {
  echo "test-deb: $*" >&2
  exit 1
}

if [ "$(id -u)" -ne 0 ]; then
  [ "${CI:-}" = true ] && fail "installing the package needs root, and CI must run it"
  echo "test-deb: skipped: installing the package needs root"
  exit 0
fi
version=$(dpkg-parsechangelog -S Version)
package=quillery_${version}_$(dpkg --print-architecture).deb
[ -f "$deb_build/$package" ] || fail "$deb_build/$package is missing: make deb first"
if dpkg-query -W -f='${Status}' quillery 2>/dev/null | grep -q "ok installed"; then
  fail "quillery is installed already; remove it first (apt-get purge quillery)"
fi

echo "test-deb: lintian"
lintian --display-info --fail-on error,warning,info \
  "$deb_build/quillery_${version}_$(dpkg --print-architecture).changes" \
  "$deb_build/quillery_$version.dsc"

# What the package may touch, and nothing of other programs' changing state: file names, kinds,
# modes and owners everywhere, contents in /etc (the user and group files among them).
scratch=$(mktemp -d /tmp/quillery-test-deb.XXXXXX)
trap 'rm -rf "$scratch"' EXIT
snapshot() {
  find / -xdev \( -path /proc -o -path /sys -o -path /dev -o -path /run -o -path /tmp \
    -o -path /var/tmp -o -path /var/cache -o -path /var/log -o -path /var/lib/dpkg \
    -o -path /var/lib/apt -o -path /work -o -path "$(pwd)" -o -path /root -o -path /home \
    -o -path /etc/ld.so.cache -o -path /etc/.pwd.lock -o -name '*-' -path '/etc/*' \) -prune -o \
    -printf '%p %y %m %u %g\n' 2>/dev/null | LC_ALL=C sort
  find /etc -xdev -type f ! -name '*-' ! -name ld.so.cache -exec md5sum {} + 2>/dev/null |
    LC_ALL=C sort -k2
}
snapshot >"$scratch/before"

echo "test-deb: installing $package"
export DEBIAN_FRONTEND=noninteractive
dpkg -i "$deb_build/$package" >/dev/null
status=0
check() {
  "$@" || { echo "test-deb: failed: $*" >&2; status=1; }
}
check [ "$(env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin quillery --version)" = "quillery $version" ]
check [ -f /usr/share/man/man1/quillery.1.gz ]
check getent passwd quillery >/dev/null
check [ "$(stat -c %U /var/lib/quillery)" = quillery ]
check [ ! -e /etc/systemd/system/sockets.target.wants/quillery.socket ]

# The tests run from a copy that every user may read and run.
cp "$build/process_test" "$scratch/process_test"
chmod 0755 "$scratch" "$scratch/process_test"
QUILL_INSTALLED_DOOR=/usr/bin/quillery QUILL_INSTALLED_UNIT=/lib/systemd/system/quillery@.service \
  QUILL_INSTALLED_STATE=/var/lib/quillery QUILL_INSTALLED_BOOKS=/usr/share/quillery \
  "$scratch/process_test" --gtest_filter='InstalledPackageTest.*:InstalledUnitTest.*' || status=1
(cd "$scratch" && setpriv --reuid=nobody --regid=nogroup --clear-groups \
  env HOME=/nonexistent QUILL_INSTALLED_VIEWER=/usr/bin/quillview \
  QUILL_INSTALLED_BOOKS=/usr/share/quillery ./process_test --gtest_filter='Installed/*') || status=1

# A sysop who enabled the socket: removal and purge must leave no link behind.
systemctl enable quillery.socket >/dev/null 2>&1 || deb-systemd-helper enable quillery.socket
check [ -L /etc/systemd/system/sockets.target.wants/quillery.socket ]

echo "test-deb: removing and purging"
dpkg --remove quillery >/dev/null
dpkg --purge quillery >/dev/null
dpkg --purge quillery >/dev/null
snapshot >"$scratch/after"
if ! diff -u "$scratch/before" "$scratch/after" >"$scratch/difference"; then
  echo "test-deb: the file system differs after the purge:" >&2
  cat "$scratch/difference" >&2
  status=1
fi
[ "$status" -eq 0 ] && echo "test-deb: $package passes lintian, installs, runs its visits and viewer, and is purged without a trace"
exit "$status"
