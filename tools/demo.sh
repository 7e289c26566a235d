#!/usr/bin/env bash
# Fresh machine to demonstration: installs the packages, builds Ruvo.vst3,
# installs it into ~/.vst3 and runs a BEFORE -> chain -> AFTER pair headless.
# Extra arguments go to the host (see: RuvoHost --help).
set -euo pipefail
cd "$(dirname "$0")/.."

bash tools/setup.sh
bash tools/build.sh

bundle="build/Ruvo_artefacts/Release/VST3/Ruvo.vst3"
mkdir -p "$HOME/.vst3"
rm -rf "$HOME/.vst3/Ruvo.vst3"
cp -R "$bundle" "$HOME/.vst3/"
echo "Installed $HOME/.vst3/Ruvo.vst3"

./build/tools/RuvoHost_artefacts/Release/RuvoHost --bundle "$HOME/.vst3/Ruvo.vst3" "$@"
