#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need, when missing.
set -euo pipefail
packages=(cmake ninja-build g++-mingw-w64-x86-64 mingw-w64-tools libwine-dev wine wine64
          googletest nlohmann-json3-dev
          # The CardDAV tests' peers: a server, its password file, a second client.
          radicale apache2-utils curl openssl python3
          # The folder sync's peers: they share a folder of cards on Linux.
          vdirsyncer khard)
missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
    echo "Installing: ${missing[*]}"
    apt-get update -qq
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${missing[@]}" >/dev/null
fi
