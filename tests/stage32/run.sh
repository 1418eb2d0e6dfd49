# Guest, each run: the shipped 32-bit Tavrin.exe on 32-bit Wine, as a whole program, then the
# i686 in-process suites where the host put them in share/in/suites.
set -u
. /share/lib.sh
result() { echo "$*" >/share/out/result; }
choose_wine
if [ "$TAVRIN_PRESET" != mingw ]; then
    result "32-bit Wine does not start in the guest"
    exit 1
fi
# What the checks and suites take from the guest itself: Wine's Tahoma (every layout) and Marlett
# (the captions' boxes), and Liberation Sans, Arial's stand-in.
for file in /usr/share/wine/fonts/tahoma.ttf /usr/share/wine/fonts/tahomabd.ttf \
    /usr/share/wine/fonts/marlett.ttf /usr/share/fonts/truetype/liberation2/LiberationSans-Regular.ttf; do
    [ -f "$file" ] || {
        result "the guest lacks $file"
        exit 1
    }
done
# What runs on the host alone, against the x86_64 build of the same sources: none of it reaches
# code that only the 32-bit build has, and the guest lacks what it takes.
echo "stage32: left to the host: the clock scenario (it moves Wine's clock through a library" \
    "built with gcc -m32, and the guest has no compiler), the display and high-DPI scenarios and" \
    "the rest of the tray menu's (the screen saver's stand-in among them), and the German pass" \
    "(the guest has no de_DE locale data)"
grep -q "^TavrinTests\( \|$\)" /share/in/suites.list 2>/dev/null ||
    echo "stage32: left out: the i686 TavrinTests (CI runs it; TAVRIN_STAGE32_SUITES names the suites)"
start_xvfb
echo "stage32: starting Wine in the win32 prefix"
# The prefix already holds the virtual desktop and the fonts (prepare.sh): one Wine process,
# not lib.sh's four, is what this start costs on an emulated processor. It also raises the
# double-click time, from which the tray hint's delays derive: at the default the hint hides
# after 5 s, sooner than a window listing takes here.
export WINEPREFIX=/opt/tavrin/prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
# The locale and the zone the host pins for its suites: en-US to Wine, and UTC.
export LC_ALL=C.UTF-8 TZ=UTC
"$WINESERVER" -p
"$WINE" reg add 'HKCU\Control Panel\Mouse' /v DoubleClickSpeed /d 4000 /f >/dev/null 2>&1 </dev/null
cd /tmp || exit 1
failed=
echo "stage32: the 32-bit release Tavrin.exe, as a user meets it"
TAVRIN_EXE=/share/in/Tavrin.exe TAVRIN_WININFO=/share/in/WinInfo.exe TAVRIN_SCREENS=/share/out/screens \
    PYTHONPATH=/share PYTHONDONTWRITEBYTECODE=1 python3 /share/checks.py 2>/share/out/checks.log ||
    failed="$failed checks"
if [ -f /share/in/suites.list ]; then
    # Copied out of the shared folder: the suites write settings files beside themselves.
    cp -r /share/in/suites /tmp/suites
    # The resource test reads back both release executables, as on the host.
    export TAVRIN_RELEASE_EXES='Z:/share/in/Tavrin.exe|Z:/share/in/Tavrin64.exe'
    while read -r name filter; do
        echo "stage32: suite $name (i686)${filter:+, $filter}"
        started=$(date +%s)
        if "$WINE" "/tmp/suites/$name.exe" ${filter:+"$filter"} >"/share/out/$name.log" 2>&1 </dev/null; then
            echo "stage32: suite $name passed in $(($(date +%s) - started)) s"
        else
            echo "stage32: suite $name FAILED after $(($(date +%s) - started)) s"
            grep -a -E '^\[  FAILED  \]|needs .* beside it' "/share/out/$name.log" | sort -u | head -n 20 |
                sed 's/^/stage32:   /'
            failed="$failed $name"
        fi
    done </share/in/suites.list
fi
stop_wine
stop_xvfb
if [ -z "$failed" ]; then
    result pass
else
    result "failed in the guest:$failed"
fi
