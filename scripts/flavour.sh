# The build flavours of the test and stress scripts (sourced): configures build/, build-asan/
# or build-tsan/ for "$flavour" and sets dir and the sanitizers' options.
#   default   RelWithDebInfo with g++ in build/
#   asan      ASan + UBSan with clang 14 in build-asan/
#   tsan      ThreadSanitizer with clang 14 in build-tsan/
configure_flavour() {
  # A compiler cache speeds up rebuilds where one is installed; the build does not need it.
  local launcher=()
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
      export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:suppressions=$PWD/scripts/tsan-suppressions.txt" ;;
    *) echo "unknown flavour: $flavour" >&2; return 2 ;;
  esac
}
