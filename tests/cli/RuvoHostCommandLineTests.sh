#!/usr/bin/env bash
# The demonstration host's command line, run as a user runs it.
#
#   errors            refused arguments and unusable files end with a clear
#                     message on stderr and a non-zero status; --help still works
#   short-programmes  a programme too short for the plug-in's automatic delay
#                     says so instead of printing a DELTA null figure, and a
#                     short one that is long enough waits for the estimator
#
#   RuvoHostCommandLineTests.sh PATH/TO/RuvoHost errors|short-programmes
set -uo pipefail

host="$(realpath "$1")"
mode="$2"

if [ ! -x "$host" ]; then
    echo "no RuvoHost at $1" >&2
    exit 2
fi

# Never the real user's settings: the plug-in reads its settings file from HOME.
work="$(mktemp -d /tmp/ruvo-host-cli-XXXXXX)"
trap 'rm -rf "$work"' EXIT
export HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" XDG_DATA_HOME="$work/home/.local/share"
mkdir -p "$HOME"
cd "$work" || exit 1

passed=0
failed=0

fail() {
    failed=$((failed + 1))
    echo "FAIL: RuvoHost $1"
    echo "--- stderr:"; cat err.txt
    echo "--- stdout (end):"; tail -n 8 out.txt
}

# expect STATUS STDERR-PATTERN ARGUMENTS...: the exit status, and a line of
# stderr that matches the extended regular expression.
expect() {
    local status="$1" pattern="$2"
    shift 2
    "$host" "$@" > out.txt 2> err.txt
    local got=$?

    if [ "$got" -eq "$status" ] && grep -Eq -- "$pattern" err.txt; then
        passed=$((passed + 1))
    else
        fail "$* (status $got, expected $status and stderr matching: $pattern)"
    fi
}

# expect_output STDOUT-PATTERN ABSENT-PATTERN ARGUMENTS...: a run that succeeds,
# prints a line matching the first pattern and none matching the second.
expect_output() {
    local pattern="$1" absent="$2"
    shift 2
    "$host" "$@" > out.txt 2> err.txt
    local got=$?

    if [ "$got" -eq 0 ] && grep -Eq -- "$pattern" out.txt && ! grep -Eq -- "$absent" out.txt; then
        passed=$((passed + 1))
    else
        fail "$* (status $got, expected 0, stdout matching: $pattern, and none matching: $absent)"
    fi
}

le16() { printf "\\x$(printf %02x $(($1 & 255)))\\x$(printf %02x $((($1 >> 8) & 255)))"; }
le32() { le16 $(($1 & 65535)); le16 $((($1 >> 16) & 65535)); }

# wav FILE RATE FRAMES: a 16-bit stereo WAV file holding a fixed, non-silent pattern.
wav() {
    local bytes=$(($3 * 4))
    {
        printf 'RIFF'; le32 $((36 + bytes)); printf 'WAVEfmt '
        le32 16; le16 1; le16 2; le32 "$2"; le32 $(($2 * 4)); le16 4; le16 16
        printf 'data'; le32 "$bytes"
        yes 'Ruvo' | head -c "$bytes"
    } > "$1"
}

