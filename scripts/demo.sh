#!/usr/bin/env bash
# The demo in one command: installs what is missing, builds, registers the
# server in a private Wine prefix, points it at the stand-in address book with
# the sample contacts, and lists them. Then try scripts/contacts (see
# tools/contacts/README.md); rm build/demo/address-book.json starts afresh.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/build.sh
source demo/demo-env.sh
demo_prepare
demo_contacts list
