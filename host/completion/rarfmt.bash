# bash completion for rarfmt: commands, their options, archives and files.
_rarfmt() {
  local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD-1]}
  local commands="a u f l x e t p d mkdir sfx info help"
  if [ "$COMP_CWORD" -eq 1 ]; then
    COMPREPLY=($(compgen -W "$commands --help --version" -- "$cur"))
    return
  fi
  local command=${COMP_WORDS[1]} options
  case $command in
    a|u|f) options="-f --format -d -m -M -s -e -L -P -p -r- -x -C -q -y -n --move --rebuild --sfx -v --plain --dest --title
                    --replace --ask --solid --exclude --password --quiet --yes --no-wait --help" ;;
    l) options="-v -x -P -q --exclude --password --quiet --help" ;;
    x|e) options="-o -y -n -x -P -q -v --links-outside --output --exclude --password --quiet --yes --help" ;;
    t) options="-x -P -q -v --links-outside --exclude --password --quiet --help" ;;
    p) options="-x -P -q -v --exclude --password --quiet --help" ;;
    d) options="-x -P -q --no-wait --exclude --password --quiet --help" ;;
    mkdir) options="-q --no-wait --help" ;;
    sfx) options="-q -v --plain --dest --title --replace --ask --help" ;;
    help) COMPREPLY=($(compgen -W "$commands" -- "$cur")); return ;;
    *) options="--help" ;;
  esac
  case $prev in
    -o|--output|-C|--dest) COMPREPLY=($(compgen -d -- "$cur")); return ;;
    -f|--format) COMPREPLY=($(compgen -W "rar20 rar15 rar5 4 5" -- "$cur")); return ;;
    -d) COMPREPLY=($(compgen -W "64 128 256 512 1024" -- "$cur")); return ;;
    -m) COMPREPLY=($(compgen -W "0 1 2 3 4" -- "$cur")); return ;;
    -P|--password|-x|--exclude|--title|-v) return ;;
  esac
  if [[ $cur == -* ]]; then
    COMPREPLY=($(compgen -W "$options" -- "$cur"))
  else
    COMPREPLY=($(compgen -f -- "$cur"))
  fi
}
complete -o filenames -F _rarfmt rarfmt
