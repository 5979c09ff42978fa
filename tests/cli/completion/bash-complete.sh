#!/usr/bin/env bash
# Completes command lines with lindquay-cli's bash completion, as bash does at a TAB.
# usage: bash-complete.sh COMPLETION_FILE < LINES
# Each input line is a command line with the cursor at its end; words are cut at spaces and, as bash's
# COMP_WORDBREAKS does, around "=". For each line, prints the offered words one per line, then "--end--".
. "$1"
while IFS= read -r line; do
    words=()
    rest=$line
    while [[ $rest == *" "* ]]; do
        words+=("${rest%% *}")
        rest=${rest#* }
    done
    words+=("$rest")
    cut=()
    for word in "${words[@]}"; do
        if [[ $word == --*=* ]]; then
            cut+=("${word%%=*}" "=")
            [ -n "${word#*=}" ] && cut+=("${word#*=}")
        else
            cut+=("$word")
        fi
    done
    # "--only=" ends in "=": the word being completed is "="; "--only=t" ends in "t".
    COMP_WORDS=("${cut[@]}")
    COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
    COMPREPLY=()
    _lindquay_cli
    printf '%s\n' "${COMPREPLY[@]}" | sed '/^$/d'
    echo --end--
done
