#!/usr/bin/env bash
# make test-hosts: nodes on two hosts sharing their reading places over GlusterFS. Three network
# namespaces stand in for a file server and two hosts, joined by a bridge in a namespace of its
# own; glusterd serves a one-brick volume from the server's namespace, and each host mounts it
# through the FUSE client as the README says a BBS should. Then contrib/quillery-check-data
# checks the mounts from both hosts, BUILD/hosts/hosts_test runs callers and whole visits across
# them, and the reading-place benchmark runs across them beside a local directory; last, the
# check and the tests run once more on mounts with the client's caches on, to show (reported,
# not failed on) the stale places the mount options prevent. Everything made here is taken
# down again on every way out.
#
# Needs root, /dev/fuse and network namespaces: without them it says so and skips, except under
# CI (CI=true), where it fails instead.
#
#   tools/test-hosts.sh [build directory]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}

skip() {
  if [ "${CI:-}" = true ]; then
    echo "test-hosts: FAILED: $* (CI=true: a skip is a failure)" >&2
    exit 1
  fi
  echo "test-hosts: SKIPPED: $*"
  exit 0
}

[ "$(id -u)" -eq 0 ] || skip "needs root, for network namespaces and FUSE mounts"
[ -c /dev/fuse ] || skip "no /dev/fuse, so no FUSE client can mount the volume"
hosts_test="$build/hosts/hosts_test"
[ -x "$hosts_test" ] || { echo "test-hosts: no $hosts_test (make build first)" >&2; exit 2; }
tools/install-deps.sh hosts

# Names of this run's own: namespaces, links, volume and directory, so that nothing here meets
# another run or the machine's own GlusterFS.
tag="qh$$"
server="$tag-server" host_a="$tag-a" host_b="$tag-b" bridge="$tag-bridge"
volume="quill-$tag"
work=$(mktemp -d /tmp/quill-hosts.XXXXXX)
subnet=10.213.77
server_ip=$subnet.1
namespaces=()

# Processes this run started and still running: glusterd, the brick and the clients, all of
# whose command lines name this run's own directory. The name is given to grep in a file, so
# that grep's own command line does not hold it.
printf '%s/\n' "$work" >"$work.pattern"
started_here() {
  grep -laFf "$work.pattern" /proc/[0-9]*/cmdline 2>/dev/null | cut -d/ -f3 | grep -vx "$$"
}

