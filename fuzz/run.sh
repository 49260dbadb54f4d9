#!/bin/sh
# fuzz/run.sh FUZZER [ARGUMENTS...]: runs a libFuzzer target with the limits and sanitizer options of the seed runs
# of ./kv test, which run through this script too. An input that takes more than 1 GB, a single allocation of more
# than 512 MB or more than 10 seconds is a finding: libFuzzer's defaults (2 GB, 20 minutes) would hide a small file
# that asks for huge work. Leaks are findings, except those inside the system libraries named in lsan.supp.
set -eu
[ $# -ge 1 ] || { echo "usage: fuzz/run.sh FUZZER [ARGUMENTS...]" >&2; exit 2; }
here=$(cd "$(dirname "$0")" && pwd)
fuzzer=$1
shift
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=0:strict_string_checks=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
export LSAN_OPTIONS="suppressions=$here/lsan.supp:print_suppressions=0"
export QT_QPA_PLATFORM=offscreen
exec "$fuzzer" -rss_limit_mb=1024 -malloc_limit_mb=512 -timeout=10 "$@"
