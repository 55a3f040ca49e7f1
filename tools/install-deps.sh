#!/usr/bin/env bash
# Installs the Debian packages that building, testing and running Quillery need, when missing.
#   tools/install-deps.sh          what the build, its tests and the programs need
#   tools/install-deps.sh hosts    that and GlusterFS, for make test-hosts (nodes on several hosts)
set -euo pipefail

# clang and libclang-rt-dev (libFuzzer and the sanitizers' run-times) for the clang build and
# the fuzzers, clang-format and clang-tidy for the lint. The programs are linked statically:
# libc6-dev, libncurses-dev and libtelnet-dev bring their archives, zlib1g-dev the zlib that
# libtelnet's archive needs.
packages=(cmake make g++ pkg-config libgtest-dev libgmock-dev libbenchmark-dev libncurses-dev
          libvterm-dev libtelnet-dev zlib1g-dev libc6-dev bible-kjv socat scdoc dpkg-dev file
          clang libclang-rt-dev clang-format clang-tidy)

# The browser front and its test: websockify bridges the page to the door, npm brings in
# xterm.js and puppeteer-core (by their lock files), Chromium runs the page headless, and
# fonts-dejavu-core has the page's monospace font. npm comes with a nodejs from elsewhere
# (NodeSource's includes it), else with Debian's own package.
web_packages=(websockify nodejs chromium fonts-dejavu-core)
command -v npm >/dev/null 2>&1 || web_packages+=(npm)
packages+=("${web_packages[@]}")

# Nodes on several hosts: a GlusterFS server and its FUSE client, and iproute2 for the network
# namespaces that stand in for the hosts. Only make test-hosts needs them.
hosts_packages=(glusterfs-server glusterfs-client iproute2 util-linux)
for group in "$@"; do
  case "$group" in
    hosts) packages+=("${hosts_packages[@]}") ;;
    *)
      echo "install-deps: no package group $group (known: hosts)" >&2
      exit 2
      ;;
  esac
done

missing=()
for package in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$package")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing: ${missing[*]}"
if [ "$(id -u)" -eq 0 ]; then
  sudo=()
elif command -v sudo >/dev/null 2>&1; then
  sudo=(sudo)
else
  echo "These Debian packages are missing: ${missing[*]}" >&2
  echo "Install them as root: apt-get install ${missing[*]}" >&2
  exit 1
fi
export DEBIAN_FRONTEND=noninteractive
"${sudo[@]}" apt-get update -qq
"${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
