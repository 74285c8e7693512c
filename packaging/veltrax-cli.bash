# bash completion for veltrax-cli. The commands and options are asked of the program itself
# (its --help), so they are always those of the installed version.
_veltrax_cli() {
    local cur prev words cword
    _init_completion || return

    local command="" word
    for word in "${words[@]:1:cword-1}"; do
        [[ $word != -* ]] && { command=$word; break; }
    done

    if [[ -z $command ]]; then
        if [[ $cur == -* ]]; then
            COMPREPLY=($(compgen -W "--help --version --threads --quiet --verbose --force" -- "$cur"))
        else
            local commands
            commands=$("$1" --help 2>/dev/null | sed -n '/^Subcommands:/,$ s/^  \([a-z][a-z0-9-]*\).*/\1/p')
            COMPREPLY=($(compgen -W "$commands" -- "$cur"))
        fi
        return
    fi

    case $prev in
        --model) COMPREPLY=($(compgen -W "vxh vxn" -- "$cur")); return ;;
        --scat) COMPREPLY=($(compgen -W "baseline proportional fraction" -- "$cur")); return ;;
        --format) COMPREPLY=($(compgen -W "text netcdf" -- "$cur")); return ;;
        --cast) COMPREPLY=($(compgen -W "down up all" -- "$cur")); return ;;
        --bin-stat) COMPREPLY=($(compgen -W "median mean" -- "$cur")); return ;;
        --ctd-merge) COMPREPLY=($(compgen -W "nearest linear" -- "$cur")); return ;;
        --temp) COMPREPLY=($(compgen -W "ctd fit" -- "$cur")); return ;;
        --saln) COMPREPLY=($(compgen -W "ctd" -- "$cur")); return ;;
        --outdir | --ctd-dir) _filedir -d; return ;;
        --threads) COMPREPLY=($(compgen -W "$(seq 1 "$(nproc 2>/dev/null || echo 1)")" -- "$cur")); return ;;
    esac

    if [[ $cur == -* ]]; then
        local options
        # The command's own, and those every command takes.
        options=$( ("$1" "$command" --help 2>/dev/null | grep -oE -- '(^|[ ,])--?[a-zA-Z][a-zA-Z0-9-]*' | tr -d ' ,'
                    echo --threads --quiet --verbose --force) | sort -u)
        COMPREPLY=($(compgen -W "$options" -- "$cur"))
        return
    fi
    _filedir
}
complete -F _veltrax_cli veltrax-cli
