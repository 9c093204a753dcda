# bash completion for qorv-pack. Each command's options line must name
# exactly the options that command parses (a test compares them).

_qorv_pack_files() {
  # Packages (.tvl, .exe) and folders to reach them.
  compopt -o filenames 2>/dev/null
  local IFS=$'\n'
  COMPREPLY+=($(compgen -d -- "$1"))
  COMPREPLY+=($(compgen -f -X '!*.[tT][vV][lL]' -- "$1"))
  COMPREPLY+=($(compgen -f -X '!*.[eE][xX][eE]' -- "$1"))
}

_qorv_pack_folders() {
  compopt -o filenames 2>/dev/null
  local IFS=$'\n'
  COMPREPLY+=($(compgen -d -- "$1"))
}

_qorv_pack() {
  local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD-1]}
  COMPREPLY=()
  # "--output=FI": bash splits the word at '='.
  if [[ $prev == "=" && $COMP_CWORD -ge 2 ]]; then
    prev=${COMP_WORDS[COMP_CWORD-2]}
  elif [[ $cur == "=" ]]; then
    cur=""
  fi

  if [[ $COMP_CWORD -eq 1 ]]; then
    COMPREPLY=($(compgen -W "build cache diff extract keygen list mount sign sysinfo unmount verify --help --version" -- "$cur"))
    return
  fi

  local command=${COMP_WORDS[1]} options values
  case $command in
    build) options="--output --startup --stub --language --library --application --save --force --exclude --include --dry-run --quiet --json --reproducible --jobs --no-cache --cache-url --cache-read-only --sign --key --watch" ;;
    cache) options="--stats --clear" ;;
    diff) options="--json --jobs" ;;
    mount) options="--verify --jobs --pubkey --signature --background -o" ;;
    unmount) options="" ;;
    keygen) options="--output --no-password --force" ;;
    sign) options="--key --comment --force" ;;
    list) options="--json -h" ;;
    verify) options="--identifier --pubkey --signature --json --jobs" ;;
    extract) options="--force --sync --stdout --jobs" ;;
    sysinfo) options="--json" ;;
    *) return ;;
  esac

  case $prev in
    --output | --stub | --key | --pubkey | --signature)
      compopt -o filenames 2>/dev/null
      local IFS=$'\n'
      COMPREPLY=($(compgen -f -- "$cur"))
      return ;;
    --startup)
      compopt -o filenames 2>/dev/null
      local IFS=$'\n'
      COMPREPLY=($(compgen -f -X '!*.[tT][vV][xX]' -- "$cur"))
      return ;;
    --language)
      COMPREPLY=($(compgen -W "English Deutsch Français Español 简体中文" -- "$cur"))
      return ;;
    --jobs)
      values=$(seq 1 "$(nproc 2>/dev/null || echo 1)")
      COMPREPLY=($(compgen -W "$values" -- "$cur"))
      return ;;
    --exclude | --include | --identifier | --stdout | --comment | --cache-url)
      return ;;
    -o)
      COMPREPLY=($(compgen -W "allow_other" -- "$cur"))
      return ;;
  esac

  if [[ $cur == -* ]]; then
    COMPREPLY=($(compgen -W "$options --help" -- "$cur"))
    return
  fi

  # Which positional argument is this? Options with a value take the word after.
  local i word positional=0
  for ((i = 2; i < COMP_CWORD; i++)); do
    word=${COMP_WORDS[i]}
    case $word in
      --output | --startup | --stub | --language | --jobs | --exclude | --include | --identifier | --stdout | \
        --key | --pubkey | --signature | --comment | --cache-url | -o)
        [[ ${COMP_WORDS[i+1]} == "=" ]] && ((i++))
        ((i++)) ;;
      -*) ;;
      =) ((i++)) ;;
      *) ((positional++)) ;;
    esac
  done

  case $command in
    build) [[ $positional -eq 0 ]] && _qorv_pack_folders "$cur" ;;
    list | verify | sign) [[ $positional -eq 0 ]] && _qorv_pack_files "$cur" ;;
    diff) [[ $positional -le 1 ]] && _qorv_pack_files "$cur" ;;
    unmount) [[ $positional -eq 0 ]] && _qorv_pack_folders "$cur" ;;
    extract | mount)
      if [[ $positional -eq 0 ]]; then
        _qorv_pack_files "$cur"
      elif [[ $positional -eq 1 ]]; then
        _qorv_pack_folders "$cur"
      fi ;;
  esac
}

complete -F _qorv_pack qorv-pack
