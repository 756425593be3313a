# Bash completion for twb, the Tavi Workbench command-line tool. Installed as
# share/bash-completion/completions/twb; for a build tree: source tools/twb/twb.bash

_twb()
{
    local cur prev command i
    cur=${COMP_WORDS[COMP_CWORD]}
    prev=${COMP_WORDS[COMP_CWORD - 1]}
    local commands="show validate check import help"

    # The subcommand is the first word after "twb" that is not an option.
    command=
    for ((i = 1; i < COMP_CWORD; i++)); do
        if [[ ${COMP_WORDS[i]} != -* ]]; then
            command=${COMP_WORDS[i]}
            break
        fi
    done

    if [[ -z $command ]]; then
        if [[ $cur == -* ]]; then
            COMPREPLY=($(compgen -W "--help --version" -- "$cur"))
        else
            COMPREPLY=($(compgen -W "$commands" -- "$cur"))
        fi
        return
    fi

    case $command in
    help)
        [[ $prev == help ]] && COMPREPLY=($(compgen -W "show validate check import" -- "$cur"))
        return
        ;;
    show)
        if [[ $cur == -* ]]; then
            COMPREPLY=($(compgen -W "--json --symbols --help" -- "$cur"))
            return
        fi
        ;;
    validate)
        if [[ $cur == -* ]]; then
            COMPREPLY=($(compgen -W "--json --help" -- "$cur"))
            return
        fi
        ;;
    check)
        if [[ $prev == --plugins-dir ]]; then
            compopt -o filenames 2>/dev/null
            COMPREPLY=($(compgen -d -- "$cur"))
            return
        fi
        if [[ $cur == -* ]]; then
            COMPREPLY=($(compgen -W "--json --symbols --suggest --strict --plugins-dir --help" -- "$cur"))
            return
        fi
        ;;
    import)
        case $prev in
        -o | --output)
            # Folders to put the plug-in in, and plug-ins to replace.
            compopt -o filenames 2>/dev/null
            COMPREPLY=($(compgen -d -- "$cur"))
            return
            ;;
        --author | --description | --bundle-id | --version)
            return # free text
            ;;
        esac
        if [[ $cur == -* ]]; then
            COMPREPLY=($(compgen -W "--output --author --description --bundle-id --version
                --force --include-unlisted --flatten-nested --json --help" -- "$cur"))
            return
        fi
        # TextMate bundles are folders; command files end in .tmCommand or .plist.
        compopt -o filenames 2>/dev/null
        COMPREPLY=($(compgen -d -- "$cur") $(compgen -f -X '!*.tmCommand' -- "$cur")
            $(compgen -f -X '!*.plist' -- "$cur"))
        return
        ;;
    *)
        return
        ;;
    esac

    # Plug-ins are folders ending in .taviplugin; any folder may lead to one.
    compopt -o filenames 2>/dev/null
    COMPREPLY=($(compgen -d -- "$cur"))
}

complete -F _twb twb
