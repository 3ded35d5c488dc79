#!/usr/bin/env bash
# Installs the build tree into a temporary prefix, builds a host from the
# installed headers with `pkg-config --cflags --libs mevoaudec`, and runs it
# against a temporary registry.
#   install_host_test.sh BUILD_DIR HOST_SOURCE CXX [HOST_FLAGS]
# HOST_FLAGS carry what the modules were built with that a host must share
# (the sanitizer runtime).
set -euo pipefail
build=$1 host_source=$2 cxx=$3 host_flags=${4:-}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
prefix=$work/prefix

cmake --install "$build" --prefix "$prefix" >/dev/null
pc=$(find "$prefix" -name mevoaudec.pc -print -quit)
[ -n "$pc" ] || { echo "no mevoaudec.pc under $prefix" >&2; exit 1; }
export PKG_CONFIG_PATH=$(dirname "$pc")

libdir=$(pkg-config --variable=libdir mevoaudec)
moduledir=$(pkg-config --variable=moduledir mevoaudec)
expected=("$moduledir/libmevoaudec.so" "$libdir/libmevoplatform.so")
# Parts the build tree made must be installed too.
[ -e "$build/components/libmevocomponents.so" ] && expected+=("$moduledir/libmevocomponents.so")
[ -e "$build/cli/mevo" ] && expected+=("$prefix/bin/mevo")
for f in "${expected[@]}"; do
  [ -e "$f" ] || { echo "not installed: $f" >&2; exit 1; }
done

# shellcheck disable=SC2046,SC2086  # pkg-config and the flags are separate words
"$cxx" -std=c++20 $host_flags -o "$work/host" "$host_source" $(pkg-config --cflags --libs mevoaudec) -ldl \
  -Wl,-rpath,"$libdir"

MEVO_REGISTRY_DIR=$work/registry "$work/host" "$moduledir/libmevoaudec.so"
