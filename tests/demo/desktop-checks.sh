# What the demo's scripted checks share; sourced after setting `checker` (the name they report
# under). The application's log is read from $XDG_DATA_HOME/ZEQ/log/; DISPLAY and XAUTHORITY
# name the screen. With ZEQ_CHECK_PICTURES=DIR, picture NAME saves the screen there.
log_dir="${XDG_DATA_HOME:?}/ZEQ/log"
pictures=${ZEQ_CHECK_PICTURES:-}
failures=0

say() { echo "$checker: $*"; }
fail() {
    say "FAIL: $*"
    failures=$((failures + 1))
}
picture() {
    [ -z "$pictures" ] || import -window root "$pictures/$1.png" 2>/dev/null || true
}
# Every wait is long (a loaded machine starts windows slowly) and ends as soon as its condition
# holds.
wait_for() {
    local seconds=$1
    shift
    local deadline=$((SECONDS + seconds))
    until "$@"; do
        ((SECONDS < deadline)) || return 1
        sleep 0.2
    done
}

# The visible windows of the application whose size is WIDTHxHEIGHT, as "id x y", first one only.
window_of_size() {
    local id geometry
    for id in $(xdotool search --onlyvisible --class ZEQ 2>/dev/null); do
        geometry=$(xdotool getwindowgeometry --shell "$id" 2>/dev/null) || continue
        eval "$geometry"
        if [ "${WIDTH}x${HEIGHT}" = "$1" ]; then
            echo "$id $X $Y"
            return 0
        fi
    done
    return 1
}
found() { window_of_size "$1" >/dev/null; }
gone() { ! window_of_size "$1" >/dev/null; }
pixel() { # x y -> "r,g,b"
    import -window root -crop "1x1+$1+$2" -depth 8 txt:- 2>/dev/null | sed -n 's/.*(\([0-9]*,[0-9]*,[0-9]*\).*/\1/p' | tail -1
}
pixel_differs() { [ "$(pixel "$1" "$2")" != "$3" ]; }
click() { xdotool mousemove --sync "$1" "$2" click 1; }
log_has() { cat "$log_dir"/*.log 2>/dev/null | grep -q -- "$1"; }

# The room's microphone and speaker are on the sound server the environment names.
sound_devices() {
    pactl list short sources 2>/dev/null | grep -q "lumiroom_mic_[0-9]" &&
        pactl list short sinks 2>/dev/null | grep -q "lumiroom_speaker_[0-9]"
}

# The pin-code dialog's window, when it shows.
pin_dialog() { xdotool search --onlyvisible --name '^PIN Code$' 2>/dev/null | head -1 | grep .; }
has_pin_dialog() { pin_dialog >/dev/null; }
