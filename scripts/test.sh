#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test:
#  1. the Release build with the plug-in, its tools and all unit and end-to-end tests (under Xvfb), then the
#     window tests again, several at once and repeated;
#  2. the JUCE-free layers again under AddressSanitizer and UndefinedBehaviorSanitizer;
#  3. the threaded engine tests under ThreadSanitizer;
#  4. the libFuzzer targets (clang), each for a short bounded run.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
jobs="$(nproc)"
"$root/scripts/install-deps.sh"

step() { echo; echo "=== $*"; }

step "Release build and tests"
build="${VELK_BUILD_DIR:-$root/build}"
"$root/scripts/build.sh"
# On a private virtual X display (Xvfb, stopped afterwards), so that the window tests that open real
# windows run too; the end-to-end window tests start a display of their own.
"$root/scripts/with-xvfb.sh" ctest --test-dir "$build" -j "$jobs" --output-on-failure --timeout 600

step "The window tests again: eight at once on one display, each three times"
# A window test that depends on timing or on the other programs' windows fails here rather than now and then.
"$root/scripts/with-xvfb.sh" ctest --test-dir "$build" -j 8 --output-on-failure --timeout 600 --repeat until-fail:3 \
    -L '^(ui_tests|gfxview_tests|controls_tests|x11_errors_tests|editor_e2e_tests)$'

step "AddressSanitizer and UndefinedBehaviorSanitizer"
asan="$root/build-asan"
cmake -S "$root" -B "$asan" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELK_WITH_JUCE=OFF -DVELK_SANITIZE=ON \
    -DVELK_BENCH=OFF >/dev/null
cmake --build "$asan" -j "$jobs"
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    ctest --test-dir "$asan" -j "$jobs" --output-on-failure --timeout 900

step "ThreadSanitizer: the effect engine, the stem bus and the scripts' shared state"
tsan="$root/build-tsan"
cmake -S "$root" -B "$tsan" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELK_TSAN=ON -DVELK_BENCH=OFF >/dev/null
tsan_targets=(host_tests stembus_tests stembus_processor_tests jsfx_fftfunctions_tests jsfx_strings_tests
              jsfx_instance_tests processor_stress_tests jsfx_gfx_tests gfxview_tests jsfx_gfx_image_tests
              lice_juce_tests)
cmake --build "$tsan" -j "$jobs" --target "${tsan_targets[@]}"
export TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1"
"$tsan/tests/host/host_tests" --gtest_brief=1
"$tsan/tests/stembus/stembus_tests" --gtest_brief=1
"$tsan/tests/stembus/stembus_processor_tests" --gtest_brief=1
"$tsan/tests/fftfunctions/jsfx_fftfunctions_tests" --gtest_brief=1
"$tsan/tests/strings/jsfx_strings_tests" --gtest_brief=1
"$tsan/tests/instance/jsfx_instance_tests" --gtest_brief=1
"$tsan/tests/processor/processor_stress_tests" --gtest_brief=1
"$tsan/tests/gfx/jsfx_gfx_tests" --gtest_brief=1
"$tsan/tests/gfxview/gfxview_tests" --gtest_brief=1
"$tsan/tests/gfximages/jsfx_gfx_image_tests" --gtest_brief=1
"$tsan/tests/lice_juce/lice_juce_tests" --gtest_brief=1
echo "ThreadSanitizer: all passed"

step "Fuzz targets"
fuzz="$root/build-fuzz"
CC=clang CXX=clang++ cmake -S "$root" -B "$fuzz" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELK_WITH_JUCE=OFF \
    -DVELK_FUZZ=ON -DVELK_BENCH=OFF >/dev/null
cmake --build "$fuzz" -j "$jobs"
ctest --test-dir "$fuzz" -j "$jobs" --output-on-failure --timeout 900 -R 'fuzz'
