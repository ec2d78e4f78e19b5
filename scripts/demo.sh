#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The demo: a demo installation of Tolvane (demo-home/) that talks to orca-sim, the local
# stand-in for the clinic's ORCA server, and then the launcher "ヴェルモラ".
#
#   bash scripts/demo.sh          the launcher (needs a display; see below)
#   bash scripts/demo.sh --cli    today's reception list with marks on the terminal
#
# Without a display run it under a virtual one:  xvfb-run -a bash scripts/demo.sh
set -euo pipefail
cd "$(dirname "$0")/.."

MODE=window
case "${1:-}" in
  "") ;;
  --cli) MODE=cli ;;
  -h|--help) sed -n '3,9p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
  *) echo "使い方: bash scripts/demo.sh [--cli]" >&2; exit 2 ;;
esac

if [ "$MODE" = window ] && [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "No display found. Run the demo under a virtual display:" >&2
  echo "  xvfb-run -a bash scripts/demo.sh" >&2
  echo "or print today's reception list instead:  bash scripts/demo.sh --cli" >&2
  exit 1
fi

bash scripts/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTOLVANE_SIGNERS_FROM_SETTINGS=ON >/dev/null
cmake --build build -j"$(nproc)" --target Tolvane orca-sim tolvane-demo-setup tolvane-cli

# The installation folder is the program's folder: the program file is copied there (a link
# would make its target's folder the installation folder).
HOME_DIR="$PWD/demo-home"
mkdir -p "$HOME_DIR"
cp -f build/app/Tolvane.exe "$HOME_DIR/Tolvane.exe"

# On-premises connection to orca-sim on 127.0.0.1:8000 (on premises the port is always 8000).
# The URL must be set even on premises; the request goes to IPADR.
printf '%s\r\n' \
  '[COKBN]' 'CHCK=2' \
  '[PARAMA]' 'IPADR=127.0.0.1' 'URL=http://127.0.0.1:8000/api/' 'APIUSER=ormaster' 'REFRESH=60' \
  > "$HOME_DIR/user.ini"
# The simulator's demo key, stored protected for this user as the settings window stores it.
printf 'demo-api-key\n' | build/app/tolvane-demo-setup --home "$HOME_DIR"

if [ ! -f "$HOME_DIR/contact.ini" ]; then
  printf '%s\r\n' \
    '; Texts of this installation shown in the contact window and the version box.' \
    '[CONTACT]' 'OrgName=デモ用サポート窓口' 'Address=（デモ用のため所在地はありません）' \
    'Tel=（デモ用のため電話番号はありません）' 'Hours=受付時間：平日 9:00〜17:00' 'Email=' \
    'WebHost=www.example.com' 'WebText=製品情報・よくあるご質問・更新情報をご覧いただけます。' \
    'Maker=ヴェルモラ開発チーム' 'Provider=デモ環境' \
    > "$HOME_DIR/contact.ini"
fi

# The clinic's other software stores checkup PDFs in the PDF folder (the installation folder
# while [PARAMA] SAVETXT is blank): 00033, whom ORCA reports no checkup for, has one.
cp -f tests/pdf/fixtures/checkup.pdf "$HOME_DIR/TKK20231120_00033X.pdf"

# orca-sim in the background, stopped when the demo ends.
READY="$HOME_DIR/.orca-sim-ready"
rm -f "$READY"
build/tools/orca-sim/orca-sim --host 127.0.0.1 --port 8000 --user ormaster --key demo-api-key \
  --ready-file "$READY" >"$HOME_DIR/orca-sim.log" 2>&1 &
SIM_PID=$!
trap 'kill "$SIM_PID" 2>/dev/null || true; wait "$SIM_PID" 2>/dev/null || true' EXIT

for _ in $(seq 1 100); do
  [ -s "$READY" ] && break
  if ! kill -0 "$SIM_PID" 2>/dev/null; then
    echo "orca-sim did not start (is port 8000 of 127.0.0.1 in use?):" >&2
    cat "$HOME_DIR/orca-sim.log" >&2
    exit 1
  fi
  sleep 0.1
done
if [ ! -s "$READY" ]; then
  echo "orca-sim did not report readiness." >&2
  exit 1
fi
cat "$READY"

if [ "$MODE" = cli ]; then
  build/cli/tolvane-cli --home "$HOME_DIR" reception
  exit 0
fi

echo "Starting Tolvane (launcher \"ヴェルモラ\"). Close the launcher to end the demo."
"$HOME_DIR/Tolvane.exe"
