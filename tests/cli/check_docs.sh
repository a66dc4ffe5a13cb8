#!/usr/bin/env bash
# Checks of scdetect's man page and shell completions.
#   check_docs.sh man MANPAGE              roff without warnings
#   check_docs.sh syntax BASH ZSH          the completions parse (77: no zsh)
#   check_docs.sh options SCDETECT MANPAGE BASH ZSH
#                                          every long option and format the
#                                          tool's --help names is in the man
#                                          page and both completions, and the
#                                          three name the same long options
set -euo pipefail

fail() { echo "check_docs: $*" >&2; exit 1; }

# Long options a file names, one a line, sorted.
long_options() { sed 's/\\-/-/g' "$1" | grep -oE -- '--[a-z][a-z0-9-]*[a-z0-9]' | sort -u; }

# Whether the file names the long option or value as a word of its own.
# (Not grep -q at the end of a pipe: its early exit would fail the pipe.)
names() { grep -qE -- "(^|[^a-z0-9-])$1([^a-z0-9-]|\$)" <<<"$(sed 's/\\-/-/g' "$2")"; }

case $1 in
man)
    warnings=$(groff -man -ww -z "$2" 2>&1)
    [ -z "$warnings" ] || fail "groff: $warnings"
    if command -v man >/dev/null; then
        warnings=$(MANWIDTH=80 man --warnings -l "$2" 2>&1 >/dev/null)
        [ -z "$warnings" ] || fail "man: $warnings"
    fi
    ;;
syntax)
    bash -n "$2" || fail "bash cannot parse $2"
    # The completion must define the function it registers.
    bash -c 'source "$1" && [[ $(complete -p scdetect) == *"-F _scdetect "* ]] && declare -F _scdetect >/dev/null' _ "$2" ||
        fail "$2 does not register _scdetect for scdetect"
    command -v zsh >/dev/null || { echo "check_docs: no zsh, $3 not checked" >&2; exit 77; }
    zsh -n "$3" || fail "zsh cannot parse $3"
    [ "$(head -n 1 "$3")" = '#compdef scdetect' ] || fail "$3 does not start with #compdef scdetect"
    ;;
options)
    help=$("$2" --help)
    options=$(grep -oE -- '--[a-z][a-z0-9-]*[a-z0-9]' <<<"$help" | sort -u)
    [ -n "$options" ] || fail "no long options in the --help output"
    # Values listed as {a,b,c} after an option, as the format's are.
    values=$(grep -oE '\{[a-z0-9,-]+\}' <<<"$help" | tr -d '{}' | tr ',' '\n' | sort -u)
    for file in "$3" "$4" "$5"; do
        for word in $options $values; do
            names "$word" "$file" || fail "$file does not name $word (from scdetect --help)"
        done
    done
    # What the bash completion offers after "--" and after "-f".
    offered=$(bash -c 'source "$1"; COMP_WORDS=(scdetect --); COMP_CWORD=1; _scdetect; printf "%s\n" "${COMPREPLY[@]}"
                       COMP_WORDS=(scdetect -f ""); COMP_CWORD=2; _scdetect; printf "%s\n" "${COMPREPLY[@]}"' _ "$4")
    for word in $options $values; do
        grep -qxF -- "$word" <<<"$offered" || fail "$4 does not offer $word"
    done
    # After "--format=", however "=" splits the words: every format.
    for words in '--format =' '--format = ""' '--format = e' '--format=' '--format=e'; do
        after=$(bash -c 'source "$1"; eval "COMP_WORDS=(scdetect $2)"; COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
                         _scdetect; printf "%s\n" "${COMPREPLY[@]}"' _ "$4" "$words")
        for word in $values; do
            [[ $words == *e && $word != e* ]] && continue
            grep -qxF -- "$word" <<<"$after" || fail "$4 does not offer $word after 'scdetect $words'"
        done
    done
    man_options=$(long_options "$3")
    for file in "$4" "$5"; do
        diff <(echo "$man_options") <(long_options "$file") >&2 ||
            fail "$file and $3 name different long options (< man page, > completion)"
    done
    ;;
*)
    fail "unknown check $1"
    ;;
esac
