#!/usr/bin/env bash
# Runs the packaged demo end to end: a fresh copy of the package folder
# (launch, morvika1.inc = dezok, morvika1.dat = the application's archive),
# launch started in it with COMSPEC naming our command interpreter, and the
# folder shown afterwards. Builds the release configuration first if needed.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
bin=$root/build/release/bin
package=$root/build/release/package
if [ ! -x "$bin/doscommand" ] || [ ! -f "$root/build/release/package-host/morvika1.dat" ]; then
  scripts/setup.sh
  scripts/build.sh release
fi

work=$(mktemp -d)
sample=$(mktemp -d)
trap 'rm -rf "$work" "$sample"' EXIT

# The shipped sample: list it, extract it with its paths, and compare the
# result with the files it was made from.
echo "== dezok l samples/sample.zok"
(cd "$sample" && cp "$root/samples/sample.zok" . && "$bin/dezok" l sample.zok)
echo "== dezok x samples/sample.zok"
(cd "$sample" && "$bin/dezok" x sample.zok && rm sample.zok)
if diff -r "$root/samples/content" "$sample" >/dev/null; then
  echo "== the extracted files equal samples/content"
else
  echo "== the extracted files differ from samples/content" >&2
  exit 1
fi
echo
# The package's application is a DOS program, run through DOSBox. Without
# DOSBox (or without the DOS package, when nasm was missing at build time)
# the package with the host stand-in application runs instead.
emulator=$(command -v dosbox || true)
if [ -n "$emulator" ] && [ -f "$package/morvika1.dat" ]; then
  echo "== the packaged demo: launch (the DOS application runs in $emulator)"
else
  package=$root/build/release/package-host
  echo "== the packaged demo: launch (dosbox is not installed: the host stand-in application runs instead)"
fi
cp "$package/launch" "$package/morvika1.inc" "$package/morvika1.dat" "$work/"
before=$(cd "$work" && ls -l --time-style=+ | tail -n +2)

# DOS names: drive C: is the host root, so host paths serve as they are;
# PATH directories are separated by ";".
status=0
# PATH is in that form too, so the emulator is named by its full path.
(cd "$work" && COMSPEC="$bin/doscommand" PATH="$bin" ZOK_DOS_EMULATOR="${emulator:-none}" ./launch) || status=$?

echo
echo "== launch ended with exit status $status"
echo "== package folder before:"
echo "$before"
echo "== package folder after:"
(cd "$work" && ls -l --time-style=+ | tail -n +2)
