#!/bin/sh
# Runs a Windows program under Wine, for CTest and by hand:
#   cmake/wine-run.sh PROGRAM.exe [ARGS...]
# The MinGW runtime DLLs (and the ';'-separated Windows folders in
# WINE_EXTRA_PATH, e.g. Qt's bin) are on its DLL search path. The Wine prefix
# is WINEPREFIX, or one of the editor's own in the user's cache; its first
# start takes a while.
WINEPREFIX="${WINEPREFIX:-${XDG_CACHE_HOME:-$HOME/.cache}/murkova/wine}"
export WINEPREFIX
export WINEDEBUG="${WINEDEBUG:--all}"
# No prompts for Mono or Gecko, which nothing here needs.
export WINEDLLOVERRIDES="${WINEDLLOVERRIDES:-mscoree,mshtml=}"
# The compiler knows where its runtime DLLs are; Wine sees / as drive Z:.
winpath() { printf 'Z:%s' "$1" | tr / '\\'; }
gcc_dlls=$(dirname "$(x86_64-w64-mingw32-g++-posix -print-file-name=libstdc++-6.dll)")
mingw="$(winpath "$gcc_dlls");$(winpath /usr/x86_64-w64-mingw32/lib)"
export WINEPATH="$mingw${WINE_EXTRA_PATH:+;$WINE_EXTRA_PATH}"
# Wine hands QT_* variables to a Windows program only when they are spelled
# WINEQT_*. QtTest prints to the debugger, not stderr, without a console
# unless QT_FORCE_STDERR_LOGGING is set.
for var in $(env | sed -n 's/^\(QT_[A-Za-z0-9_]*\)=.*/\1/p'); do
  eval "export WINE$var=\"\$$var\""
done
export WINEQT_FORCE_STDERR_LOGGING="${WINEQT_FORCE_STDERR_LOGGING:-1}"
exec wine "$@"
