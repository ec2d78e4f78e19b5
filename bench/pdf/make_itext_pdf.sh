#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Writes the benchmark's iText 5 drug-information document:
#   make_itext_pdf.sh OUT.pdf [PAGES] [png]   (png: PNG thumbnails instead of JPEG photos)
# Needs Java and Debian's iText 5 (bash scripts/install-deps.sh --bench); only the PDF
# benchmark runs it, never the build or the tests.
set -euo pipefail

jar=/usr/share/java/itext5.jar
if ! command -v javac >/dev/null || [ ! -f "$jar" ]; then
  echo "make_itext_pdf.sh: needs javac and $jar (bash scripts/install-deps.sh --bench)" >&2
  exit 2
fi
here="$(cd "$(dirname "$0")" && pwd)"
classes="$(mktemp -d)"
trap 'rm -rf "$classes"' EXIT
javac -encoding UTF-8 -nowarn -cp "$jar" -d "$classes" "$here/ItextDrugInfo.java"
java -Djava.awt.headless=true -cp "$classes:$jar" ItextDrugInfo "$1" "${2:-340}" ${3:+"$3"}
