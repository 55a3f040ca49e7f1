#!/usr/bin/env bash
# make serve: the door behind a telnet port on 127.0.0.1, as a BBS that hands each caller's
# connection to a native door on its standard input and output. Every connection is a visit
# with a node directory of its own (demo/serve/node1, node2, ...), and all share the reading
# places in demo/serve/data. Each connection runs contrib/quillery-visit, as an installed door
# behind systemd or xinetd does.
#
#   tools/serve.sh [build directory]
#   PORT=2424 tools/serve.sh build     # another port (default 2323)
#   UTF8=1 tools/serve.sh build        # screens sent as UTF-8, for a UTF-8 terminal
#   QUILL_NODES=50 tools/serve.sh build  # visits at once (default 200); callers beyond are told
#   SERVE_DIR=/tmp/serve tools/serve.sh build  # the node directories elsewhere than demo/serve
set -euo pipefail
cd "$(dirname "$0")/.."
build=$(cd "${1:-build}" && pwd)
port=${PORT:-2323}
nodes=${SERVE_DIR:-$(pwd)/demo/serve}

if ! command -v socat >/dev/null 2>&1; then
  echo "serve: socat is missing; install it with: apt-get install socat" >&2
  exit 1
fi
[ -x "$build/quillery" ] || { echo "serve: $build/quillery is not built" >&2; exit 1; }
mkdir -p "$nodes"

line=$([ "${UTF8:-0}" = 1 ] && echo "stdio,telnet,utf8" || echo "stdio,telnet")
cat <<TEXT

Quillery is listening on 127.0.0.1:$port (line $line).
  Read the books:   telnet localhost $port
  A terminal that takes code page 437 (SyncTERM, NetRunner, a Linux console with a cp437 font)
  shows the screens as they are; for a UTF-8 terminal (xterm, GNOME Terminal ...) start this
  with UTF8=1.
  Node directories and logs: $nodes/node1, node2, ...
  Reading places, shared by every node: $nodes/data
  Stop with Ctrl-C.

TEXT
# One process per connection, which becomes the visit itself: the door gets the connection
# on its standard input and output, and its end is the caller's hang-up. What the visit needs
# goes by the environment, since socat reads commas and blanks in its command as its own.
# Without nodelay a page, which leaves in several pieces, waits for the caller's delayed
# acknowledgement (some 40 ms); telnet servers turn Nagle's algorithm off for the same reason.
export QUILL_VISIT_DIR=$nodes QUILL_DOOR=$build/quillery QUILL_COM1=$line
unset QUILL_DATA
# A burst of callers waits in the listen queue (socat's default holds 5) until socat takes them.
exec socat TCP-LISTEN:"$port",bind=127.0.0.1,reuseaddr,nodelay,backlog=256,fork \
  EXEC:contrib/quillery-visit,nofork
