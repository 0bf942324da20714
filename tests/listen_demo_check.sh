#!/bin/sh
# Runs the listen demo ($1) against the built program ($2) and checks that it ended well and printed
# the answer to the scripted question and the session's usage.
out="$("$1" --program "$2")" || { printf '%s\n' "$out"; exit 1; }
printf '%s\n' "$out"
printf '%s\n' "$out" | grep -q '^Answer: I am proudest of rebuilding our billing service' || exit 1
printf '%s\n' "$out" | grep -q '^Cues: rebuilding our billing service | cut invoice errors by 80%' || exit 1
printf '%s\n' "$out" | grep -q '^usage recorded: 412 tokens$' || exit 1
