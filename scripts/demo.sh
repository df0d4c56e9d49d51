#!/usr/bin/env bash
# Installs what is missing, builds VELK.vst3 and runs the bundled example effect (examples/velk_tremolo.jsfx)
# through it in velk-host, writing the result to out/demo.wav and the plug-in state to out/demo.state.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/install-deps.sh"
# Only what the demo runs: the plug-in and the host that loads it (scripts/test.sh builds everything).
"$root/scripts/build.sh" VELK_VST3 velk-host
build="${VELK_BUILD_DIR:-$root/build}"
mkdir -p "$root/out"
bundle="$build/plugin/VELK_artefacts/Release/VST3/VELK.vst3"
"$build/tools/velk-host/velk-host" --plugin "$bundle" --effect "$root/examples/velk_tremolo.jsfx" \
    --signal sine --seconds 2 --out "$root/out/demo.wav" --save-state "$root/out/demo.state"
echo "VELK.vst3 is at $bundle"
