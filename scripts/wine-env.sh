# Sourced by the wine helpers: the environment every wine process of the
# test runs shares. WINEPREFIX is set by the caller.

# A 32-bit prefix: the test programs are i686, and Debian's wine would make a
# 64-bit prefix when wine64 happens to be installed too.
export WINEARCH=win32
# wine's diagnostics would bury the test output.
export WINEDEBUG=-all
# No Mono or Gecko installer dialogs while the prefix is made (there is no
# display), and no menu entries or file associations written to the host.
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
# Never a window: wine must not look for an X server.
unset DISPLAY WAYLAND_DISPLAY
