#!/usr/bin/env bash
# Installs a build tree into a scratch prefix, moves the prefix (the package
# files must not depend on where it was installed), checks what is there and
# builds consumer projects against it: a C++ project through find_package and
# the shared libraries (with a program that links the companion alone, which
# must find the core by itself), a C project through find_package and the
# static libraries, and C programs through pkg-config, shared and static.
# The shared consumers run without LD_LIBRARY_PATH, as installed programs do.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/../.." && pwd)"

while (($#)); do
  case "$1" in
    --build) build="$2" ;;
    --config) config="$2" ;;
    --work) work="$2" ;;
    --pkgconfig-dir) pcdir="$2" ;;
    --cmake) cmake="$2" ;;
    --generator) generator="$2" ;;
    --cc) cc="$2" ;;
    --cxx) cxx="$2" ;;
    --pkg-config) pkg_config="$2" ;;
    --nm) nm="$2" ;;
    *) echo "unknown option $1" >&2; exit 2 ;;
  esac
  shift 2
done

fail() { echo "FAIL: $*" >&2; exit 1; }
step() { echo "-- $*"; }

rm -rf "$work"
mkdir -p "$work"
step "install into a scratch prefix, then move it"
"$cmake" --install "$build" --config "$config" --prefix "$work/staged" >"$work/install.log"
mv "$work/staged" "$work/prefix"
prefix="$work/prefix"

libdir="$(dirname "$prefix/$pcdir")"
for f in include/morvik.h include/morvik_track.h; do [[ -f "$prefix/$f" ]] || fail "missing $f"; done
for f in libmorvik.a libmorvik.so libmorvik.so.1 libmorvik_track.a libmorvik_track.so libmorvik_track.so.1 \
         cmake/morvik/morvikConfig.cmake \
         cmake/morvik/morvikConfigVersion.cmake cmake/morvik/morvikTargets.cmake; do
  [[ -e "$libdir/$f" ]] || fail "missing ${libdir#$prefix/}/$f"
done
for f in morvik.pc morvik_track.pc; do [[ -f "$prefix/$pcdir/$f" ]] || fail "missing $pcdir/$f"; done
grep -rq -- "$work/staged" "$libdir/cmake/morvik" "$prefix/$pcdir/morvik.pc" "$prefix/$pcdir/morvik_track.pc" &&
  fail "package files name the directory they were installed into"

# The tool, when the build has it: the program (finding the moved prefix's
# libraries), its man page when help2man was there to make it, and its bash completion.
if [[ -x "$build/tools/morvik/morvik" ]]; then
  step "the morvik tool"
  [[ -x "$prefix/bin/morvik" ]] || fail "missing bin/morvik"
  [[ -f "$prefix/share/bash-completion/completions/morvik" ]] || fail "missing the bash completion"
  if [[ -f "$build/tools/morvik/morvik.1" ]]; then
    [[ -f "$prefix/share/man/man1/morvik.1" ]] || fail "missing share/man/man1/morvik.1"
    grep -q "morvik pitch" "$prefix/share/man/man1/morvik.1" || fail "the man page lacks the pitch command"
  fi
  version="$(env -u LD_LIBRARY_PATH "$prefix/bin/morvik" --version)" || fail "the installed morvik does not run"
  [[ "$version" == *"${MORVIK_VERSION:?the project version}"* ]] || fail "morvik --version says '$version'"
fi

# The Vamp plugin, when the build has it: the library with its category
# and RDF files in lib/vamp, needing neither the shared libraries nor the
# SDK, and found there by a host.
vamp_component=OFF
if [[ -f "$build/vamp/plugins/morvik-vamp.so" ]]; then
  step "the Vamp plugin"
  vamp_component=ON
  for f in morvik-vamp.so morvik-vamp.cat morvik-vamp.n3; do
    [[ -f "$prefix/lib/vamp/$f" ]] || fail "missing lib/vamp/$f"
  done
  LC_ALL=C readelf -d "$prefix/lib/vamp/morvik-vamp.so" | grep -E 'NEEDED.*\[lib(morvik|vamp)' &&
    fail "morvik-vamp.so needs a shared library of morvik or of the SDK"
  if command -v vamp-simple-host >/dev/null; then
    VAMP_PATH="$prefix/lib/vamp" vamp-simple-host --list-ids | grep -qx 'vamp:morvik-vamp:morvik' ||
      fail "vamp-simple-host does not find the installed plugin"
  fi
