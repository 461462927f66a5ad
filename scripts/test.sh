#!/usr/bin/env bash
# Installs what the tests need, builds everything and runs every test. GUI tests need an X
# server: without a display one is started with Xvfb for the run.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
bash scripts/build.sh
cd build
if [ -z "${DISPLAY:-}" ]; then
    exec xvfb-run -a -s "-screen 0 1280x1024x24" ctest --output-on-failure -j2 --timeout 600
fi
exec ctest --output-on-failure -j2 --timeout 600
