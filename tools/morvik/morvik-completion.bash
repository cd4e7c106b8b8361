# Bash completion for morvik: subcommands, each one's options, the words
# some options take, and file names elsewhere (sound files for inputs).
# Installed as share/bash-completion/completions/morvik.

_morvik() {
    local cur="${COMP_WORDS[COMP_CWORD]}" prev="${COMP_WORDS[COMP_CWORD-1]}"
    local commands="pitch spectrum notes tune plot view info demo"
    local analysis="--hop --lowest --notes --bins --ref --channel --level-window --start --end --threads -q --quiet"
    local cmd="" i
    for ((i = 1; i < COMP_CWORD; i++)); do
        case "${COMP_WORDS[i]}" in
            pitch | spectrum | notes | tune | plot | view | info | demo) cmd="${COMP_WORDS[i]}"; break ;;
        esac
    done
    COMPREPLY=()
    if [[ -z "$cmd" ]]; then
        mapfile -t COMPREPLY < <(compgen -W "$commands --help --version" -- "$cur")
        return
    fi
    case "$prev" in
        --channel) mapfile -t COMPREPLY < <(compgen -W "mix side left right" -- "$cur"); return ;;
        --format)
            case "$cmd" in
                pitch) mapfile -t COMPREPLY < <(compgen -W "csv tsv json" -- "$cur") ;;
                spectrum) mapfile -t COMPREPLY < <(compgen -W "csv npy npz" -- "$cur") ;;
                notes) mapfile -t COMPREPLY < <(compgen -W "csv tsv json labels mid" -- "$cur") ;;
            esac
            return ;;
        --unvoiced) mapfile -t COMPREPLY < <(compgen -W "keep zero empty" -- "$cur"); return ;;
        --bits) mapfile -t COMPREPLY < <(compgen -W "8 16 24 32 float" -- "$cur"); return ;;
        -o | --output)
            compopt -o filenames 2>/dev/null
            mapfile -t COMPREPLY < <(compgen -f -- "$cur")
            return ;;
        --hop | --lowest | --notes | --bins | --ref | --level-window | --start | --end | --threads | --width | \
            --height | --db-range | --rate | --channels | --voicing-threshold)
            return ;;  # a value of the user's own
    esac
    if [[ "$cur" == -* ]]; then
        local options
        case "$cmd" in
            pitch) options="-o --output --format --unvoiced --voicing-threshold $analysis" ;;
            notes) options="-o --output --format --voicing-threshold $analysis" ;;
            tune) options="-o --output --voicing-threshold $analysis" ;;
            spectrum) options="-o --output --format $analysis" ;;
            plot) options="-o --output --width --height --db-range --voicing-threshold $analysis" ;;
            view) options="-o --output --no-audio $analysis" ;;
            info) options="$analysis" ;;
            demo) options="--rate --channels --bits" ;;
        esac
        mapfile -t COMPREPLY < <(compgen -W "$options --help" -- "$cur")
        return
    fi
    compopt -o filenames 2>/dev/null
    mapfile -t COMPREPLY < <(compgen -d -- "$cur"; compgen -f -X '!*.@(wav|WAV|aif|aiff|AIF|AIFF|flac|FLAC|ogg|OGG|oga|opus|au|caf|w64|rf64|mp3|MP3)' -- "$cur")
}
complete -F _morvik morvik
