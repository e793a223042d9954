#!/bin/sh
# Installs the Debian packages that building and testing need, when any is missing.
# Usage: scripts/install-deps.sh [--run | --test]
#   --run adds what running the desktop program needs (CJK fonts, Qt's Chinese texts); --test
#   adds those texts too, the independent spreadsheet reader that the export tests open written
#   files with, the desktop entry checker of the installation test, and the PostgreSQL server the
#   team store's tests start in a folder of their own.
set -eu
PKGS="build-essential cmake pkg-config ccache
qt6-base-dev qt6-base-dev-tools qt6-qpa-plugins qt6-webengine-dev libgl-dev libvulkan-dev
libsqlcipher-dev sqlcipher libpq-dev libcurl4-openssl-dev libsodium-dev libxlsxwriter-dev
libgtest-dev libgmock-dev libbenchmark-dev curl
python3-aiosmtpd openssl"
if [ "${1:-}" = "--run" ]; then
  PKGS="$PKGS fonts-noto-cjk qt6-translations-l10n"
fi
if [ "${1:-}" = "--test" ]; then
  PKGS="$PKGS libreoffice-calc-nogui qt6-translations-l10n desktop-file-utils postgresql"
fi
missing=""
for p in $PKGS; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing="$missing $p"
done
[ -z "$missing" ] && exit 0
SUDO=""
[ "$(id -u)" -ne 0 ] && SUDO="sudo"
echo "Installing:$missing"
$SUDO apt-get update
DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y --no-install-recommends $missing
