#!/usr/bin/env bash
# The random-edit stress run of the main job: tkjxhost renders a few hundred nodes (some of
# them animated) in an ActiveShade session while a seeded random script of every kind of edit
# runs into it (moves, material and light changes, adds, deletes, adds and deletes within one
# flush, time changes, changes of shared objects and of node materials), then renders the
# edited scene afresh in a second session; the two images must agree.
#   scripts/stress.sh [default|asan|tsan] [SECONDS]
#   STRESS_NODES=2000 STRESS_EDITS=5000 scripts/stress.sh asan   (a larger scene and script)
# Seeds follow one another until SECONDS (default 60) are used, at least STRESS_SEEDS (default
# two). Each session may take a second per ten edits, at least 120 s (a large script under ASan
# needs minutes; a session ends as soon as its image is complete). A failing seed leaves its
# scene, edit script, images and log in stress-failures/ with the command that repeats it.
set -euo pipefail
cd "$(dirname "$0")/.."

flavour="${1:-asan}"
budget="${2:-60}"
jobs="${TK_JOBS:-$(nproc)}"
bash scripts/install-deps.sh
. scripts/flavour.sh
configure_flavour
cmake --build "$dir" -j "$jobs" --target tkjxhost

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
scene="$work/stress.json"
nodes="${STRESS_NODES:-300}"
python3 scripts/gen_large_scene.py "$scene" --count "$nodes" --group-size 30 --animate 7 --size 320x240 --threads 3

# The same pass count in both sessions and an engine whose samples depend only on pixel and
# pass make the two images equal; a ray meeting two coincident faces (a box standing on the
# ground) may pick the other one when the engine's tree is built in another order, so a few
# pixels may differ.
max_differing=40  # of 76,800 (0.05%) by more than 2%
edits="${STRESS_EDITS:-400}"
min_seeds="${STRESS_SEEDS:-2}"
session_time=$((edits / 10 > 120 ? edits / 10 : 120))

start=$SECONDS
seed=1
failed=0
while :; do
  out="$work/seed$seed"
  cmd=("$dir/host/tkjxhost" "$scene" --random-edits "$edits" --seed "$seed" --edit-time 3 --sessions 2
       --session-images -o "$out.png" --passes 3 --time "$session_time" --quiet --save-edits "$out.edits.json")
  status=0
  "${cmd[@]}" >"$out.log" 2>&1 || status=$?
  verdict=""
  if [ "$status" -ne 0 ]; then
    verdict="tkjxhost exited with $status"
  elif [ "$(grep -c '^Session [12]: .*image complete' "$out.log")" -ne 2 ]; then
    verdict="a session ended without an image complete"
  else
    differing=$(compare -metric AE -fuzz 2% "$out.1.png" "$out.2.png" null: 2>&1 || true)
    if ! [[ "$differing" =~ ^[0-9]+$ ]] || [ "$differing" -gt "$max_differing" ]; then
      verdict="the edited image and the fresh render differ in $differing pixels"
    fi
  fi
  if [ -n "$verdict" ]; then
    failed=1
    keep="stress-failures/$flavour-$nodes-nodes-seed$seed"
    mkdir -p "$keep"
    cp "$scene" "$out".* "$keep/" 2>/dev/null || true
    echo "stress ($flavour) seed $seed: $verdict; kept in $keep/ (scene, edits, images, log):"
    tail -n 30 "$out.log"
    echo "again: $dir/host/tkjxhost $keep/stress.json --edits $keep/seed$seed.edits.json --sessions 2 --session-images -o $keep/again.png --passes 3 --time $session_time --quiet"
  else
    echo "stress ($flavour) seed $seed: $edits edits, the final image matches a fresh render ($((SECONDS - start)) s)"
  fi
  seed=$((seed + 1))
  if [ "$seed" -gt "$min_seeds" ] && [ $((SECONDS - start)) -ge "$budget" ]; then break; fi
done
exit "$failed"
