# Completes command lines with lindquay-cli's zsh completion in an interactive zsh, as a TAB does there.
# usage: zsh -f zsh-complete.zsh COMPLETION_FOLDER < LINES
# For each input line (the cursor at its end), prints the words offered, one per line, then "--end--".
zmodload zsh/zpty || exit 1
zpty lq zsh -f -i
# The prompt is a marker: zsh prints it once its line editor has the terminal. A line typed before that is
# read by the terminal's own line editing, which takes the ^U below as "erase the line", so every line waits
# for it.
zpty -w lq "PS1='__prompt__'; PS2=''; unsetopt zle_bracketed_paste 2>/dev/null; fpath=(${(q)1} \$fpath)"
zpty -w lq "autoload -U compinit && compinit -u -D && zstyle ':completion:*' insert-tab false && LISTMAX=100000"
# Every match offered goes through compadd: print it as well.
zpty -w lq 'compadd() { local -a hits; builtin compadd -O hits "$@"; print -r -- "<<${(j:>><<:)hits}>>"; builtin compadd "$@"; }'
zpty -w lq "print -r -- __ready__"
zpty -r lq output '*__ready__*'
zpty -r lq output '*__ready__*'
zpty -r lq output '*__prompt__*'
integer n=0
while IFS= read -r line; do
    (( n++ ))
    # The TAB completes; ^U clears the line; then a marker says the completion is over.
    zpty -w -n lq "$line"$'\t'$'\C-u'
    zpty -w lq "print -r -- __done${n}__"
    # The first read ends at the echo of the marker's command (after what the completion printed), the
    # second at the marker itself.
    zpty -r lq typed "*__done${n}__*"
    zpty -r lq output "*__done${n}__*"
    zpty -r lq output '*__prompt__*'
    print -r -- "$typed" | grep -a -o '<<[^<>]*>>' | sed 's/^<<//; s/>>$//' | sed '/^$/d' | sort -u
    print -r -- --end--
done
zpty -d lq
