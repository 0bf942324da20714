# Starts a private Xvfb display and a private PulseAudio with a null sink for the tests.
# Sourced by scripts/test, scripts/bench and scripts/run-local; sets DISPLAY, PULSE_SERVER, XVFB_PID,
# PULSE_PID. The screen is 1920x1080 at depth 24 unless VRIX_TEST_SCREEN says otherwise
# (WIDTHxHEIGHTxDEPTH).
start_test_services() {
  local dir="$1"
  if command -v Xvfb >/dev/null 2>&1; then
    local n
    for n in $(seq 90 120); do
      [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ] && continue
      Xvfb ":$n" -screen 0 "${VRIX_TEST_SCREEN:-1920x1080x24}" -nolisten tcp >"$dir/xvfb.log" 2>&1 &
      XVFB_PID=$!
      for _ in $(seq 1 50); do [ -e "/tmp/.X11-unix/X$n" ] && break; sleep 0.1; done
      export DISPLAY=":$n"
      break
    done
  fi
  start_private_pulse "$dir"
}

# A private PulseAudio in `dir` (its socket and log there) whose default output is the null sink
# "vrix_null"; what is played to that sink is what a recording of its monitor (the sound of the
# other applications) hears. Sets PULSE_SERVER, PULSE_RUNTIME_PATH and PULSE_PID; does nothing
# without pulseaudio.
start_private_pulse() {
  local dir="$1"
  command -v pulseaudio >/dev/null 2>&1 || return 0
  mkdir -p "$dir/pulse"
  export PULSE_RUNTIME_PATH="$dir/pulse"
  export PULSE_SERVER="unix:$dir/pulse/native"
  pulseaudio --daemonize=no --system=false --exit-idle-time=-1 --disable-shm=true -n \
    -L "module-native-protocol-unix socket=$dir/pulse/native auth-anonymous=1" \
    -L "module-null-sink sink_name=vrix_null" \
    -L "module-null-source source_name=vrix_null_source" \
    >"$dir/pulse.log" 2>&1 &
  PULSE_PID=$!
  for _ in $(seq 1 50); do [ -S "$dir/pulse/native" ] && break; sleep 0.1; done
  pactl set-default-sink vrix_null >/dev/null 2>&1 || true
}
