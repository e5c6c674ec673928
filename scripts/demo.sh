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
if [ ! -x "$bin/doscommand" ] || [ ! -f "$package/morvika1.dat" ] || [ ! -f "$package/launch" ]; then
  scripts/setup.sh
  scripts/build.sh release
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp "$package/launch" "$package/morvika1.inc" "$package/morvika1.dat" "$work/"
before=$(cd "$work" && ls -l --time-style=+ | tail -n +2)

# DOS names: drive C: is the host root, so host paths serve as they are;
# PATH directories are separated by ";".
status=0
(cd "$work" && COMSPEC="$bin/doscommand" PATH="$bin" ./launch) || status=$?

echo
echo "== launch ended with exit status $status"
echo "== package folder before:"
echo "$before"
echo "== package folder after:"
(cd "$work" && ls -l --time-style=+ | tail -n +2)