teardown() {
  set +e
  local mount pid tries
  for mount in "$work"/mnt/*; do
    mountpoint -q "$mount" && { umount "$mount" 2>/dev/null || umount -l "$mount"; }
  done
  for pid in $(started_here); do kill "$pid" 2>/dev/null; done
  for tries in $(seq 50); do
    [ -z "$(started_here)" ] && break
    sleep 0.1
  done
  for pid in $(started_here); do kill -9 "$pid" 2>/dev/null; done
  for ns in "${namespaces[@]}"; do ip netns delete "$ns" 2>/dev/null; done
  rm -rf "$work" "$work.pattern" "/var/run/gluster/vols/$volume" /var/log/glusterfs/bricks/*"quill-hosts.${work##*.}"*
}
trap teardown EXIT
trap 'exit 130' INT TERM

in_ns() {
  local ns=$1
  shift
  nsenter --net="/run/netns/$ns" "$@"
}

# ---- The network: a bridge in its own namespace, and a link to it from each of the others ----
if ! ip netns add "$bridge" 2>/dev/null; then
  skip "network namespaces cannot be made here (ip netns add failed)"
fi
namespaces+=("$bridge")
ip -n "$bridge" link set lo up
ip -n "$bridge" link add br0 type bridge
ip -n "$bridge" link set br0 up
number=1
for ns in "$server" "$host_a" "$host_b"; do
  ip netns add "$ns"
  namespaces+=("$ns")
  ip link add "v$tag$number" netns "$ns" type veth peer name "p$tag$number" netns "$bridge"
  ip -n "$bridge" link set "p$tag$number" master br0 up
  ip -n "$ns" addr add "$subnet.$number/24" dev "v$tag$number"
  ip -n "$ns" link set "v$tag$number" up
  ip -n "$ns" link set lo up
  number=$((number + 1))
done

# ---- The file server: glusterd with a working directory and a command socket of this run's ----
mkdir -p "$work/glusterd" "$work/brick" "$work/log" "$work/mnt"
sed -e "s#/var/lib/glusterd#$work/glusterd#" \
    -e "s#^end-volume#    option glusterd-sockfile $work/glusterd.socket\nend-volume#" \
    /etc/glusterfs/glusterd.vol >"$work/glusterd.vol"
in_ns "$server" glusterd -f "$work/glusterd.vol" -p "$work/glusterd.pid" -l "$work/log/glusterd.log"
gluster=(gluster --mode=script --glusterd-sock="$work/glusterd.socket" --log-file="$work/log/cli.log")
for tries in $(seq 100); do
  "${gluster[@]}" peer status >/dev/null 2>&1 && break
  sleep 0.1
done
# One brick, on this machine's own disk (force: GlusterFS would rather have a partition of its
# own), with every caching translator off: each read and write goes to the brick.
"${gluster[@]}" volume create "$volume" "$server_ip:$work/brick" force >/dev/null
for option in performance.quick-read performance.read-ahead performance.io-cache \
              performance.write-behind performance.stat-prefetch performance.open-behind \
              performance.readdir-ahead performance.nl-cache; do
  "${gluster[@]}" volume set "$volume" "$option" off >/dev/null
done
"${gluster[@]}" volume start "$volume" >/dev/null

# ---- The hosts' mounts: nsenter --net, so that the client runs in the host's network but the
# mount is made in this machine's one mount namespace (ip netns exec would hide it in one of
# its own). ----
mount_on() {  # namespace, mount point, options
  mkdir -p "$2"
  in_ns "$1" mount -t glusterfs -o "$3,log-file=$work/log/$(basename "$2").log" \
    "$server_ip:/$volume" "$2"
}
uncached=direct-io-mode=enable,attribute-timeout=0,entry-timeout=0,negative-timeout=0
mount_on "$host_a" "$work/mnt/a" "$uncached"
mount_on "$host_b" "$work/mnt/b" "$uncached"
mkdir "$work/mnt/a/data"
# Each host sees what the other writes, at once.
echo "written on host a" >"$work/mnt/a/data/check"
[ "$(cat "$work/mnt/b/data/check")" = "written on host a" ] || {
  echo "test-hosts: host b does not see what host a wrote" >&2
  exit 1
}
rm "$work/mnt/a/data/check"
echo "test-hosts: volume $volume served from $server_ip, mounted on two hosts ($uncached)"

# The README's check of a mount, from both hosts at once: the first holds a lock and waits.
check_data() {  # directory on host a, directory on host b
  contrib/quillery-check-data "$1" >"$work/log/check-a" 2>&1 &
  local first=$!
  for tries in $(seq 100); do
    [ -e "$2/.quillery-check" ] && grep -q written "$2/.quillery-check" 2>/dev/null && break
    sleep 0.1
  done
  local status=0
  contrib/quillery-check-data "$2" --join || status=1
  wait "$first" || status=1
  sed 's/^/  first host: /' "$work/log/check-a"
  return $status
}
check_data "$work/mnt/a/data" "$work/mnt/b/data"

# Whole, then shuffled and repeated, as every test binary runs.
for flags in "" "--gtest_shuffle --gtest_repeat=2"; do
  # shellcheck disable=SC2086
  QUILL_HOST_A="$work/mnt/a/data" QUILL_HOST_B="$work/mnt/b/data" "$hosts_test" $flags
done

# A benchmark, not a test: its figures and goals are printed, a goal missed is said, not failed.
if [ -x "$build/reading_place_bench" ]; then
  echo "== reading_place_bench, across the two hosts and on a local directory"
  "$build/reading_place_bench" 64 "$work/mnt/a/data" "$work/mnt/b/data" ||
    echo "test-hosts: reading_place_bench missed a goal (above)"
fi

# The same with the caches on, as a mount without the options has them.
mount_on "$host_a" "$work/mnt/cached-a" defaults
mount_on "$host_b" "$work/mnt/cached-b" defaults
echo "test-hosts: the same again on mounts with the client's caches on"
check_data "$work/mnt/cached-a/data" "$work/mnt/cached-b/data" &&
  { echo "test-hosts: quillery-check-data took the cached mounts for good ones" >&2; exit 1; }
QUILL_HOSTS_CACHED=1 QUILL_HOST_A="$work/mnt/cached-a/data" QUILL_HOST_B="$work/mnt/cached-b/data" \
  "$hosts_test"

echo "test-hosts: passed in $SECONDS s"
