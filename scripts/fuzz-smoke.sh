#!/usr/bin/env bash
# A bounded fuzz smoke of the image readers: builds their libFuzzer targets with clang (ASan
# and UBSan, stopping at the first finding) and runs each for a few seconds, seeded from the
# shared image corpus when it is there. New inputs go to a temporary folder; nothing else is
# written. A finding prints the target's log and fails the script.
#   TK_FUZZ_SECONDS   seconds per target (default 6)
#   TK_IMAGE_CORPUS   the corpus folder with <format>/good and <format>/bad (default ../shared/corpus,
#                     else /work/shared/corpus, as the tests do)
set -euo pipefail
cd "$(dirname "$0")/.."

seconds="${TK_FUZZ_SECONDS:-6}"
corpus="${TK_IMAGE_CORPUS:-$(cd .. && pwd)/shared/corpus}"
[ -n "${TK_IMAGE_CORPUS:-}" ] || [ -d "$corpus" ] || corpus=/work/shared/corpus
jobs="${TK_JOBS:-$(nproc)}"
dir=build-fuzz

# target:corpus folder (empty: no seeds)
targets=(bmp_fuzz:bmp tga_fuzz:tga sgi_fuzz:sgi pic_fuzz:pic hdr_fuzz:hdr jpeg_fuzz:jpeg png_fuzz:png
  imagedetect_fuzz: imagefilelist_parse:)
targets+=(tiff_fuzz:tiff dds_fuzz:dds psd_fuzz:psd)
targets+=(exr_fuzz:exr exrattributes_fuzz:)
targets+=(texturetiles_fuzz:tiff)
targets+=(exrfile_read_fuzz:exr)

launcher=()
if command -v ccache >/dev/null; then
  launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi
CC=clang-14 CXX=clang++-14 cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTK_FUZZ=ON \
  -DTK_TESTS=OFF -DTK_BENCH=OFF "${launcher[@]}" >/dev/null
names=()
for t in "${targets[@]}"; do names+=("fuzz_${t%%:*}"); done
cmake --build "$dir" -j "$jobs" --target "${names[@]}"

export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
failed=0
for t in "${targets[@]}"; do
  name="${t%%:*}" folder="${t#*:}"
  seeds=()
  if [ -n "$folder" ]; then
    for kind in good bad; do
      [ -d "$corpus/$folder/$kind" ] && seeds+=("$corpus/$folder/$kind")
    done
  fi
  mkdir -p "$work/$name"
  log="$work/$name.log"
  if "$dir/fuzz/fuzz_$name" -max_total_time="$seconds" -rss_limit_mb=2048 -malloc_limit_mb=1024 -timeout=10 \
      -artifact_prefix="$work/$name-" "$work/$name" "${seeds[@]}" >"$log" 2>&1; then
    echo "fuzz $name: $(grep -o 'Done [0-9]* runs' "$log" | tail -1)"
  else
    echo "fuzz $name: FAILED"
    tail -60 "$log"
    failed=1
  fi
done
exit "$failed"
