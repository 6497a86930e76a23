#!/usr/bin/env bash
# Runs qx_interview in this terminal on the hard disk that scripts/demo.sh installed
# (build/demo/harddisk): in the program directory, with the directories of its QX_SET.FIL.
# The first time, it puts the sample questionnaires and the sample answer file that the
# distribution set carries into the installed questionnaire and answer
# directories, and the help file into the program directory, where the package's unpack step
# would put them.
set -euo pipefail
cd "$(dirname "$0")/.."

case "${1:-}" in
  --help | -h)
    echo "usage: bash scripts/interview.sh [qx_interview options]"
    echo "Answers the sample questionnaires on build/demo/harddisk, installed by scripts/demo.sh."
    exit 0 ;;
esac

hd=$PWD/build/demo/harddisk
set_file=$( (cd "$hd" 2>/dev/null && find . -name QX_SET.FIL | sort | head -n 1) || true)
if [ -z "$set_file" ]; then
  echo "interview.sh: no installation in build/demo/harddisk yet; run bash scripts/demo.sh first" >&2
  exit 2
fi
# The demo installs the 5.25-inch set: the samples are on its second diskette.
sample=build/samples/set525/disk2
[ -x build/tools/qx_interview ] && [ -f "$sample/WILL.ANS" ] ||
  bash scripts/build.sh build -DCMAKE_BUILD_TYPE=RelWithDebInfo

# Setting n of QX_SET.FIL is line n + 1, ended by CR CR LF; a DOS directory on C: as a host path.
setting() { sed -n "$(($1 + 1))p" "$hd/$set_file" | tr -d '\r'; }
host() { local d=${1#[Cc]:}; d=${d//\\//}; echo "$hd/${d#/}"; }
qtn_dir=$(setting 1)
ans_dir=$(setting 2)
program_dir=$(setting 12)

if ! ls "$(host "$qtn_dir")"/*.QTN >/dev/null 2>&1; then
  echo "Putting the sample questionnaires into $qtn_dir"
  cp "$sample"/*.QTN "$(host "$qtn_dir")/"
fi
if [ ! -e "$(host "$ans_dir")/WILL.ANS" ]; then
  echo "Putting the sample answer file WILL.ANS (answer set SAMPLE) into $ans_dir"
  cp "$sample/WILL.ANS" "$(host "$ans_dir")/"
fi
[ -e "$(host "$program_dir")/QX_HLP.HLP" ] ||
  cp build/samples/set525/disk1/QX_HLP.HLP "$(host "$program_dir")/QX_HLP.HLP"

echo "Drive C: is build/demo/harddisk; the program runs in $program_dir."
echo "Q: a questionnaire, then an answer set or a new one; F10 saves, Esc leaves."
if [ -t 0 ]; then
  read -r -p "Press Enter to start... " _
fi
QX_DRIVE_C="$hd" exec build/tools/qx_interview --dir "$program_dir" "$@"
