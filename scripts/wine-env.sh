# Sourced by the wine helpers: the environment every wine process of the
# test runs shares. WINEPREFIX is set by the caller, and ORVEK_WINE_ARCH
# (win32 or win64) when it knows the width of the programs to run.

# The width of the prefix: the one asked for, else the one the prefix was
# made with (wine notes it in system.reg). Debian's wine makes a 64-bit
# prefix whenever wine64 is installed, so a 32-bit tree must ask.
orvek_made_arch=""
if [ -f "$WINEPREFIX/system.reg" ]; then
    orvek_made_arch=$(sed -n 's/^#arch=\(win32\|win64\)$/\1/p' "$WINEPREFIX/system.reg" | head -n 1)
fi
orvek_arch=${ORVEK_WINE_ARCH:-$orvek_made_arch}
case $orvek_arch in
win32 | win64) ;;
"")
    echo "wine: no architecture for the new prefix $WINEPREFIX (win32 or win64)" >&2
    return 2
    ;;
*)
    echo "wine: unknown architecture '$orvek_arch' (win32 or win64)" >&2
    return 2
    ;;
esac
# wine would refuse the prefix with a message that does not name the cure.
if [ -n "$orvek_made_arch" ] && [ "$orvek_made_arch" != "$orvek_arch" ]; then
    echo "wine: the prefix $WINEPREFIX is $orvek_made_arch, the programs need $orvek_arch;" \
        "remove the folder and it is made anew" >&2
    return 2
fi
export WINEARCH=$orvek_arch
unset orvek_made_arch orvek_arch

# wine's diagnostics would bury the test output.
export WINEDEBUG=-all
# No Mono or Gecko installer dialogs while the prefix is made (there is no
# display), and no menu entries or file associations written to the host.
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
# Never a window: wine must not look for an X server.
unset DISPLAY WAYLAND_DISPLAY
