#!/usr/bin/env bash
# Installs what Scenara needs, builds it and runs the main job: with no arguments, the built-in
# demo scene rendered headless to out/demo.png; otherwise `scenara` with the given arguments.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
bash scripts/build.sh
if [ $# -eq 0 ]; then
    mkdir -p out
    exec build/app/scenara demo -o out/demo.png --size 800x600
fi
exec build/app/scenara "$@"
