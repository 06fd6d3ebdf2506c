#!/bin/sh
# cmake --install into a scratch DESTDIR: the programs, the man pages and the
# desktop entry are where GNUInstallDirs puts them, the pages format without
# a warning and render (facetor-batch(1) naming every option), the desktop
# entry validates, and the installed facetor-batch converts a drawing with
# both readers.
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
# The page renders as text and names every option and form.
text=$(groff -man -Tascii -P-cbou "$root/usr/share/man/man1/facetor-batch.1" 2>&1) || fail "facetor-batch(1) does not render"
for word in --quiet --jobs --quads --y-up --mtl --any-layout --target-directory --fixed-layout --continue \
  --screen --help --version "EXIT STATUS" SIGNALS EXAMPLES; do
  printf '%s\n' "$text" | grep -q -e "$word" || fail "facetor-batch(1) does not name $word"
done
"$root/usr/bin/facetor-batch" --version | grep -q '^facetor-batch ' || fail "the installed program does not run"
# The default reader, and the window's routine by name.
"$root/usr/bin/facetor-batch" "$data/flags_reverse_corners.dxf" "$root/out.obj" ||
  fail "the installed program does not convert"
grep -q '^# [1-9][0-9]* elements ' "$root/out.obj" || fail "the installed program's OBJ file: $(cat "$root/out.obj")"
"$root/usr/bin/facetor-batch" --fixed-layout -q "$data/fixed_layout.dxf" "$root/fixed.obj" ||
  fail "the installed program does not convert with --fixed-layout"
grep -q '^# [1-9][0-9]* elements ' "$root/fixed.obj" || fail "the installed program's fixed-layout OBJ file"
echo ok
