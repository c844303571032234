#!/usr/bin/env bash
# The solver in WebAssembly against the native build on the same machine:
# solver_frames of a native build tree (its best kernels) and of a
# WebAssembly build tree (its best, WebAssembly SIMD in a build with it)
# under node, run alternately PAIRS times so that both see the same load;
# prints every pair's times and the mean and best of the per-pair ratios.
#
#   bench/wasm_vs_native.sh [NATIVE_BUILD] [WEB_BUILD] [PAIRS] [ROUNDS] [FRAMES]
#
# defaults: build, build-web, 8 pairs, 5 rounds of 20 frames a run. Both
# trees need the tests and FLUIDS_BUILD_BENCH=ON (scripts/build_web.sh
# configures its tree without the benchmarks), then
#   cmake --build DIR --target solver_frames
set -euo pipefail
cd "$(dirname "$0")/.."
native=${1:-build}/bench/solver_frames
web=${2:-build-web}/bench/solver_frames.js
pairs=${3:-8}
rounds=${4:-5}
frames=${5:-20}
for f in "$native" "$web"; do
  [ -e "$f" ] || { echo "wasm_vs_native.sh: $f not built" >&2; exit 2; }
done
node=$(command -v node || command -v nodejs)
echo "machine: $(lscpu | sed -n 's/^Model name: *//p' | head -1), $(nproc) cores; node $($node --version)"
out=$(mktemp)
trap 'rm -f "$out"' EXIT
for ((p = 1; p <= pairs; ++p)); do
  # Alternate which one goes first.
  if ((p % 2)); then order="n w"; else order="w n"; fi
  for which in $order; do
    if [ "$which" = n ]; then
      "$native" best "$rounds" "$frames" | sed "s/^/$p native /"
    else
      "$node" --no-experimental-fetch "$web" best "$rounds" "$frames" | sed "s/^/$p wasm /"
    fi
  done
done | tee "$out"
# Lines: pair side scene level mean M best B ms. The ratio of a pair is
# wasm mean / native mean.
awk '{ t[$1 " " $3 " " $2] = $6; level[$3 " " $2] = $4; scenes[$3] = 1; pairs[$1] = 1 }
  END {
    split("frame painted dense", order, " ")
    for (k = 1; k <= 3; ++k) {
      s = order[k]
      if (!(s in scenes)) continue
      n = 0; sum = 0; best = 0; wsum = 0; nsum = 0
      for (p in pairs) {
        w = t[p " " s " wasm"]; v = t[p " " s " native"]
        if (w == "" || v == "") continue
        r = w / v; sum += r; wsum += w; nsum += v; ++n
        if (best == 0 || r < best) best = r
      }
      printf "%s: %s %.3f ms, %s %.3f ms (means of %d runs); ratio mean %.2fx, best %.2fx\n",
             s, level[s " wasm"], wsum / n, level[s " native"], nsum / n, n, sum / n, best
    }
  }' "$out"
