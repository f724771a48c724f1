#!/bin/sh
# A short libFuzzer run of every fuzz target from its seed corpus, all at
# once, so a target whose own check is wrong, or a fault found within
# seconds, fails the test run. Without clang and its fuzzer runtime it says
# so and runs nothing: the corpus replays of the test suite still run.
#   sh tests/fuzz/short_runs.sh BUILD_DIRECTORY [SECONDS]
# An input that fails is kept in BUILD_DIRECTORY/fuzz-failures/<target>/.
set -eu
cd "$(dirname "$0")/../.."
build=${1:?usage: short_runs.sh BUILD_DIRECTORY [SECONDS]}
case $build in /*) ;; *) build="$PWD/$build" ;; esac  # the targets change directory
seconds=${2:-5}
jobs=$(nproc 2>/dev/null || echo 2)

scratch=$(mktemp -d /tmp/tormali-short-fuzz.XXXXXX)
trap 'rm -rf "$scratch"' EXIT

# Whether clang links a libFuzzer program here (Debian keeps the runtime
# in a package of its own).
printf 'extern "C" int LLVMFuzzerTestOneInput(const unsigned char*, unsigned long) { return 0; }\n' \
  >"$scratch/probe.cpp"
if ! command -v clang++ >/dev/null 2>&1 ||
   ! clang++ -fsanitize=fuzzer "$scratch/probe.cpp" -o "$scratch/probe" >/dev/null 2>&1; then
  echo "Fuzz runs skipped: no clang++ with the libFuzzer runtime"
  exit 0
fi

CC=clang CXX=clang++ cmake -S . -B "$build" -DBUILD_TESTING=ON -DTORMALI_WERROR=ON \
  -DTORMALI_FUZZ=ON >/dev/null
cmake --build "$build" -j "$jobs" --target fuzz_programs >"$scratch/build.log" 2>&1 ||
  { cat "$scratch/build.log"; exit 1; }

# One run per seed corpus: tests/fuzz/corpus/<target>/ seeds <target>_fuzz.
# New inputs go to the scratch directory, never to the corpus.
rm -rf "$build/fuzz-failures"
pids=""
for corpus in "$PWD"/tests/fuzz/corpus/*/; do
  name=$(basename "$corpus")
  program="$build/tests/fuzz/${name}_fuzz"
  [ -x "$program" ] || { echo "fuzz $name: no program $program" >&2; exit 1; }
  mkdir -p "$scratch/$name/found" "$scratch/$name/failure"
  "$program" -max_len=4096 -max_total_time="$seconds" -timeout=10 \
    -artifact_prefix="$scratch/$name/failure/" "$scratch/$name/found" "$corpus" \
    >"$scratch/$name/log" 2>&1 &
  pids="$pids $!:$name"
done

failed=0
for entry in $pids; do
  pid=${entry%%:*}
  name=${entry#*:}
  if wait "$pid"; then
    runs=$(sed -n 's/^Done \([0-9]*\) runs.*/\1/p' "$scratch/$name/log")
    echo "fuzz $name: ${runs:-?} runs in ${seconds} s, no failure"
  else
    failed=1
    mkdir -p "$build/fuzz-failures/$name"
    cp "$scratch/$name/failure/"* "$build/fuzz-failures/$name/" 2>/dev/null || true
    echo "fuzz $name: FAILED; its input is in $build/fuzz-failures/$name/" >&2
    tail -n 40 "$scratch/$name/log" >&2
  fi
done
exit "$failed"
