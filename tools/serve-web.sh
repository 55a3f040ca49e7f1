#!/usr/bin/env bash
# make serve-web: the door in a browser. The door runs per connection on a raw UTF-8 line bound
# to 127.0.0.1 (socat and contrib/quillery-visit, as make serve), and websockify serves the page
# of build/web and bridges each of its WebSockets to that line. Node directories and reading
# places as make serve's, in demo/serve-web.
#
#   tools/serve-web.sh [build directory]
#   WEB_PORT=8080 LINE_PORT=2325 tools/serve-web.sh build   # the ports (these are the defaults)
#   QUILL_NODES=50 tools/serve-web.sh build                 # visits at once (default 200)
#   SERVE_DIR=/tmp/serve tools/serve-web.sh build           # nodes elsewhere than demo/serve-web
set -euo pipefail
cd "$(dirname "$0")/.."
build=$(cd "${1:-build}" && pwd)
web_port=${WEB_PORT:-8080}
line_port=${LINE_PORT:-2325}
nodes=${SERVE_DIR:-$(pwd)/demo/serve-web}

for program in socat websockify; do
  if ! command -v "$program" >/dev/null 2>&1; then
    echo "serve-web: $program is missing; install it with: apt-get install $program" >&2
    exit 1
  fi
done
[ -x "$build/quillery" ] || { echo "serve-web: $build/quillery is not built" >&2; exit 1; }
[ -f "$build/web/index.html" ] || { echo "serve-web: $build/web is not built" >&2; exit 1; }
mkdir -p "$nodes"

# The raw line: every connection a visit, as under make serve, on UTF-8 without telnet, which
# is what xterm.js in the page reads. Loopback only: callers come through websockify.
export QUILL_VISIT_DIR=$nodes QUILL_DOOR=$build/quillery QUILL_COM1=stdio,utf8
unset QUILL_DATA
socat TCP-LISTEN:"$line_port",bind=127.0.0.1,reuseaddr,nodelay,backlog=256,fork \
  EXEC:contrib/quillery-visit,nofork &
line_pid=$!
# Ending this script ends both listeners, and with socat the visits under way.
trap 'kill "$line_pid" 2>/dev/null; wait' EXIT
trap 'exit 130' INT TERM

cat <<TEXT

Quillery is listening for browsers on http://127.0.0.1:$web_port/
  Open that address in a browser; the door's raw line is 127.0.0.1:$line_port.
  Node directories and logs: $nodes/node1, node2, ...
  Reading places, shared by every node: $nodes/data
  Stop with Ctrl-C.

TEXT
# --heartbeat keeps a quiet caller's connection alive through proxies that drop idle ones.
websockify --heartbeat=30 --web "$build/web" 127.0.0.1:"$web_port" 127.0.0.1:"$line_port" &
wait $!
