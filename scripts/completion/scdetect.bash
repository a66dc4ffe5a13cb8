# bash completion for scdetect
_scdetect() {
    local cur prev words cword
    local split=false
    if declare -F _init_completion >/dev/null; then
        # -s: "--format=ed" completes the value after the "=".
        _init_completion -s || return
    else
        COMPREPLY=()
        cur=${COMP_WORDS[COMP_CWORD]}
        prev=${COMP_WORDS[COMP_CWORD-1]}
        # "=" is a word of its own where it breaks words ("--format" "=" "ed"),
        # else part of the word ("--format=ed").
        if [[ $cur == = ]]; then
            cur=
        elif [[ $prev == = && $COMP_CWORD -ge 2 ]]; then
            prev=${COMP_WORDS[COMP_CWORD-2]}
        elif [[ $cur == --*=* ]]; then
            prev=${cur%%=*}
            cur=${cur#*=}
        fi
    fi

    local formats='table csv json edl scenes-csv chapters mkv-chapters qpfile otio xmeml'
    case $prev in
        -f|--format)
            COMPREPLY=($(compgen -W "$formats" -- "$cur"))
            return ;;
        -o|--output|--stats|--scenes|--html)
            COMPREPLY=($(compgen -f -- "$cur"))
            return ;;
        --thumbnails|--images|--split)
            COMPREPLY=($(compgen -d -- "$cur"))
            return ;;
        --image-format)
            COMPREPLY=($(compgen -W 'jpeg png webp' -- "$cur"))
            return ;;
        --raw|--fps|--start|--end|--duration|--min-confidence|--min-scene-len|-j|--jobs|--num-images|--image-width|--image-height|--image-name|--split-codec|--split-crf|--split-preset|--split-args)
            return ;;
    esac

    if [[ $cur == -* ]]; then
        local options='-h --help --version -f --format -o --output -q --quiet -j --jobs
            --raw --fps --start --end --duration --container-times --fast
            --min-confidence --min-scene-len --raw-reports --keep-flashes
            --stats --scenes --html --thumbnails --images --num-images --image-format --image-width
            --image-height --image-name --split --split-exact --no-audio --split-codec --split-crf
            --split-preset --split-args'
        COMPREPLY=($(compgen -W "$options" -- "$cur"))
        return
    fi
    COMPREPLY=($(compgen -f -- "$cur"))
}
complete -o filenames -F _scdetect scdetect
