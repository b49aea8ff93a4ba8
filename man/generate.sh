#!/bin/sh
# Writes the manual pages, gzipped, into OUT:
#   krvadm.8.gz            the tool, its global options and its command groups
#   krvadm-GROUP.8.gz      one page for each command group in `krvadm --help`,
#                          with the help of each of the group's commands
#   korvan-hbaconf.8.gz    the registration tool
# from the tools' own --help, completed by the texts in TEXTS: NAME.h2m for a
# page NAME when it exists, and krvadm-command.h2m for every group's page.
# Each NAME=VALUE puts VALUE in place of @NAME@ in the texts (the installed
# paths the examples give).
#   generate.sh KRVADM HBACONF TEXTS OUT VERSION [NAME=VALUE...]
set -eu

krvadm=$1
hbaconf=$2
out=$4
version=$5
help2man=${HELP2MAN:-help2man}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
rm -rf "$out"
mkdir -p "$out" "$work/texts"

substitutions=""
for pair in "$@"; do
    case "$pair" in
    *=*) substitutions="$substitutions -e s|@${pair%%=*}@|${pair#*=}|g" ;;
    esac
done
for text in "$3"/*.h2m; do
    # shellcheck disable=SC2086 # one sed expression each
    sed -e '' $substitutions "$text" >"$work/texts/${text##*/}"
done
texts=$work/texts

# The "Subcommands:" block of a help text on standard input, as NAME<TAB>SUMMARY.
subcommands() {
    awk '/^Subcommands:/ { on = 1; next }
         on && /^[^ ]/ { on = 0 }
         on && /^  [^ ]/ { name = $1; sub(/^  [^ ]+ */, ""); print name "\t" $0 }'
}

# A help text on standard input without the exit codes at its end.
without_exit_codes='sed "/^Exit status:\$/,\$d"'

# A help text on standard input as literal roff lines.
literal() {
    printf '.nf\n'
    sed -e 's/\\/\\e/g' -e "s/^\\([.']\\)/\\\\\\&\\1/"
    printf '.fi\n'
}

# page NAME SUMMARY INCLUDE COMMAND...: runs help2man on a wrapper named NAME
# that runs COMMAND, with the generated material INCLUDE (when it is not empty)
# and the texts of NAME, last, so that their sections of their own
# (DIAGNOSTICS) follow the commands and the exit status. Every help of krvadm
# ends with its exit codes, which the texts give as the EXIT STATUS section:
# the wrapper leaves them out.
page() {
    name=$1
    summary=$2
    include=$3
    shift 3
    wrapper="$work/bin/$name"
    mkdir -p "$work/bin"
    {
        printf '#!/bin/sh\n'
        for word in "$@"; do
            printf " '%s'" "$word"
        done
        printf ' "$@" | %s\n' "$without_exit_codes"
    } >"$wrapper"
    chmod +x "$wrapper"
    set -- --no-info --section 8 --version-string "$version" --name "$summary"
    [ -s "$include" ] && set -- "$@" --include "$include"
    [ "${name#krvadm-}" != "$name" ] && set -- "$@" --include "$texts/krvadm-command.h2m"
    set -- "$@" --opt-include "$texts/$name.h2m"
    "$help2man" "$@" --output "$work/$name.8" "$wrapper"
    gzip -9n <"$work/$name.8" >"$out/$name.8.gz"
}

# A summary as a manual page's NAME line has it: a capital that starts a
# lower-case word in lower case ("List the adapters", but "SIMULATOR ONLY").
lowered() { printf '%s' "$1" | sed 's/^\([A-Z]\)\([a-z]\)/\L\1\E\2/'; }

"$krvadm" --help | subcommands >"$work/groups"
[ -s "$work/groups" ] || { echo "generate.sh: krvadm --help lists no commands" >&2; exit 1; }

see_also=""
while IFS="	" read -r group summary; do
    include="$work/krvadm-$group.h2m"
    "$krvadm" "$group" --help | subcommands >"$work/commands"
    if [ -s "$work/commands" ]; then
        printf '[COMMANDS]\n' >"$include"
        while IFS="	" read -r command _; do
            printf '.SS "krvadm %s %s"\n' "$group" "$command"
            "$krvadm" "$group" "$command" --help | eval "$without_exit_codes" | literal
        done <"$work/commands" >>"$include"
    else
        : >"$include"
    fi
    page "krvadm-$group" "$(lowered "$summary")" "$include" "$krvadm" "$group"
    see_also="$see_also.BR krvadm-$group (8),
"
done <"$work/groups"

printf '[SEE ALSO]\n%s.BR korvan-hbaconf (8)\n' "$see_also" >"$work/krvadm.h2m"
page krvadm "list and manage Korvan Fibre Channel adapters" "$work/krvadm.h2m" "$krvadm"

printf '[SEE ALSO]\n.BR krvadm (8)\n' >"$work/korvan-hbaconf.h2m"
page korvan-hbaconf "register a vendor library with the common HBA API library" \
    "$work/korvan-hbaconf.h2m" "$hbaconf"
