#!/usr/bin/env bash
# The writer's JPEG rates beside libjpeg-turbo's (tjbench, host x86-64 build,
# quality 50) on the same image, with and without its SIMD code; each case is
# timed in turn by the three, so the ratios share the machine's load.
#   jpeg_reference.sh WINE-RUN GRAVOUT_BENCH.EXE   (in the build folder)
set -uo pipefail
wine_run=$1 bench=$2
tj_opts="-componly -nowrite -benchtime 2 -warmup 0.5 -quiet"
tj() { tjbench "$@" $tj_opts | awk '/^(BGR|Gray)/{print $7}'; }
status=0
while IFS='|' read -r name image subsamp; do
  ours=$("$wine_run" "$bench" "$name" | awk '/MP\/s/{print $(NF-1)}')
  simd=$(tj "$image" 50 -subsamp "$subsamp")
  plain=$(JSIMD_FORCENONE=1 tj "$image" 50 -subsamp "$subsamp")
  if [[ -z "$ours" || -z "$simd" || -z "$plain" ]]; then
    echo "  $name: no figure (writer '$ours', SIMD '$simd', no SIMD '$plain')"; status=1; continue
  fi
  awk -v n="$name" -v o="$ours" -v s="$simd" -v p="$plain" 'BEGIN {
    printf "  %-44s %6.1f MP/s; libjpeg-turbo SIMD %.1f, ratio %.3f; without SIMD %.1f, ratio %.3f\n", n, o, s, o / s, p, o / p }'
done <<'CASES'
JPEG RGB quality 1 (2x2 luminance, 4:2:0)|bench_rgb.ppm|420
JPEG RGB quality 3 (1x1, 4:4:4)|bench_rgb.ppm|444
JPEG gray quality 3|bench_gray.pgm|GRAY
CASES
exit $status
