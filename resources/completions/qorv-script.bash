# bash completion for qorv-script. The options line must name exactly the
# options of qorv-script --help (a test compares them).

_qorv_script() {
  local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD-1]}
  local options="-e --eval --languages -h --help -V --version"
  COMPREPLY=()
  case $prev in
    -e | --eval) return ;;
    --languages)
      compopt -o filenames 2>/dev/null
      local IFS=$'\n'
      COMPREPLY=($(compgen -f -- "$cur"))
      return ;;
  esac
  # After the script (or -e CODE) come the script's own arguments.
  local i
  for ((i = 1; i < COMP_CWORD; i++)); do
    case ${COMP_WORDS[i]} in
      -e | --eval | --) return ;;
      --languages) ((i++)) ;;
      -*) ;;
      *) return ;;
    esac
  done
  if [[ $cur == -* ]]; then
    COMPREPLY=($(compgen -W "$options" -- "$cur"))
    return
  fi
  compopt -o filenames 2>/dev/null
  local IFS=$'\n'
  COMPREPLY=($(compgen -d -- "$cur") $(compgen -f -X '!*.js' -- "$cur"))
}

complete -F _qorv_script qorv-script
