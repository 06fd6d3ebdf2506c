#!/bin/sh
# Writes the seed inputs of the fuzz targets, each into WORK/TARGET/seeds
# (written again every time; what a run finds goes to WORK/TARGET/corpus):
#   routine_fuzz         a fault plan, then a DXF of the fixture writer
#   number_text_fuzz     number texts
#   default_reader_fuzz  a fault plan, then a DXF: the hand-written
#                        drawings of tests/data/any_layout, the fixture
#                        writer's faces and the drawings of a DXF library
#   drawing_fuzz         the drawings of a DXF library (drawing_seeds.py)
# Usage: write_seeds.sh DXFGEN PYTHON SOURCE_DIR WORK
set -eu
dxfgen=$1
python=$2
source_dir=$3
work=$4

seeds() {
  rm -rf "$work/$1/seeds"
  mkdir -p "$work/$1/seeds" "$work/$1/corpus"
  echo "$work/$1/seeds"
}

# seed FOLDER NAME PLAN FILE: the plan's bytes (printf escapes), then the file.
seed() {
  { printf "$3"; cat "$4"; } >"$1/$2"
}

scratch=$(mktemp -d "${TMPDIR:-/tmp}/facetor-seeds.XXXXXX")
trap 'rm -rf "$scratch"' EXIT

# The routine: three faces, and a longer file of plain numbers (which the
# parallel mode's workers convert) with every third face on a layer called
# 3DFACE, a line the split may take for the start of a face.
face="1.5 -2 0.25 3 0 0 1E3 4 5"
plain_face="1.5 -2 0.25 3 0 0 999.5 4 5"
"$dxfgen" --repeat 3 --face "$face" "$scratch/three-faces.dxf"
"$dxfgen" --repeat 8 --face "$plain_face" --face "$plain_face" --layer 3DFACE --face "$plain_face" "$scratch/long.dxf"
out=$(seeds routine_fuzz)
i=0
for plan in @@@@ A@@@ BAA@ CBBA DA@@ EC@@ FB@A GDAA GP@@ C@A@ H@@@ HA@A I@@@; do
  seed "$out" "seed$i" "$plan" "$scratch/three-faces.dxf"
  i=$((i + 1))
done
for plan in @@@B A@@z BAAz CBB7 DA@2 EC@R FB@S GDA~ BP@/; do
  seed "$out" "seed$i" "$plan" "$scratch/long.dxf"
  i=$((i + 1))
done

out=$(seeds number_text_fuzz)
i=0
for text in "12.5" "-0.25" "1234.567" "&H1F" "&O17" "1.5E3" "1 E 3" "- 5" "0.000025D-7" "1e400"; do
  printf '%s' "$text" >"$out/seed$i"
  i=$((i + 1))
done

# The drawings of a DXF library.
"$python" "$source_dir/tests/fuzz/drawing_seeds.py" "$scratch/drawings"
out=$(seeds drawing_fuzz)
cp "$scratch"/drawings/*.dxf "$out/"

# The default reader's plans (tests/fuzz/default_reader_fuzz.cpp): no fault;
# the 2nd read fails; a stop at the 3rd read; the 1st OBJ write fails; the
# 1st torn; the 5th allocation fails; quads, Y up and a library; the
# library's write fails.
"$dxfgen" --lf --header-groups --mix real 6 "$scratch/generated.dxf"
out=$(seeds default_reader_fuzz)
for dxf in "$source_dir"/tests/data/any_layout/*.dxf "$scratch"/drawings/*.dxf "$scratch/three-faces.dxf" \
           "$scratch/generated.dxf"; do
  name=$(basename "$dxf" .dxf)
  i=0
  for plan in '\000\000\000\000' '\001\001\002\000' '\002\002\003\000' '\003\000\000\001' '\004\000\001\003' \
              '\005\004\000\000' '\070\000\004\000' '\143\000\000\002'; do
    seed "$out" "$name-$i" "$plan" "$dxf"
    i=$((i + 1))
  done
done
