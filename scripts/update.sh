#!/bin/sh
# Started by the commands 在线升级: runs the updater of this program directory.
cd "$(dirname "$0")" || exit 1
exec ./torvup "$@"
