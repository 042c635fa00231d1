# fish completion for spanwick-scan.
# Written by spanwick-scan-option-docs from the program's table of
# options (src/scan/OptionTable.cpp): edit that, not this file.

# The words that are not options are folders.
complete -c spanwick-scan -f
complete -c spanwick-scan -n 'not string match -q -- "-*" (commandline -ct)' -a '(__fish_complete_directories (commandline -ct) folder)'
complete -c spanwick-scan -s t -l threshold -x -d 'list paths longer than N units'
complete -c spanwick-scan -l as-if-under -x -d 'count and show paths as if under PREFIX'
complete -c spanwick-scan -s H -l hidden -d 'search hidden entries too'
complete -c spanwick-scan -s E -l exclude -x -d 'pass over entries whose name matches GLOB'
complete -c spanwick-scan -s x -l one-file-system -d 'keep to each FOLDER\'s own file system'
complete -c spanwick-scan -l timeout -x -d 'pass over a folder on a share that does not answer'
complete -c spanwick-scan -l all-fixed-drives -d 'search every fixed drive instead of FOLDERs'
complete -c spanwick-scan -l format -x -a 'tsv csv jsonl' -d 'tsv, csv or jsonl'
complete -c spanwick-scan -s 0 -l print0 -d 'write each path followed by a NUL'
complete -c spanwick-scan -l names -x -a 'windows sharepoint' -d 'also list every name DEST refuses'
complete -c spanwick-scan -l plan -d 'write the fewest renames instead of the paths'
complete -c spanwick-scan -l keep -x -d 'with --plan, keep every name at least N units'
complete -c spanwick-scan -l no-rename -x -d 'with --plan, never rename a name GLOB matches'
complete -c spanwick-scan -l script -x -a 'sh powershell' -d 'with --plan, a script that carries the plan out'
complete -c spanwick-scan -s h -l help -d 'show the help and exit'
complete -c spanwick-scan -s V -l version -d 'show the version and exit'
