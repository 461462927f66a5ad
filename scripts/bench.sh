#!/usr/bin/env bash
# Builds and runs the benchmarks; each prints its figures beside its baseline and the ratio.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
bash scripts/build.sh
for b in build/bench/gfx/gfx_particles_bench build/bench/persist/persist_container_bench \
         build/bench/xfile/xfile_bench build/bench/model/model_scene_frame_bench; do
    [ -x "$b" ] || continue
    echo "== $(basename "$b")"
    "$b"
done
