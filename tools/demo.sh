#!/usr/bin/env bash
# A local visit on this terminal: the books made beside the door, a node directory holding a
# DOOR.SYS for the sysop at the console (COM0:, colour, 60 minutes), then the door itself.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}

node=demo/node1
mkdir -p "$node"
cp data/door.sys "$node/DOOR.SYS"
echo "Starting a local visit (node directory $node). The log is $node/QLY.log."
exec "$build/quillery" "$node"
