# Guest, once per image: the win32 prefix that every run starts from.
set -eu
. /share/lib.sh
choose_wine
[ "$TAVRIN_PRESET" = mingw ] || { echo "stage32: 32-bit Wine does not start in the guest"; exit 1; }
start_xvfb
echo "stage32: making the win32 prefix (about a minute)"
# On an emulated processor that the host is also building on, wineboot now and then gives up on a
# new prefix half made: it gets three goes, each from nothing, and its errors reach the console.
prefix=/opt/tavrin/prefix
for attempt in 1 2 3; do
    status=0
    mkdir -p "$prefix"
    WINEPREFIX=$prefix WINEDEBUG=err+all WINEDLLOVERRIDES="mscoree,mshtml=" \
        "$WINE" wineboot -i >/tmp/wineboot.log 2>&1 </dev/null || status=$?
    WINEPREFIX=$prefix "$WINESERVER" -w
    [ "$status" -eq 0 ] && [ -f "$prefix/system.reg" ] && break
    echo "stage32: wineboot's try $attempt ended with $status; its last words:"
    tail -n 8 /tmp/wineboot.log | sed 's/^/stage32:   /'
    WINEPREFIX=$prefix "$WINESERVER" -k 2>/dev/null || true
    WINEPREFIX=$prefix "$WINESERVER" -w
    rm -rf "$prefix"
    [ "$attempt" -lt 3 ] || exit 1
done
start_wine "$prefix"
stop_wine
"$WINESERVER" -w
stop_xvfb
if [ ! -f "$prefix/system.reg" ] || [ -d "$prefix/drive_c/windows/syswow64" ]; then
    echo "stage32: wineboot made no win32 prefix"
    exit 1
fi
echo pass >/share/out/result
