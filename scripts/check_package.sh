#!/usr/bin/env bash
# Builds the Debian package of a build tree with CPack and checks it without
# installing it: lintian finds no error in it, its control data, and its
# contents unpacked with dpkg-deb -x into a temporary root (stripped
# programs, compressed manual pages, the copyright file and the change log),
# from where the programs run and dezok extracts the shipped sample archive.
#   check_package.sh BUILD_DIR SOURCE_DIR
set -euo pipefail
build=$(cd "$1" && pwd)
source=$(cd "$2" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "check_package: $*" >&2; exit 1; }

(cd "$work" && cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work/out" >"$work/cpack.log" 2>&1) ||
  { cat "$work/cpack.log" >&2; fail "cpack failed"; }
deb=$(ls "$work"/out/*.deb 2>/dev/null | head -n 1)
[ -n "$deb" ] || fail "no package made"

# Errors fail the check; warnings and notes are shown.
lintian_status=0
lintian --fail-on error "$deb" >"$work/lintian.log" 2>&1 || lintian_status=$?
grep -v "running with root privileges" "$work/lintian.log" >&2 || true
[ "$lintian_status" -eq 0 ] || fail "lintian reports errors"

control=$(dpkg-deb -f "$deb")
for field in "Package: zok-tools" "Version: 1.0.0" "Architecture: " "Maintainer: " "Description: " "Depends: .*libc6"; do
  grep -q "^$field" <<<"$control" || fail "control data lacks '$field'"
done

root=$work/root
dpkg-deb -x "$deb" "$root"
for program in dezok launch doscommand zokpack; do
  [ -x "$root/usr/bin/$program" ] || fail "usr/bin/$program missing"
  sections=$(readelf -S "$root/usr/bin/$program")
  ! grep -q '\.symtab' <<<"$sections" || fail "usr/bin/$program is not stripped"
  page=$root/usr/share/man/man1/$program.1.gz
  [ -f "$page" ] || fail "manual page $program.1.gz missing"
  text=$(gzip -dc "$page")
  grep -q "^\.TH" <<<"$text" || fail "$program.1.gz has no title line"
done
doc=$root/usr/share/doc/zok-tools
grep -q "^License: Expat" "$doc/copyright" || fail "copyright file missing or without its licence"
changes=$(gzip -dc "$doc/changelog.Debian.gz")
grep -q "^zok-tools (1.0.0-1) " <<<"$changes" || fail "change log missing"
# The loader of DOS programs, when the build made it (nasm present).
if [ -f "$build/bin/dosrun.com" ]; then
  cmp -s "$build/bin/dosrun.com" "$root/usr/share/zok-tools/dosrun.com" || fail "usr/share/zok-tools/dosrun.com missing"
fi
contents=$(dpkg-deb -c "$deb")
grep -q "./usr/bin/dezok" <<<"$contents" || fail "contents list lacks usr/bin/dezok"

"$root/usr/bin/zokpack" --version | grep -q "^zokpack " || fail "zokpack --version"

# dezok from the package extracts the sample; the files match their sources.
mkdir "$work/x"
cp "$source/samples/sample.zok" "$work/x/SAMPLE.ZOK"
(cd "$work/x" && "$root/usr/bin/dezok" x -y SAMPLE.ZOK >"$work/x.log") || { cat "$work/x.log" >&2; fail "dezok x failed"; }
grep -q "All OK" "$work/x.log" || { cat "$work/x.log" >&2; fail "dezok did not say All OK"; }
# The sample holds the files of samples/content.
while IFS= read -r -d '' file; do
  relative=${file#"$source/samples/content/"}
  found=$(cd "$work/x" && find . -ipath "./$relative" -type f | head -n 1)
  [ -n "$found" ] || fail "sample member $relative not extracted"
  cmp -s "$file" "$work/x/$found" || fail "sample member $relative differs"
done < <(find "$source/samples/content" -type f -print0)
echo "package ok: $(basename "$deb")"
