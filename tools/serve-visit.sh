#!/usr/bin/env bash
# One caller of make serve, started by socat with the connection on standard input and
# output: takes the first node directory that no other visit holds, writes its DOOR.SYS and
# runs the door there.
#
# SERVE_BUILD names the build directory, SERVE_NODES the directory of the nodes and
# SERVE_LINE the door's line (QUILL_COM1); tools/serve.sh sets them.
set -euo pipefail
build=$SERVE_BUILD
nodes=$SERVE_NODES
line=$SERVE_LINE
caller=${SOCAT_PEERADDR:-unknown}

# A node stays held for the whole visit: the lock goes with the door's end.
node=
for n in $(seq 1 99); do
  mkdir -p "$nodes/node$n"
  exec 9>"$nodes/node$n/in-use"
  if flock -n 9; then
    node=$nodes/node$n
    break
  fi
  exec 9>&-
done
if [ -z "$node" ]; then
  printf 'All nodes are busy; please call again later.\r\n'
  exit 0
fi

# The lines of DOOR.SYS a BBS writes; the door reads 1, 5, 10, 11, 15, 19 and 20.
printf '%s\r\n' "COM1:" 38400 8 1 38400 Y Y Y Y "Telnet Caller" "$caller" \
  000-000-0000 000-000-0000 "" 10 1 01-01-99 3600 60 GR 24 Y "" "" "" 1 Z 0 0 0 0 \
  >"$node/DOOR.SYS"

echo "serve: $caller on $(basename "$node")" >&2
status=0
QUILL_COM1=$line QUILL_CONSOLE=none "$build/quillery" "$node" || status=$?
echo "serve: $caller left $(basename "$node") (exit code $status)" >&2
