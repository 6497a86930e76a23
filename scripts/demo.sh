#!/usr/bin/env bash
# Builds the package and runs the installer on the sample diskette set in this terminal.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
bash scripts/build.sh build -DCMAKE_BUILD_TYPE=RelWithDebInfo
if [ ! -x build/ins/qx_ins ]; then
  echo "The library is built (build/run/libQX_RUN.so), but the installer QX_INS is not there yet:"
  echo "there is no installer to run."
  echo "What can be tried in this terminal now:"
  echo "  build/tools/qx_keys          every key as the programs receive it"
  echo "  build/tools/qx_field --help  one field of the field editor"
  echo "  build/tools/qx_screen_demo   frames, windows and a scrolled block"
  echo "  build/tools/qx_qtn show data/questionnaires/WILL.QTN"
  echo "                               a sample questionnaire as the loader stores it"
  exit 0
fi
exec build/ins/qx_ins --sample "$@"
