# Sourced by scripts/demo (bash): starts the simulated panel in demo mode in the background,
# sets panel_pid, exports the development trust settings for the client, and prints how to
# sign in. The panel stops when scripts/demo ends (its EXIT trap, and the panel's own watch).

panel_root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
panel_run=$(mktemp -d "${TMPDIR:-/tmp}/zelmor-panel-demo.XXXXXX")
# A fixed port when free, so the address stays the same from one demo to the next.
node "$panel_root/bin/panel.mjs" --seed demo --port "${ZELMOR_PANEL_PORT:-8443}" \
  --ready-file "$panel_run/ready.json" --watch-pid "$$" --bootstrap-valid-hours 720 --quiet \
  >"$panel_run/panel.log" 2>&1 &
panel_pid=$!

for _ in $(seq 100); do
  [ -f "$panel_run/ready.json" ] && break
  if ! kill -0 "$panel_pid" 2>/dev/null; then
    echo "demo: the simulated panel did not start:" >&2
    cat "$panel_run/panel.log" >&2
    panel_pid=""
    return 1
  fi
  sleep 0.1
done
if [ ! -f "$panel_run/ready.json" ]; then
  echo "demo: the simulated panel did not become ready; its log: $panel_run/panel.log" >&2
  return 1
fi

panel_field() { node -e 'process.stdout.write(String(JSON.parse(require("fs").readFileSync(process.argv[1], "utf8"))[process.argv[2]]))' "$panel_run/ready.json" "$1"; }
ZELMOR_EXTRA_CA_FILE=$(panel_field ca_file)
ZELMOR_EXTRA_ROOT_KEYS=$(panel_field root_keys)
# The panel also plays the maker's service (update check, panel-code directory).
ZELMOR_ADMIN_ORIGIN=$(panel_field origin)
export ZELMOR_EXTRA_CA_FILE ZELMOR_EXTRA_ROOT_KEYS ZELMOR_ADMIN_ORIGIN

cat <<INFO

  Simulated customer panel running at $(panel_field origin)   (log: $panel_run/panel.log)

  On the sign-in page, type the server address:   $(panel_field customer_domain)

  Demo accounts (user name / password):
$(node -e '
  const seed = JSON.parse(require("fs").readFileSync(process.argv[1], "utf8"));
  for (const a of seed.accounts) console.log(`    ${(a.login + " / " + a.password).padEnd(22)} ${a.demo_note ?? ""}`);
' "$panel_root/seeds/demo.json")
  Dispatch and Field team each have a talking bot ("beacon") that takes the floor for 2 s
  every few seconds with a tone you should hear once you join the channel.
  Signed in as alice: write on Dispatch's chat (the talk page's chat button, or the Chat tab),
  and call Erin from her profile (People tab): she answers after a moment and speaks (a tone).
  Guest entry is on. Typing $(panel_field customer_domain) alone puts you on the branch "hq";
  $(panel_field customer_domain)/field puts you on the branch "field".

INFO
unset -f panel_field