case "$mode" in
errors)
    # Numeric options: text that is not a number (or not all of one), and
    # values outside each option's range.
    usage=2
    expect $usage '--rate needs a number'           --rate abc
    expect $usage '--rate needs a number'           --rate 48000x
    expect $usage '--rate needs a number'           --rate inf
    expect $usage '--rate must lie in'              --rate 1000
    expect $usage '--rate must lie in'              --rate 400000
    expect $usage '--block needs a whole number'    --block abc
    expect $usage '--block needs a whole number'    --block 1.5
    expect $usage '--block must lie in'             --block 0
    expect $usage '--block must lie in'             --block 70000
    expect $usage '--seconds needs a number'        --seconds ten
    expect $usage '--seconds must lie in'           --seconds 1
    expect $usage '--seconds must lie in'           --seconds 4000
    expect $usage '--gain-db needs a number'        --gain-db abc
    expect $usage '--gain-db needs a number'        --gain-db ''
    expect $usage '--gain-db needs a number'        --gain-db nan
    expect $usage '--gain-db needs a number'        --gain-db 1e999
    expect $usage '--gain-db must lie in'           --gain-db 61
    expect $usage '--gain-db must lie in'           --gain-db -61
    expect $usage '--delay needs a whole number'    --delay abc
    expect $usage '--delay needs a whole number'    --delay 99999999999
    expect $usage '--delay must lie in'             --delay -1
    expect $usage '--delay must lie in'             --delay 480001
    expect $usage '--pair needs a whole number'     --pair one
    expect $usage '--pair must lie in'              --pair 0
    expect $usage '--pair must lie in'              --pair 9
    expect $usage '--speed needs a number'          --speed fast
    expect $usage '--speed must be above 0'         --speed 0
    expect $usage '--speed must be above 0'         --speed -2
    expect $usage '--manual-delay-ms needs a number' --manual-delay-ms abc
    expect $usage '--manual-delay-ms must lie in'   --manual-delay-ms -5
    expect $usage '--manual-delay-ms must lie in'   --manual-delay-ms 1001

    # Options and their values.
    expect $usage 'missing value after --gain-db'   --gain-db
    expect $usage 'unknown option --bogus'          --bogus
    expect $usage 'unknown option song.wav'         song.wav

    # Files: missing, a folder, not a WAV, empty, a WAV without samples, a WAV
    # at a rate outside what the host runs, a folder for the output that does
    # not exist, a bundle that does not exist.
    mkdir folder
    printf 'not a wave file at all\n' > text.wav
    : > empty.wav
    wav nosamples.wav 48000 0
    wav slow.wav 1000 1000
    expect 1 '--input: no such file: .*/missing\.wav'   --input missing.wav
    expect 1 '--input: .*/folder is a folder'           --input folder
    expect 1 '--input: cannot read .*/text\.wav as WAV' --input text.wav
    expect 1 '--input: cannot read .*/empty\.wav as WAV' --input empty.wav
    expect 1 '--input: the WAV file is empty'           --input nosamples.wav
    expect 1 "--input: the WAV file's sample rate 1000 Hz" --input slow.wav
    expect 1 '--output: cannot write .*/nowhere/out\.wav' --seconds 2 --output nowhere/out.wav
    expect 1 'no VST3 plug-in found in missing\.vst3'   --seconds 2 --bundle missing.vst3

    # --help still works, alone or with other options.
    for args in "--help" "-h" "--gain-db -9 --help"; do
        # shellcheck disable=SC2086
        "$host" $args > out.txt 2> err.txt
        got=$?
        if [ "$got" -eq 0 ] && grep -q -- '--manual-delay-ms' out.txt && [ ! -s err.txt ]; then
            passed=$((passed + 1))
        else
            fail "$args (status $got, expected 0 and the usage on stdout)"
        fi
    done
    ;;

short-programmes)
    # One second: too short for a DELTA null at all, which is measured from
    # 0.5 s into the last third.
    wav short.wav 48000 48000
    expect_output 'DELTA null not measured: the programme is too short' 'DELTA null over' \
                  --input short.wav --speed 100

    # 1.55 s: a null is measured from 1.53 s on, but the automatic delay needs
    # 1 s of audio more than the chain's delay before the DELTA section begins
    # at 1.03 s, so it is not measured...
    wav shortish.wav 48000 74400
    expect_output 'DELTA null not measured: the automatic delay needs' 'DELTA null over' \
                  --input shortish.wav --speed 100 --delay 2400

    # ...while with a manual delay the figure is.
    expect_output 'DELTA null over the last' 'not measured' \
                  --input shortish.wav --speed 100 --delay 2400 --manual-delay-ms 50

    # A chain delay beyond the estimator's 1 s search is said too.
    expect_output 'DELTA null not measured: the automatic delay is searched up to 1 s' 'DELTA null over' \
                  --seconds 4 --speed 100 --delay 60000

    # Two seconds at a hundred times real time: long enough for the estimator,
    # which the host waits for, so the null is a real one, far below the input.
    expect_output 'Waiting .* for the plug-in.s delay estimator' 'not measured' --seconds 2 --speed 100
    depth="$(sed -n 's/^DELTA null over the last .*: \(-\{0,1\}[0-9.]*\) dB relative to the BEFORE input$/\1/p' out.txt)"

    if [ -n "$depth" ] && awk -v d="$depth" 'BEGIN { exit !(d < -20) }'; then
        passed=$((passed + 1))
    else
        fail "--seconds 2 --speed 100 (DELTA null '${depth}' dB, expected below -20 dB)"
    fi
    ;;

*)
    echo "unknown mode $mode" >&2
    exit 2
    ;;
esac

echo "RuvoHost command line, $mode: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