fi

soname="$(LC_ALL=C readelf -d "$libdir/libmorvik.so" | sed -n 's/.*(SONAME).*\[\(.*\)\]/\1/p')"
[[ "$soname" == "libmorvik.so.1" ]] || fail "SONAME is '$soname', expected libmorvik.so.1"
"$cmake" -DLIBRARY="$libdir/libmorvik.so" -DNM="$nm" -DMAP="$root/exports/morvik.map" \
  -DDEF="$root/exports/morvik.def" -P "$root/tests/host/check_exports.cmake"
soname="$(LC_ALL=C readelf -d "$libdir/libmorvik_track.so" | sed -n 's/.*(SONAME).*\[\(.*\)\]/\1/p')"
[[ "$soname" == "libmorvik_track.so.1" ]] || fail "SONAME is '$soname', expected libmorvik_track.so.1"
"$cmake" -DLIBRARY="$libdir/libmorvik_track.so" -DNM="$nm" -DMAP="$root/track/exports/morvik_track.map" \
  -DDEF="$root/track/exports/morvik_track.def" -P "$root/tests/host/check_exports.cmake"
# A consumer finds the companion through its own RUNPATH, which does not
# apply to the companion's own needs: the companion finds the core beside
# itself (the moved prefix shows that the path is relative).
track_dynamic="$(LC_ALL=C readelf -d "$libdir/libmorvik_track.so.1")"
grep -q 'NEEDED.*\[libmorvik.so.1\]' <<<"$track_dynamic" || fail "libmorvik_track.so.1 does not load libmorvik.so.1"
grep -q 'R.*PATH.*\[\$ORIGIN\]' <<<"$track_dynamic" ||
  fail "libmorvik_track.so.1 does not look for libmorvik.so.1 beside itself"

for project in cmake_cxx_consumer cmake_c_static_consumer; do
  step "find_package consumer: $project"
  "$cmake" -S "$here/$project" -B "$work/$project" -G "$generator" -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_PREFIX_PATH="$prefix" -DCMAKE_C_COMPILER="$cc" -DCMAKE_CXX_COMPILER="$cxx" \
    -DMORVIK_EXPECT_VAMP="$vamp_component" \
    >"$work/$project.log" 2>&1 || { cat "$work/$project.log"; fail "configuring $project"; }
  "$cmake" --build "$work/$project" >>"$work/$project.log" 2>&1 || { cat "$work/$project.log"; fail "building $project"; }
done
env -u LD_LIBRARY_PATH "$work/cmake_cxx_consumer/cxx_consumer"
env -u LD_LIBRARY_PATH "$work/cmake_cxx_consumer/track_consumer" || fail "track_consumer does not run installed"
LC_ALL=C readelf -d "$work/cmake_cxx_consumer/track_consumer" | grep -q 'NEEDED.*\[libmorvik.so.1\]' &&
  fail "track_consumer links the core itself, so it would not show whether the companion finds it"
LC_ALL=C readelf -d "$work/cmake_cxx_consumer/cxx_consumer" | grep -q 'NEEDED.*\[libmorvik.so.1\]' ||
  fail "cxx_consumer does not load libmorvik.so.1"
"$work/cmake_c_static_consumer/c_static_consumer"
LC_ALL=C readelf -d "$work/cmake_c_static_consumer/c_static_consumer" | grep -q 'libmorvik' &&
  fail "c_static_consumer needs the shared library"
"$work/cmake_c_static_consumer/track_static_consumer"
LC_ALL=C readelf -d "$work/cmake_c_static_consumer/track_static_consumer" | grep -q 'libmorvik' &&
  fail "track_static_consumer needs a shared library"

