#!/usr/bin/env bash
# Checks that every source folder includes only folders at or below its own layer.
#
# Layers, lowest first (a folder may include its own layer and the layers below it):
#
#   | layer    | folders                                                  |
#   |----------|----------------------------------------------------------|
#   | common   | common                                                   |
#   | platform | math gfx images xfile import d3dx music video           |
#   | model    | objects scene materials persist saver document           |
#   | app      | app demo bench                                           |
#   | editor   | editor pages                                             |
#
# And within and across the layers:
#   - objects/, scene/ and materials/ do not include persist/ (the files store the model, not
#     the other way round);
#   - the model does not include music/ (the music player is handed to it from outside);
#   - the model includes no Qt and no OpenGL/EGL header, and not the GL backend of gfx;
#   - demo/ and bench/ (programs beside the application) do not include app/, editor/, pages/.
# app/main.cpp is the program's entry point: it alone wires the setup dialog of the pages into
# a built saver's start-up, and opens the editor when the command line asks for it. bench/editor/
# times the editor beside the player window, and with bench/video/ (the export beside drawing)
# alone of bench/ includes app/.
# tests/ may include every folder.
#
# Usage: check-layers.sh [SOURCE_ROOT]. Prints "file:line: reason" for every wrong include and
# exits 1 when there is one.
set -uo pipefail
root="${1:-$(dirname "$0")/..}"
cd "$root" || exit 2

layer_of() {
    case "$1" in
        common) echo 0 ;;
        math | gfx | images | xfile | import | d3dx | music | video) echo 1 ;;
        objects | scene | materials | persist | saver | document) echo 2 ;;
        app | demo | bench) echo 3 ;;
        editor | pages) echo 4 ;;
        *) echo "" ;;
    esac
}

# Includes allowed although they cross the layers upwards ("file -> folder").
exception() {
    case "$1 -> $2" in
        "app/main.cpp -> pages") return 0 ;;
        "app/main.cpp -> editor") return 0 ;;
        # The editor's benchmark measures the editor beside the player window.
        bench/editor/*" -> editor" | bench/editor/*" -> app") return 0 ;;
        # The video benchmark times the export beside the drawing it is made of.
        bench/video/*" -> app") return 0 ;;
        *) return 1 ;;
    esac
}

failures=0
fail() {
    echo "$1:$2: $3"
    failures=$((failures + 1))
}

folders="common math gfx images xfile import d3dx music video objects scene materials persist saver
         document app demo bench editor pages"
for folder in $folders; do
    [ -d "$folder" ] || continue
    own=$(layer_of "$folder")
    while IFS= read -r hit; do
        file=${hit%%:*}
        rest=${hit#*:}
        line=${rest%%:*}
        text=${rest#*:}
        if [[ $text =~ ^[[:space:]]*#[[:space:]]*include[[:space:]]*\"([^\"/]+)/([^\"]*)\" ]]; then
            target=${BASH_REMATCH[1]}
            path="$target/${BASH_REMATCH[2]}"
            theirs=$(layer_of "$target")
            [ -n "$theirs" ] || continue
            exception "$file" "$target" && continue
            if ((theirs > own)); then
                fail "$file" "$line" "$folder/ (layer $own) includes $path from a higher layer"
                continue
            fi
            case "$folder:$target" in
                objects:persist | scene:persist | materials:persist)
                    fail "$file" "$line" "$folder/ includes $path: the model does not know its files"
                    ;;
                demo:app | bench:app)
                    fail "$file" "$line" "$folder/ includes $path: programs beside the application use the model"
                    ;;
                objects:music | scene:music | materials:music | persist:music | saver:music | \
                    document:music)
                    fail "$file" "$line" "$folder/ includes $path: the music player is given to the model"
                    ;;
            esac
            if ((own == 2)) && [[ $path == gfx/gl_device.h || $path == gfx/egl_host.h ||
                $path == gfx/ff_shader.h ]]; then
                fail "$file" "$line" "$folder/ includes $path: the model uses only gfx/device.h"
            fi
        elif ((own == 2)) &&
            [[ $text =~ ^[[:space:]]*#[[:space:]]*include[[:space:]]*\<((Q|GL/|GLES|EGL/|KHR/|epoxy/|glad/)[^\>]*)\> ]]; then
            fail "$file" "$line" "$folder/ includes <${BASH_REMATCH[1]}>: the model has no Qt and no GL"
        fi
    done < <(grep -rnE --include='*.h' --include='*.cpp' --include='*.hpp' --include='*.cc' \
        '^[[:space:]]*#[[:space:]]*include' "$folder")
done

if ((failures > 0)); then
    echo "check-layers: $failures include(s) cross the layers"
    exit 1
fi
echo "check-layers: every include keeps to its layer"
