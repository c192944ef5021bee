#!/usr/bin/env bash
# Installs every package the build, the tests and the server need.
# Idempotent: runs `apt-get update` and `apt-get install` only when something is missing.
#
#   --proto-gen   also the Protocol Buffers Go generators, needed only to regenerate the Go code
#                 of the `.proto` test fixtures (go/lang_server/lenses/tests/testdata/pbfix/regen.sh)
set -euo pipefail

pkgs=(
  g++ cmake ninja-build make pkg-config ccache clang-format
  # The linker: several times faster than the default on the sanitizer build's test executables.
  mold
  libgtest-dev libgmock-dev libbenchmark-dev
  nlohmann-json3-dev libabsl-dev libtbb-dev libspdlog-dev libfmt-dev
  libxxhash-dev libicu-dev golang-go
  # The `.proto` files the parser's round-trip test and benchmark read.
  protobuf-compiler libprotobuf-dev
  # The editors the end-to-end editor tests drive, configured as the README shows.
  neovim emacs-nox elpa-eglot elpa-lsp-mode elpa-go-mode vim vim-ale
)
if [ "${1:-}" = "--proto-gen" ]; then
  pkgs+=(protoc-gen-go protoc-gen-go-grpc)
fi

missing=()
for p in "${pkgs[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

echo "install-deps: installing ${missing[*]}" >&2
SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -q
$SUDO apt-get install -y -q --no-install-recommends "${missing[@]}"
