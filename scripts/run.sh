#!/usr/bin/env bash
# Installs what Scenara needs, builds it and runs the main job: with no arguments, the editor
# opens on the demo project; without a display the project is rendered headless instead, a
# frame every second of its first 24 seconds, into out/demo/. With arguments, `scenara` runs
# with them.
#
# The editor works on a copy of the demo made on first use under
# ${XDG_DATA_HOME:-~/.local/share}/scenara/demo/, so a rebuild never overwrites what the user
# changed there.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
bash scripts/build.sh
if [ $# -eq 0 ]; then
    if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
        data_home="${XDG_DATA_HOME:-$HOME/.local/share}"
        case "$data_home" in /*) ;; *) data_home="$HOME/.local/share" ;; esac
        demo_copy="$data_home/scenara/demo"
        if [ ! -e "$demo_copy/demo.P3" ]; then
            mkdir -p "$demo_copy"
            # -n: files the user already has there stay as they are.
            cp -rn build/app/demo/. "$demo_copy/"
        fi
        exec build/app/scenara "$demo_copy/demo.P3"
    fi
    echo "No display: rendering the demo project to out/demo/ instead of playing it." >&2
    mkdir -p out/demo
    exec build/app/scenara render build/app/demo/demo.P3 --time 0 --frames 24 --fps 1 \
        --size 800x600 -o out/demo
fi
exec build/app/scenara "$@"
