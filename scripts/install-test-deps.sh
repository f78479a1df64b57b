#!/usr/bin/env bash
# Installs the Debian packages the tests need when they are missing (apt, as root).
set -u
need=()
have_cmd() { command -v "$1" >/dev/null 2>&1; }
have_pkg() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q 'install ok installed'; }
have_cmd cmake || need+=(cmake)
have_cmd g++ || need+=(g++)
have_cmd tmux || need+=(tmux)
have_cmd crashmail || need+=(crashmail)
have_pkg libgtest-dev || [ -f /usr/include/gtest/gtest.h ] || need+=(libgtest-dev)
/usr/bin/python3 -c 'import pyte' >/dev/null 2>&1 || need+=(python3-pyte)
have_cmd zip || need+=(zip)
have_cmd unzip || need+=(unzip)
have_cmd arj || need+=(arj)
have_cmd jlha || need+=(jlha-utils)
have_cmd lhasa || need+=(lhasa)
have_cmd unrar-free || need+=(unrar-free)
have_cmd clang++ || need+=(clang)
[ -n "$(ls /usr/lib/llvm-*/lib/clang/*/lib/linux/libclang_rt.fuzzer-x86_64.a 2>/dev/null)" ] || need+=(libclang-rt-14-dev)
if [ ${#need[@]} -eq 0 ]; then exit 0; fi
echo "Installing test dependencies: ${need[*]}"
if [ "$(id -u)" -eq 0 ] && have_cmd apt-get; then
  export DEBIAN_FRONTEND=noninteractive
  apt-get install -y --no-install-recommends "${need[@]}" >/dev/null 2>&1 ||
    { apt-get update >/dev/null 2>&1 && apt-get install -y --no-install-recommends "${need[@]}" >/dev/null 2>&1; } ||
    echo "warning: could not install: ${need[*]}" >&2
else
  echo "warning: missing ${need[*]}; install them (as root: apt-get install ${need[*]})" >&2
fi
exit 0
