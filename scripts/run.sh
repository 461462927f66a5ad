#!/usr/bin/env bash
# Installs what Scenara needs, builds it and runs the main job on the built-in demo project
# (or on the file given).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
bash scripts/build.sh
exec build/app/scenara "$@"
