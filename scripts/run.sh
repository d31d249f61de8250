#!/usr/bin/env bash
# Sets up, builds the viewer and the sample generator, generates the sample time series and opens it in the viewer.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/build.sh release --target brontel make_sample
sample=build/release/sample
if [ ! -f "$sample/blobs_t00.tif" ]; then
  build/release/tools/make_sample "$sample"
fi
exec build/release/app/brontel -seq "$sample"/blobs_t*.tif
