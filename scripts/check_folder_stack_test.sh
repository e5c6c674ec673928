#!/usr/bin/env bash
# Shows that the folder-stack check fails on an include against the stack.
# A copy of the checked folders must pass as it is; then each case adds one
# forbidden include to a fresh copy, and the check must fail naming that
# file and that include.
set -euo pipefail
source_dir=$1
check="$source_dir/scripts/check_folder_stack.py"
copy=$(mktemp -d)
trap 'rm -rf "$copy"' EXIT

fresh_copy() {
  rm -rf "${copy:?}"/*
  for folder in platform dezok program_search launch doscommand writer zokpack; do
    cp -r "$source_dir/$folder" "$copy/"
  done
}

# expect_caught FILE INCLUDE: FILE gets `#include "INCLUDE"` at its end.
expect_caught() {
  fresh_copy
  printf '#include "%s"\n' "$2" >> "$copy/$1"
  local status=0 output
  output=$(python3 "$check" "$copy") || status=$?
  if [ "$status" -ne 1 ]; then
    echo "$1 including $2: the check gave status $status, not 1"
    exit 1
  fi
  if ! grep -Eq "^$1:[0-9]+: #include \"$2\" goes against the folder stack\$" <<<"$output"; then
    echo "$1 including $2: the check did not name the file and the include:"
    echo "$output"
    exit 1
  fi
  echo "$output"
}

fresh_copy
python3 "$check" "$copy" >/dev/null || { echo "the unchanged copy fails the check"; exit 1; }
expect_caught dezok/base/options.h dezok/archive/archive.h  # base reaching up to the reader
expect_caught platform/files.cpp launch/launch.h            # the host layer reaching a program
expect_caught zokpack/packer_list.cpp platform/host.h       # the host layer's own header
expect_caught writer/writer.cpp tests/support/harness.h     # a program reaching into the tests
