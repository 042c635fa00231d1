# bash completion for spanwick-scan.
# Written by spanwick-scan-option-docs from the program's table of
# options (src/scan/OptionTable.cpp): edit that, not this file.
_spanwick_scan() {
  local cur=${COMP_WORDS[COMP_CWORD]} prev= i
  ((COMP_CWORD > 0)) && prev=${COMP_WORDS[COMP_CWORD-1]}
  # bash splits --format=csv at "=" into three words.
  if [[ $cur == = ]] && ((COMP_CWORD > 1)); then
    cur=
  elif [[ $prev == = ]] && ((COMP_CWORD > 2)); then
    prev=${COMP_WORDS[COMP_CWORD-2]}
  fi
  # After "--" every word is a folder.
  for ((i = 1; i < COMP_CWORD; i++)); do
    if [[ ${COMP_WORDS[i]} == -- ]]; then
      compopt -o filenames 2>/dev/null
      mapfile -t COMPREPLY < <(compgen -d -- "$cur")
      return 0
    fi
  done
  case $prev in
    --format)
      mapfile -t COMPREPLY < <(compgen -W 'tsv csv jsonl' -- "$cur")
      return 0 ;;
    --names)
      mapfile -t COMPREPLY < <(compgen -W 'windows sharepoint' -- "$cur")
      return 0 ;;
    --script)
      mapfile -t COMPREPLY < <(compgen -W 'sh powershell' -- "$cur")
      return 0 ;;
    -t|--threshold|--as-if-under|-E|--exclude|--timeout|--keep|--no-rename)
      COMPREPLY=()
      return 0 ;;
  esac
  if [[ $cur == -* ]]; then
    mapfile -t COMPREPLY < <(compgen -W '-t --threshold --as-if-under -H --hidden -E --exclude -x --one-file-system --timeout --all-fixed-drives --format -0 --print0 --names --plan --keep --no-rename --script -h --help -V --version' -- "$cur")
    return 0
  fi
  compopt -o filenames 2>/dev/null
  mapfile -t COMPREPLY < <(compgen -d -- "$cur")
}
complete -F _spanwick_scan spanwick-scan
