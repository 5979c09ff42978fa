# bash completion for lindquay-cli

# The subcommands, the options each takes and the kind of value each option takes.
_lindquay_cli_commands='split merge delete find dedup sort headtail'
_lindquay_cli_globals='--encoding --line-ending --data-dir --quiet -q --help -h --version --folder --ext --recursive'

_lindquay_cli_options()
{
    case $1 in
    split) echo '--lines --title-lines --out --name-chars' ;;
    merge) echo '--out --blank-lines' ;;
    delete) echo '--from --to --key --count --ignore-case --empty --only' ;;
    find) echo '--key --count --ignore-case' ;;
    dedup) echo '' ;;
    sort) echo '--descending' ;;
    headtail) echo '--head --number --title --tail' ;;
    esac
}

# Prints what the option $2 of the command $1 takes: nothing for a flag, else "file", "dir", "text", or
# "choice VALUE...".
_lindquay_cli_value()
{
    case $2 in
    --encoding) echo 'choice system utf-8 gb18030' ; return ;;
    --line-ending) echo 'choice crlf lf' ; return ;;
    --data-dir | --folder) echo dir ; return ;;
    --ext) echo 'choice *.txt *.log' ; return ;;
    esac
    case $1:$2 in
    split:--out) echo dir ;;
    merge:--out) echo file ;;
    delete:--only) echo 'choice tab space tab,space' ;;
    headtail:--number) echo 'choice tab space' ;;
    split:--lines | split:--title-lines | split:--name-chars | merge:--blank-lines | delete:--from | \
        delete:--to | delete:--key | delete:--count | find:--key | find:--count | headtail:--head | \
        headtail:--tail)
        echo text
        ;;
    esac
}

# Adds to COMPREPLY the words after $1 that begin with $1.
_lindquay_cli_words()
{
    local cur=$1 word
    shift
    for word; do
        [[ $word == "$cur"* ]] && COMPREPLY+=("$word")
    done
}

_lindquay_cli()
{
    # Word lists are expanded unquoted below: no globbing for this function only.
    local -
    set -f
    local cur=${COMP_WORDS[COMP_CWORD]} prev=
    ((COMP_CWORD > 0)) && prev=${COMP_WORDS[COMP_CWORD - 1]}
    COMPREPLY=()

    # Find the subcommand, skipping options and their values; "--" ends the options.
    local command= i word kind ended=
    for ((i = 1; i < COMP_CWORD; i++)); do
        word=${COMP_WORDS[i]}
        if [[ -n $ended ]]; then
            continue
        elif [[ $word == -- ]]; then
            ended=1
        elif [[ $word == -* ]]; then
            kind=$(_lindquay_cli_value "$command" "$word")
            [[ -n $kind ]] && ((i++))
        elif [[ -z $command ]]; then
            command=$word
        fi
    done

    if [[ -z $ended && $prev == -* ]]; then
        kind=$(_lindquay_cli_value "$command" "$prev")
        case $kind in
        choice*)
            _lindquay_cli_words "$cur" ${kind#choice }
            return
            ;;
        dir)
            compopt -o filenames 2>/dev/null
            COMPREPLY=($(compgen -d -- "$cur"))
            return
            ;;
        file)
            compopt -o filenames 2>/dev/null
            COMPREPLY=($(compgen -f -- "$cur"))
            return
            ;;
        text) return ;;
        esac
    fi

    if [[ -z $ended && $cur == -* ]]; then
        _lindquay_cli_words "$cur" $_lindquay_cli_globals $(_lindquay_cli_options "$command") --
    elif [[ -z $command && -z $ended ]]; then
        _lindquay_cli_words "$cur" $_lindquay_cli_commands
    else
        compopt -o filenames 2>/dev/null
        COMPREPLY=($(compgen -f -- "$cur"))
    fi
}

complete -F _lindquay_cli lindquay-cli
