#!/usr/bin/env bash
# The main job: installs what is missing, builds the host and the plug-ins, and renders an
# example scene in an ActiveShade session of Tesk Jx, with its edit script, to an image.
#   scripts/demo.sh [SCENE.json] [IMAGE.png|IMAGE.exr] [tkjxhost options...]
set -euo pipefail
cd "$(dirname "$0")/.."

scene="${1:-examples/simple.json}"
image="${2:-out/simple.png}"
shift $(( $# > 2 ? 2 : $# ))
bash scripts/install-deps.sh

cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "$(nproc)" --target tkjxhost

edits=()
case "$scene" in
  examples/simple.json) edits=(--edits examples/simple_edits.json) ;;
esac
mkdir -p "$(dirname "$image")"
build/host/tkjxhost "$scene" -o "$image" --passes 16 --time 8 --save-every 2 "${edits[@]}" "$@"
echo "image: $(realpath "$image")"
