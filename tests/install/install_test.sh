#!/bin/sh
# cmake --install into a scratch DESTDIR: the programs, the man pages and the
# desktop entry are where GNUInstallDirs puts them, the pages format without
# a warning, the desktop entry validates, and the installed facetor-batch
# converts a drawing.
#   install_test.sh CMAKE BUILD-DIR DATA-DIR WITH-WINDOW(ON|OFF)
cmake=$1 build=$2 data=$3 window=$4
root=$(mktemp -d "${TMPDIR:-/tmp}/facetor-install.XXXXXX") || exit 1
trap 'rm -rf "$root"' EXIT
fail() { echo "FAIL: $*"; exit 1; }

DESTDIR="$root" "$cmake" --install "$build" --prefix /usr >"$root/log" 2>&1 || fail "cmake --install: $(cat "$root/log")"
files="usr/bin/facetor-batch usr/share/man/man1/facetor-batch.1"
[ "$window" = ON ] && files="$files usr/bin/facetor usr/share/man/man1/facetor.1 usr/share/applications/facetor.desktop"
for f in $files; do
  [ -f "$root/$f" ] || fail "$f not installed"
done
for f in usr/bin/facetor-batch usr/bin/facetor; do
  [ -f "$root/$f" ] || continue
  [ -x "$root/$f" ] || fail "$f is not executable"
done
for page in "$root"/usr/share/man/man1/*.1; do
  warnings=$(groff -man -ww -z "$page" 2>&1) || fail "groff failed on $page"
  [ -z "$warnings" ] || fail "$page: $warnings"
done
if [ "$window" = ON ]; then
  problems=$(desktop-file-validate "$root/usr/share/applications/facetor.desktop" 2>&1) ||
    fail "desktop entry: $problems"
fi
"$root/usr/bin/facetor-batch" --version | grep -q '^facetor-batch ' || fail "the installed program does not run"
"$root/usr/bin/facetor-batch" --any-layout "$data/flags_reverse_corners.dxf" "$root/out.obj" ||
  fail "the installed program does not convert"
# The fixture's two faces: a triangle and a four-cornered face, written as two triangles.
grep -q '^# 3 elements ' "$root/out.obj" || fail "the installed program's OBJ file: $(cat "$root/out.obj")"
echo ok
