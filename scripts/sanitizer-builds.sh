# Sourced by the scripts that use the sanitizer builds: how each is
# configured and how its findings are made to fail. Both use clang.
#
# build-asan: AddressSanitizer + UndefinedBehaviorSanitizer, every finding
# fatal, with libFuzzer's coverage in every source, so that the same build
# holds the tests and the fuzz targets.
# build-tsan: ThreadSanitizer, only the test areas whose tests use threads
# (folders under tests/, see tests/README.md).

SANITIZER_EXIT=86  # a sanitizer finding; apart from the exit statuses 0, 1, 2
ASAN_FLAGS="-fsanitize=address,undefined,fuzzer-no-link -fno-sanitize-recover=all -fno-omit-frame-pointer"
TSAN_FLAGS="-fsanitize=thread -fno-omit-frame-pointer"
# Optimisation and debug information of both: quicker to build than -O2 -g,
# with file and line in every report; assertions stay on, so that the
# sanitizer runs check the invariants the code asserts.
SANITIZER_OPT="-O1 -gline-tables-only"
TSAN_TEST_AREAS="estimation;design/levelize;design/naming;host/core;host/data;host/ext;support;procedure/differences;programs/examples"

export ASAN_OPTIONS="detect_leaks=1:halt_on_error=1:exitcode=$SANITIZER_EXIT:detect_stack_use_after_return=0"
export LSAN_OPTIONS="exitcode=$SANITIZER_EXIT"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1:exitcode=$SANITIZER_EXIT"
export TSAN_OPTIONS="halt_on_error=1:exitcode=$SANITIZER_EXIT:second_deadlock_stack=1"

# configure_sanitizer_build DIR FLAGS [extra cmake arguments]
configure_sanitizer_build() {
  local dir=$1 flags=$2
  shift 2
  cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
    -DCMAKE_C_FLAGS="$flags" -DCMAKE_CXX_FLAGS="$flags" \
    -DCMAKE_C_FLAGS_RELWITHDEBINFO="$SANITIZER_OPT" -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="$SANITIZER_OPT" \
    -DCMAKE_EXE_LINKER_FLAGS="$flags" -DCMAKE_SHARED_LINKER_FLAGS="$flags" \
    -DCENSURV_BENCH=OFF -DCENSURV_WERROR=ON "$@" >/dev/null
}
configure_asan_build() { configure_sanitizer_build build-asan "$ASAN_FLAGS"; }
configure_tsan_build() { configure_sanitizer_build build-tsan "$TSAN_FLAGS" -DCENSURV_TEST_AREAS="$TSAN_TEST_AREAS"; }
