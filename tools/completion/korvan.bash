# Bash completion of krvadm and korvan-hbaconf. The tool itself answers
# (TOOL --complete WORD... CURRENT) from its command table, and for krvadm
# from the adapters the running system serves, so that the completion
# follows the tool that is installed.

_korvan_complete()
{
    local cur words cword
    if declare -F _init_completion >/dev/null; then
        # WWNs hold colons and options may be given as --option=value: they
        # stay in one word.
        _init_completion -n =: || return
    else
        words=("${COMP_WORDS[@]}")
        cword=$COMP_CWORD
        cur=${COMP_WORDS[COMP_CWORD]}
    fi

    local -a answer
    mapfile -t answer < <("${words[0]}" --complete "${words[@]:1:cword-1}" "$cur" 2>/dev/null)
    case ${answer[0]-} in
    words)
        COMPREPLY=("${answer[@]:1}")
        if declare -F __ltrim_colon_completions >/dev/null; then
            __ltrim_colon_completions "$cur"
        fi
        ;;
    files | directories)
        if declare -F _filedir >/dev/null; then
            if [[ ${answer[0]} == files ]]; then _filedir; else _filedir -d; fi
        else
            compopt -o filenames 2>/dev/null
            local option=-f
            [[ ${answer[0]} == directories ]] && option=-d
            mapfile -t COMPREPLY < <(compgen "$option" -- "$cur")
        fi
        ;;
    esac
}

complete -F _korvan_complete krvadm korvan-hbaconf