step "pkg-config consumers"
export PKG_CONFIG_PATH="$prefix/$pcdir"
[[ "$("$pkg_config" --modversion morvik)" == 1.* ]] || fail "pkg-config does not see morvik"
read -r -a cflags <<<"$("$pkg_config" --cflags morvik)"
read -r -a libs <<<"$("$pkg_config" --libs morvik)"
pc_libdir="$("$pkg_config" --variable=libdir morvik)"
"$cc" -std=c99 "${cflags[@]}" "$here/consumer_check.c" "${libs[@]}" -Wl,-rpath,"$pc_libdir" -o "$work/pc_shared"
env -u LD_LIBRARY_PATH "$work/pc_shared"
LC_ALL=C readelf -d "$work/pc_shared" | grep -q 'NEEDED.*\[libmorvik.so.1\]' || fail "pc_shared does not load libmorvik.so.1"

# Static: the linker is told to take the archive for -lmorvik, and
# Libs.private must supply everything the archive needs from a C link.
read -r -a cflags <<<"$("$pkg_config" --static --cflags morvik)"
static_libs=()
for word in $("$pkg_config" --static --libs morvik); do
  if [[ "$word" == "-lmorvik" ]]; then static_libs+=(-Wl,-Bstatic -lmorvik -Wl,-Bdynamic); else static_libs+=("$word"); fi
done
"$cc" -std=c99 "${cflags[@]}" "$here/consumer_check.c" "${static_libs[@]}" -o "$work/pc_static"
"$work/pc_static"
LC_ALL=C readelf -d "$work/pc_static" | grep -q 'libmorvik' && fail "pc_static needs the shared library"
# The recipes of docs/installing.md, run as written there (cc and app.c
# standing for the compiler and a consumer): a line shown in the page that
# no longer links fails here.
step "the pkg-config recipes of docs/installing.md"
recipes="$(sed -n '/^    cc app.c/,/# \(shared\|static\)$/p' "$root/docs/installing.md" | sed -e ':a' -e '/\\$/N; s/\\\n *//; ta')"
pkg-config() { "$pkg_config" "$@"; }  # the recipes' pkg-config is the one the build found
for kind in shared static; do
  line="$(grep "# $kind\$" <<<"$recipes" | sed -e 's/ *#.*//' -e 's/^ *cc app\.c//')"
  [[ -n "$line" ]] || fail "docs/installing.md has no $kind pkg-config recipe"
  eval "\"\$cc\" -std=c99 \"\$here/consumer_check.c\" $line -o \"\$work/recipe_$kind\"" ||
    fail "the $kind recipe of docs/installing.md does not link: cc app.c$line"
  LD_LIBRARY_PATH="$pc_libdir" "$work/recipe_$kind" >/dev/null || fail "the $kind recipe's program does not run"
done
LC_ALL=C readelf -d "$work/recipe_static" | grep -q 'libmorvik' && fail "the static recipe needs the shared library"
step "pkg-config consumers of the companion library"
read -r -a cflags <<<"$("$pkg_config" --cflags morvik_track)"
read -r -a libs <<<"$("$pkg_config" --libs morvik_track)"
"$cc" -std=c89 "${cflags[@]}" "$here/track_consumer_check.c" "${libs[@]}" -Wl,-rpath,"$pc_libdir" -o "$work/pc_track_shared"
env -u LD_LIBRARY_PATH "$work/pc_track_shared" || fail "pc_track_shared does not run installed"
LC_ALL=C readelf -d "$work/pc_track_shared" | grep -q 'NEEDED.*\[libmorvik_track.so.1\]' ||
  fail "pc_track_shared does not load libmorvik_track.so.1"
read -r -a cflags <<<"$("$pkg_config" --static --cflags morvik_track)"
static_libs=()
for word in $("$pkg_config" --static --libs morvik_track); do
  case "$word" in
    -lmorvik|-lmorvik_track) static_libs+=(-Wl,-Bstatic "$word" -Wl,-Bdynamic) ;;
    *) static_libs+=("$word") ;;
  esac
done
"$cc" -std=c89 "${cflags[@]}" "$here/track_consumer_check.c" "${static_libs[@]}" -o "$work/pc_track_static"
"$work/pc_track_static"
LC_ALL=C readelf -d "$work/pc_track_static" | grep -q 'libmorvik' && fail "pc_track_static needs a shared library"
echo "install check passed"
