#!/usr/bin/env bash
# Installs what Scenara needs, builds it and runs the main job: with no arguments, the demo
# project (built beside the program) plays in a window with its music; without a display it is
# rendered headless instead, a frame every second of its first 24 seconds, into out/demo/.
# With arguments, `scenara` runs with them.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
bash scripts/build.sh
if [ $# -eq 0 ]; then
    if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
        exec build/app/scenara play
    fi
    echo "No display: rendering the demo project to out/demo/ instead of playing it." >&2
    mkdir -p out/demo
    exec build/app/scenara render build/app/demo/demo.P3 --time 0 --frames 24 --fps 1 \
        --size 800x600 -o out/demo
fi
exec build/app/scenara "$@"
