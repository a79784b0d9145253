#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need, when missing:
# both cross compilers, the IDL compiler, and Wine with its 32-bit half (the
# i386 architecture is added for it).
set -euo pipefail
packages=(cmake ninja-build g++-mingw-w64-x86-64 g++-mingw-w64-i686-posix mingw-w64-tools
          libwine-dev wine wine64 wine32:i386 googletest nlohmann-json3-dev
          libhowardhinnant-date-dev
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
    dpkg --print-foreign-architectures | grep -qx i386 || dpkg --add-architecture i386
    apt-get update -qq
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${missing[@]}" >/dev/null
fi
