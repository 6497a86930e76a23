#!/usr/bin/env bash
# Builds the package and runs the installer in this terminal on the sample 5.25-inch diskette
# set, with a folder of build/ as the hard disk C:, then shows what it installed there.
# A second run installs over the first; --fresh starts again from an empty hard disk.
set -euo pipefail
cd "$(dirname "$0")/.."

fresh=0
for a in "$@"; do
  case "$a" in
    --fresh) fresh=1 ;;
    --help | -h)
      echo "usage: bash scripts/demo.sh [--fresh]"
      echo "Builds everything, then runs the installer on the sample diskettes (build/samples/set525)"
      echo "with build/demo/harddisk as drive C:. Runs after the first install over what is there;"
      echo "--fresh empties the hard disk folder first."
      exit 0 ;;
    *) echo "demo.sh: unknown argument '$a' (see --help)" >&2; exit 2 ;;
  esac
done

bash scripts/deps.sh
bash scripts/build.sh build -DCMAKE_BUILD_TYPE=RelWithDebInfo

set525=$PWD/build/samples/set525
hd=$PWD/build/demo/harddisk
[ "$fresh" -eq 1 ] && rm -rf "$hd"
again=0
[ -d "$hd" ] && again=1
mkdir -p "$hd/WP51"
# A word processor already on the hard disk, as the introduction asks (entry 3 of the list).
[ -f "$hd/WP51/WPF51.EXE" ] ||
  printf 'WPF51.EXE - sample program file of a word processor\r\n' >"$hd/WP51/WPF51.EXE"

echo
if [ "$again" -eq 1 ]; then
  echo "Drive C: is build/demo/harddisk, installed before: this run installs over it."
else
  echo "Drive C: is build/demo/harddisk (fresh); word processor no. 3 is in C:\\WP51."
fi
echo "Swap the diskette when asked for disk 2: Ctrl+] then A, then any key."
echo "To leave: Ctrl+Esc (Ctrl+] then Esc) abandons the installation; Ctrl+] X quits."
if [ -t 0 ]; then
  read -r -p "Press Enter to start the installer... " _
fi

# The installer is started from diskette 1, as a person would start it.
status=0
QX_DRIVE_A="$set525/disk1;$set525/disk2" QX_DRIVE_C="$hd" QX_DEFAULT_DRIVE=A \
  "$set525/disk1/QX_INS.EXE" || status=$?

echo
echo "The installer ended with status $status. Drive C: (build/demo/harddisk) holds:"
(cd "$hd" && find . -mindepth 1 | sort | while read -r p; do
  dos="C:$(echo "${p#.}" | tr / '\\')"
  if [ -d "$p" ]; then
    printf '  %s\\\n' "$dos"
  else
    printf '  %-40s %9d bytes\n' "$dos" "$(stat -c %s "$p")"
  fi
done)
for name in QX_SET.FIL CHANGE.BAT; do
  found=$(cd "$hd" && find . -name "$name" | sort | head -n 1)
  echo
  if [ -z "$found" ]; then
    echo "$name was not written (the installation did not get that far)."
    continue
  fi
  echo "C:$(echo "${found#.}" | tr / '\\') (build/demo/harddisk/${found#./}), with cat -v:"
  cat -v "$hd/$found" | sed 's/^/  /'
done
echo
echo "cat -v shows the carriage returns as ^M; ^F^H^G is the signature of QX_SET.FIL."
