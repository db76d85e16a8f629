#!/usr/bin/env bash
# Runs the probe under Wine with the event log and debugger traces on, and checks what Wine reports of it:
# ReportEventW is called with the insertion text for the error and the warning (and not for information), and every
# message reaches OutputDebugStringW as its debugger line. Wine stores no events, so this trace is what can be seen.
# Usage: log_wine_outputs.sh <wine-run.sh> <probe.exe>
set -uo pipefail
marker="m$$"
out="$(WINEDEBUG='-all,err+eventlog,warn+eventlog,warn+seh' "$1" "$2" "$marker" 2>&1)"
rc=$?
fail=0
expect() { if ! grep -qF -- "$1" <<<"$out"; then echo "missing: $1"; fail=1; fi; }
refuse() { if grep -qF -- "$1" <<<"$out"; then echo "unexpected: $1"; fail=1; fi; }
[ $rc -eq 0 ] || { echo "probe exit code $rc"; fail=1; }
expect "ReportEventW L\"5:error $marker\""
expect "ReportEventW L\"warning $marker\""
refuse "ReportEventW L\"information $marker\""
expect "Vorn Wine Probe|"
expect "|TProbe|ERROR|5:error $marker"
expect "|TProbe|WARNING|warning $marker"
expect "|TProbe|INFORMATION|information $marker"
if [ $fail -ne 0 ]; then echo "--- Wine output:"; echo "$out" | head -40; exit 1; fi
echo "event log and debugger outputs seen in Wine's trace"
