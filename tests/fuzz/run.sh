#!/usr/bin/env bash
# Builds the fuzz targets with libFuzzer, AddressSanitizer and
# UndefinedBehaviorSanitizer, and runs each for SECONDS (default 60) from its
# seed corpus. Fails on any crash, leak, hang or sanitizer report.
set -euo pipefail
cd "$(dirname "$0")/../.."
seconds=${1:-60}
out=build-fuzz
mkdir -p "$out"
flags=(-std=c++20 -O1 -g -I. -Irunner/public -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=all)

declare -A sources=(
  [json]="handoff/json.cpp handoff/install_path.cpp"
  [cli]="runner/cli.cpp runner/help.cpp runner/options.cpp runner/settings.cpp runner/text.cpp platform/environment_posix.cpp platform/thread_linux.cpp
         runner/isolation.cpp runner/name_forms.cpp runner/pattern_filter.cpp runner/filter_expression.cpp"
  [paths]="handoff/path_compare.cpp"
  [utf8]="runner/text.cpp"
  [writers]="runner/text.cpp handoff/json.cpp"
)
for target in json cli paths utf8 writers; do
  # shellcheck disable=SC2086
  clang++ "${flags[@]}" "tests/fuzz/fuzz_$target.cpp" ${sources[$target]} -o "$out/fuzz_$target"
done
for target in json cli paths utf8 writers; do
  work=$(mktemp -d)
  echo "== fuzz_$target for ${seconds}s"
  # New inputs go to the scratch corpus; the seeds in the repository stay as they are.
  status=0
  "$out/fuzz_$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
    -artifact_prefix="$out/$target-" "$work" "tests/fuzz/corpus/$target" > "$out/$target.log" 2>&1 || status=$?
  tail -n 6 "$out/$target.log"
  rm -rf "$work"
  if [ "$status" -ne 0 ]; then
    echo "fuzz_$target failed; reproducer in $out/$target-*"
    exit 1
  fi
done
