#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs them.
#   fuzz.sh smoke   replay each seed corpus, then fuzz each target briefly (make test)
#   fuzz.sh long    fuzz each target for FUZZ_SECONDS (make fuzz)
set -euo pipefail
mode=${1:-smoke}
root=$(cd "$(dirname "$0")/.." && pwd)
build=${FUZZ_BUILD_DIR:-$root/build-fuzz}
jobs=${JOBS:-$(nproc 2>/dev/null || echo 2)}
if ! command -v clang++ >/dev/null 2>&1; then
  echo "fuzz: clang++ is missing (Debian package clang)" >&2
  exit 1
fi
CXX=clang++ cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g" -DKELMO_TESTS=OFF \
  -DKELMO_FUZZ=ON >/dev/null
targets=()
for src in "$root"/fuzz/*.cpp; do targets+=("fuzz_$(basename "$src" .cpp)"); done
cmake --build "$build" -j "$jobs" --target "${targets[@]}" >/dev/null
if [ "$mode" = long ]; then
  seconds=${FUZZ_SECONDS:-120}
  seed=()
else
  seconds=${FUZZ_SMOKE_SECONDS:-4}
  # The brief run of make test starts from the same seed each time, so a CI run does not
  # differ from the last one by chance; make fuzz explores afresh.
  seed=(-seed=1)
fi
status=0
for t in "${targets[@]}"; do
  name=${t#fuzz_}
  seeds="$root/fuzz/corpus/$name"
  work="$build/corpus/$name"
  mkdir -p "$work" "$build/artifacts/$name"
  [ -d "$seeds" ] && cp -n "$seeds"/* "$work"/ 2>/dev/null || true
  log="$build/$name.log"
  if [ -d "$seeds" ] && ! "$build/fuzz/$t" -runs=0 "$seeds" >"$log.replay" 2>&1; then
    echo "fuzz: $name: a seed input fails (see $log.replay)" >&2
    status=1
    continue
  fi
  if "$build/fuzz/$t" "${seed[@]}" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
       -artifact_prefix="$build/artifacts/$name/" "$work" >"$log" 2>&1; then
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
    echo "fuzz: $name: ${runs:-?} executions in ${seconds} s without a fault"
  else
    echo "fuzz: $name: FAULT (see $log and $build/artifacts/$name/)" >&2
    tail -30 "$log" >&2
    status=1
  fi
done
exit $status
