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
# A compiler cache speeds up rebuilds where one is installed; the build does not need it.
launcher=()
if command -v ccache >/dev/null; then
  launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi
case "$flavour" in
  default)
    dir=build
    cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "${launcher[@]}" >/dev/null ;;
  asan)
    dir=build-asan
    CC=clang-14 CXX=clang++-14 cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Debug \
      -DTK_SANITIZE=address,undefined -DTK_BENCH=OFF "${launcher[@]}" >/dev/null
    export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:strict_string_checks=1"
    export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1" ;;
  tsan)
    dir=build-tsan
    CC=clang-14 CXX=clang++-14 cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Debug \
      -DTK_SANITIZE=thread -DTK_BENCH=OFF "${launcher[@]}" >/dev/null
    export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1" ;;
  *) echo "unknown flavour: $flavour" >&2; exit 2 ;;
esac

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
