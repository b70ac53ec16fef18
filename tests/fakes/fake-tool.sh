#!/bin/sh
# Stands in for a system tool in tests. FAKE_TOOL names the tool, FAKE_DIR holds the test's
# files. Every call is appended to $FAKE_DIR/calls.log ("CALL tool", then "ARG value" per
# argument). Output: $FAKE_DIR/<tool>.<n>.out for the n-th call of the tool, else <tool>.out.
# Exit status: <tool>.<n>.status, else <tool>.status, else 0. With <tool>.exec present and
# status 0 the arguments are run as a command (pkexec running its batch as the user).
tool=${FAKE_TOOL:?}
dir=${FAKE_DIR:?}
n=$(( $(cat "$dir/$tool.count" 2>/dev/null || echo 0) + 1 ))
echo "$n" >"$dir/$tool.count"
{
    printf 'CALL %s\n' "$tool"
    for a in "$@"; do printf 'ARG %s\n' "$a"; done
} >>"$dir/calls.log"
if [ -f "$dir/$tool.$n.out" ]; then
    cat "$dir/$tool.$n.out"
elif [ -f "$dir/$tool.out" ]; then
    cat "$dir/$tool.out"
fi
status=0
if [ -f "$dir/$tool.$n.status" ]; then
    status=$(cat "$dir/$tool.$n.status")
elif [ -f "$dir/$tool.status" ]; then
    status=$(cat "$dir/$tool.status")
fi
if [ "$status" = 0 ] && [ -f "$dir/$tool.exec" ]; then
    "$@"
    exit $?
fi
exit "$status"
