#!/usr/bin/env bash
# Installs what building and testing the workbench needs, from Debian's packages only.
# Safe to run again: it installs only what is missing.
set -euo pipefail

# clang and its runtime libraries (libFuzzer, the sanitizers) build the fuzz targets. A
# display server, a window manager and the tool that sees it is up run the window tests
# that need a real screen (tests/display); xdotool types and clicks there as a user does.
# python3 and binutils walk the built programs' vector code (tests/app).
packages=(g++ cmake ninja-build pkg-config qt6-base-dev libgl-dev
          libgtest-dev libgmock-dev libbenchmark-dev fonts-dejavu-core locales
          clang libclang-rt-dev xvfb openbox x11-utils xdotool python3 binutils)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  sudo_cmd=()
  if [ "$(id -u)" -ne 0 ]; then sudo_cmd=(sudo); fi
  export DEBIAN_FRONTEND=noninteractive
  "${sudo_cmd[@]}" apt-get update -qq
  "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# A locale with a decimal comma lets the tests prove that numbers are read and written
# the same whatever the user's locale.
if ! locale -a 2>/dev/null | grep -qi '^de_DE\.utf-\?8$'; then
  if [ "$(id -u)" -eq 0 ]; then
    localedef -i de_DE -f UTF-8 de_DE.UTF-8 || echo "note: could not generate de_DE.UTF-8"
  else
    sudo localedef -i de_DE -f UTF-8 de_DE.UTF-8 || echo "note: could not generate de_DE.UTF-8"
  fi
fi
