#!/usr/bin/env bash
# Usage: scripts/build.sh <release|asan> [extra cmake args] [--target NAME...]. Installs packages,
# configures, builds everything or only the named targets.
set -euo pipefail
cd "$(dirname "$0")/.."
kind=${1:-release}; shift || true
cmake_args=(); targets=()
while [ $# -gt 0 ]; do
  if [ "$1" = --target ]; then shift; targets=("$@"); break; fi
  cmake_args+=("$1"); shift
done
set -- "${cmake_args[@]+"${cmake_args[@]}"}"
bash scripts/packages.sh
gen=()
command -v ninja >/dev/null && gen=(-G Ninja)
case "$kind" in
  release) cmake -S . -B build/release "${gen[@]}" -DCMAKE_BUILD_TYPE=Release "$@" ;;
  asan) cmake -S . -B build/asan "${gen[@]}" -DCMAKE_BUILD_TYPE=Debug -DPLD_SANITIZE=ON -DPLD_BENCH=OFF "$@" ;;
  *) echo "build: unknown kind '$kind' (release or asan)" >&2; exit 2 ;;
esac
cmake --build "build/$kind" -j"$(nproc)" ${targets[@]+--target "${targets[@]}"}
