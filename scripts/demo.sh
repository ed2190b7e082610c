# Sourced by scripts/run and scripts/screenshot: the fake homeserver with the demo workspace,
# on a free loopback port, for as long as the calling script (and what it starts) runs.
#
# quillo_demo_start SCRATCH sets QUILLO_DEMO_URL, QUILLO_DEMO_USER, QUILLO_DEMO_PASSWORD and
# QUILLO_DEMO_PID. The password is fresh for each run: nobody else on the machine can sign in
# to the running workspace. It never appears on a command line.
QUILLO_DEMO_USER=demo

quillo_demo_start() {
  local scratch=$1 out="$1/fakehs.out" i
  QUILLO_DEMO_PASSWORD=$(python3 -c 'import secrets; print(secrets.token_urlsafe(24))')
  # The server reads standard input until it closes: it goes when this script and its
  # children are gone, even when they are killed.
  exec {QUILLO_DEMO_FD}> >(FAKEHS_DEMO_PASSWORD="$QUILLO_DEMO_PASSWORD" exec python3 \
    "$QUILLO_ROOT/tests/fakehs/server.py" --demo --port 0 --exit-on-stdin-eof >"$out")
  QUILLO_DEMO_PID=$!
  for i in $(seq 1 600); do
    QUILLO_DEMO_URL=$(sed -n 's/^FAKEHS_URL=//p' "$out" 2>/dev/null)
    [ -n "$QUILLO_DEMO_URL" ] && return 0
    kill -0 "$QUILLO_DEMO_PID" 2>/dev/null || break
    sleep 0.1
  done
  echo "demo: the demo homeserver did not start" >&2
  return 1
}

quillo_demo_stop() {
  [ -n "${QUILLO_DEMO_PID:-}" ] || return 0
  kill "$QUILLO_DEMO_PID" 2>/dev/null || true
  QUILLO_DEMO_PID=
}

# Runs "$@" (the program and its arguments) signed in to the demo workspace with the tokens
# in memory; the password goes to it on standard input.
quillo_demo_exec() {
  local exe=$1; shift
  printf '%s\n' "$QUILLO_DEMO_PASSWORD" | "$exe" --sign-in "$QUILLO_DEMO_URL" --user "$QUILLO_DEMO_USER" \
    --secrets-in-memory "$@"
}
