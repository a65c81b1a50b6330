#!/usr/bin/env bash
# The test command: installs what is missing, configures, builds and runs every test.
#   scripts/test.sh                 default build in build/
#   scripts/test.sh asan            ASan + UBSan build in build-asan/
#   scripts/test.sh tsan            ThreadSanitizer build in build-tsan/ (thread tests only)
set -euo pipefail
cd "$(dirname "$0")/.."

flavour="${1:-default}"
bash scripts/install-deps.sh

jobs="${TK_JOBS:-$(nproc)}"
. scripts/flavour.sh
configure_flavour

cmake --build "$dir" -j "$jobs"

# GL tests need an X server; run the suite under xvfb-run when one is not there.
run=(ctest --test-dir "$dir" --output-on-failure -j "$jobs" --timeout 600)
# Thread suites are named Threads*; the session's suites run its render and watcher threads.
if [ "$flavour" = tsan ]; then
  run+=(-R "^(Threads|Session|SceneTracking|RenderThread|ImageDelivery|HostSession)")
fi
if [ -z "${DISPLAY:-}" ] && command -v xvfb-run >/dev/null; then
  export LIBGL_ALWAYS_SOFTWARE=1
  xvfb-run -a -s "-screen 0 1280x1024x24 -nolisten tcp" "${run[@]}"
else
  "${run[@]}"
fi
