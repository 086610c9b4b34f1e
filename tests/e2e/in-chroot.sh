#!/bin/sh
# Runs a command in a chroot whose root is not a mount point, the way many CI systems and containers
# give one: the system's folders (and the top folders of the command's absolute paths) bound into an
# empty folder. WebKit's sandbox cannot start there. Needs root and mount namespaces; exits 125 when
# it cannot set the chroot up.
if [ "${1:-}" != "--inside" ]; then
    unshare --mount --propagation private true 2>/dev/null || exit 125
    exec unshare --mount --propagation private "$0" --inside "$@"
fi
shift
root="$(mktemp -d)" || exit 125
tops="usr etc dev proc sys tmp var"
for arg in "$@"; do
    case "$arg" in /*) top="${arg#/}"; tops="$tops ${top%%/*}" ;; esac
done
for top in $tops; do
    [ -e "$root/$top" ] && continue
    if [ -L "/$top" ]; then
        cp -P "/$top" "$root/$top"
    elif [ -d "/$top" ]; then
        mkdir "$root/$top" && mount --rbind "/$top" "$root/$top" || { echo "in-chroot: cannot bind /$top" >&2; exit 125; }
    fi
done
for link in bin sbin lib lib32 lib64 libx32; do
    [ -L "/$link" ] && [ ! -e "$root/$link" ] && cp -P "/$link" "$root/$link"
    [ -d "/$link" ] && [ ! -e "$root/$link" ] && mkdir "$root/$link" && mount --rbind "/$link" "$root/$link"
done
cd / && exec chroot "$root" "$@"
