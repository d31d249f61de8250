#!/usr/bin/env bash
# Sets up, builds with AddressSanitizer and UndefinedBehaviorSanitizer, and runs every test under one Xvfb.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/build.sh asan
export NO_AT_BRIDGE=1
# The toolkit's plain input method: with the default, LeakSanitizer's check at exit now and then
# crashed in processes whose volume view had taken the keyboard.
export GTK_IM_MODULE=gtk-im-context-simple
# The software OpenGL driver draws on the calling thread: with its own drawing threads still
# running at exit, that check crashed now and then too.
export LP_NUM_THREADS=0
# Its shader cache writes from a thread of its own too, which crashed that check about one run in
# ten of a volume view test.
export MESA_SHADER_CACHE_DISABLE=true
export LSAN_OPTIONS="suppressions=$PWD/tests/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
export ASAN_OPTIONS="detect_leaks=1:allocator_may_return_null=1"
exec xvfb-run -a -s "-screen 0 1600x1200x24" ctest --test-dir build/asan -j"$(nproc)" --output-on-failure --timeout 300
