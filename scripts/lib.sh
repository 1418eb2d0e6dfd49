# Shared by scripts/test, run and bench: an Xvfb and a Wine prefix of the caller's own, and
# stopping exactly those again.

# Starts Xvfb on a free display and sets DISPLAY and XVFB_PID.
start_xvfb() {
    local size=${1:-1280x800x24} fifo
    fifo=$(mktemp -u)
    mkfifo "$fifo"
    Xvfb -displayfd 3 -screen 0 "$size" -nolisten tcp 3>"$fifo" >/dev/null 2>&1 &
    XVFB_PID=$!
    local number
    read -r number <"$fifo"
    rm -f "$fifo"
    export DISPLAY=":$number"
}

# Both stops may run twice (once in order, once from an exit trap) and never fail: under set -e a
# failing last command of an && list would end the caller with that status.
stop_xvfb() {
    if [ -n "${XVFB_PID:-}" ]; then
        kill "$XVFB_PID" 2>/dev/null || true
        wait "$XVFB_PID" 2>/dev/null || true
    fi
    XVFB_PID=
}

# The Wine that runs this machine's test builds: 32-bit Wine where the kernel executes 32-bit
# code, else 64-bit Wine with the x86_64 build of the same sources. TAVRIN_WINE=64 takes the
# second path on any machine (and with it, in scripts/test, the 32-bit stage), so that a machine
# with 32-bit execution can test what one without it runs. Sets TAVRIN_PRESET, WINE and
# WINESERVER (wine's own scripts pick the 32-bit loader whenever it is installed), and
# TAVRIN_BUILD, that preset's build folder. Call it from the repository's top folder.
runs_32bit_wine() {
    [ "${TAVRIN_WINE:-}" != 64 ] && /usr/lib/wine/wine --version >/dev/null 2>&1
}
choose_wine() {
    case "${TAVRIN_WINE:-}" in
    "" | 64) ;;
    *)
        echo "TAVRIN_WINE may be 64 (the x86_64 build under 64-bit Wine) or unset, not '$TAVRIN_WINE'." >&2
        return 1
        ;;
    esac
    if runs_32bit_wine; then
        TAVRIN_PRESET=mingw TAVRIN_BUILD=$PWD/build
        WINE=/usr/lib/wine/wine WINESERVER=/usr/lib/wine/wineserver32
        export WINEARCH=win32
    else
        TAVRIN_PRESET=mingw64 TAVRIN_BUILD=$PWD/build64
        WINE=/usr/lib/wine/wine64 WINESERVER=/usr/lib/wine/wineserver64
        export WINEARCH=win64
    fi
    export WINE WINESERVER WINELOADER=$WINE
}

# Creates (or reuses) a Wine prefix at $1 with a 1024x700 virtual desktop, and keeps one
# wineserver alive for it. Sets WINEPREFIX.
start_wine() {
    export WINEPREFIX=$1 WINEDEBUG=${WINEDEBUG:--all} WINEDLLOVERRIDES="mscoree,mshtml="
    mkdir -p "$WINEPREFIX"
    if [ ! -f "$WINEPREFIX/system.reg" ]; then
        # On a loaded machine wineboot now and then breaks off a new prefix half made (status 53,
        # a system.reg of a few KB): it gets one more go from nothing.
        if ! "$WINE" wineboot -i >/dev/null 2>&1; then
            "$WINESERVER" -k 2>/dev/null || true
            "$WINESERVER" -w
            rm -rf "${WINEPREFIX:?}"/*
            "$WINE" wineboot -i >/dev/null 2>&1
        fi
        "$WINESERVER" -w
    fi
    "$WINE" reg add 'HKCU\Software\Wine\Explorer' /v Desktop /d Default /f >/dev/null 2>&1
    "$WINE" reg add 'HKCU\Software\Wine\Explorer\Desktops' /v Default /d 1024x700 /f >/dev/null 2>&1
    "$WINE" reg add 'HKCU\Software\Wine\Fonts\Replacements' /v Arial /d 'Liberation Sans' /f >/dev/null 2>&1
    # Captions draw their close, minimize and maximize boxes as letters of the symbol font
    # Marlett. Debian's Wine looks for its own fonts in the data folder's ../fonts, fontconfig's
    # /usr/share/fonts, while fonts-wine installs them to /usr/share/wine/fonts: without this
    # entry a caption shows the letter "r" where its cross belongs.
    "$WINE" reg add 'HKLM\Software\Microsoft\Windows NT\CurrentVersion\Fonts' /v 'Marlett (TrueType)' \
        /d 'Z:\usr\share\wine\fonts\marlett.ttf' /f >/dev/null 2>&1
    "$WINESERVER" -w
    "$WINESERVER" -p
    # The services the first Wine process starts hold its output open while the server lives.
    "$WINE" cmd /c exit >/dev/null 2>&1 </dev/null
}

stop_wine() {
    if [ -n "${WINEPREFIX:-}" ]; then
        "$WINESERVER" -k 2>/dev/null || true
    fi
}
