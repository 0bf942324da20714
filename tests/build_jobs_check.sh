#!/usr/bin/env bash
# scripts/build-jobs: jobs bounded by the cores and by the memory available, the override taken as
# it is, a bad override refused.
set -u
script="$1"
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
cores=$(nproc)
failed=0
check() {  # name, expected, command...
  local name=$1 expected=$2; shift 2
  local got
  got=$("$@" 2>/dev/null)
  if [ "$got" != "$expected" ]; then echo "FAIL $name: expected '$expected', got '$got'"; failed=1; fi
}
meminfo() { printf 'MemTotal:       24000000 kB\nMemFree:          100000 kB\nMemAvailable:   %s kB\n' "$1" >"$dir/meminfo"; }

meminfo 5242880   # 5 GB: two sanitiser compiles of 2 GB, five of 1 GB
expected=$(( cores < 2 ? cores : 2 ))
check "5 GB at 2 GB a job" "$expected" env -u VRIX_BUILD_JOBS VRIX_MEMINFO="$dir/meminfo" "$script" 2048
expected=$(( cores < 5 ? cores : 5 ))
check "5 GB at 1 GB a job" "$expected" env -u VRIX_BUILD_JOBS VRIX_MEMINFO="$dir/meminfo" "$script" 1024
meminfo 1000000   # under 2 GB: still one job
check "little memory" 1 env -u VRIX_BUILD_JOBS VRIX_MEMINFO="$dir/meminfo" "$script" 2048
meminfo 1000000000  # plenty: the cores
check "plenty of memory" "$cores" env -u VRIX_BUILD_JOBS VRIX_MEMINFO="$dir/meminfo" "$script" 2048
check "the override" 3 env VRIX_BUILD_JOBS=3 VRIX_MEMINFO="$dir/meminfo" "$script"
if env VRIX_BUILD_JOBS=many "$script" >/dev/null 2>&1; then echo "FAIL a bad override is accepted"; failed=1; fi
exit $failed
