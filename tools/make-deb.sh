#!/usr/bin/env bash
# make deb: the Debian package, built as a packager builds it. The tracked files of this tree
# become the source package (DEB_BUILD/quillery_VERSION.dsc and its tar.xz); that source
# package, unpacked afresh, is built with dpkg-buildpackage -us -uc -b, and the binary package
# is copied to the top of the tree.
#
#   tools/make-deb.sh [DEB_BUILD]       (JOBS sets the build's parallel jobs)
set -euo pipefail
cd "$(dirname "$0")/.."
out=$(mkdir -p "${1:-build-deb}" && cd "${1:-build-deb}" && pwd)
version=$(dpkg-parsechangelog -S Version)
name=quillery-$version

rm -rf "${out:?}"/*
if git rev-parse --show-toplevel >/dev/null 2>&1; then
  mkdir -p "$out/tree/$name"
  git ls-files -z | tar --null -T - -cf - | tar -xf - -C "$out/tree/$name"
else
  mkdir -p "$out/tree"
  tar --exclude-vcs --exclude='./build*' --exclude=./demo --exclude='./quillery_*' -cf - . |
    tar -xf - -C "$out/tree" --one-top-level="$name"
fi
(cd "$out/tree" && dpkg-source -b "$name")
mv "$out"/tree/quillery_"$version"* "$out/"
dpkg-source -x "$out/quillery_$version.dsc" "$out/$name"
(cd "$out/$name" && DEB_BUILD_OPTIONS="parallel=${JOBS:-$(nproc)}" dpkg-buildpackage -us -uc -b)
rm -rf "$out/tree"
cp "$out/quillery_${version}_$(dpkg --print-architecture).deb" .
echo "make deb: quillery_${version}_$(dpkg --print-architecture).deb (source package and build in $out)"
