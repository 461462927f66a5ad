#!/usr/bin/env bash
# Builds and runs the benchmarks; each prints its figures beside its baseline and the ratio.
# The saver start-up and editor benchmarks need an X display and run under Xvfb when there is
# none.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
bash scripts/build.sh
for b in build/bench/gfx/gfx_particles_bench build/bench/persist/persist_container_bench \
         build/bench/xfile/xfile_bench build/bench/model/model_scene_frame_bench build/bench/document/document_undo_bench \
         build/bench/kinds/kinds_effects_bench build/bench/kinds/geometry_kinds_bench \
         build/bench/xfile/describe_process_bench build/bench/video/video_export_bench \
         build/bench/import/model_import_bench; do
    [ -x "$b" ] || continue
    echo "== $(basename "$b")"
    "$b"
done
saver=build/bench/saver/saver_startup_bench
if [ -x "$saver" ]; then
    echo "== $(basename "$saver")"
    if [ -n "${DISPLAY:-}" ]; then "$saver"; else xvfb-run -a "$saver"; fi
fi
editor=build/bench/editor/editor_bench
if [ -x "$editor" ]; then
    echo "== $(basename "$editor")"
    if [ -n "${DISPLAY:-}" ]; then "$editor"; else xvfb-run -a -s "-screen 0 1280x1024x24" "$editor"; fi
fi
