# Sourced by the scripts: paths and compiler cache settings shared by every build.
QUILLO_ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
export QUILLO_ROOT
export CCACHE_BASEDIR="$QUILLO_ROOT"
export CCACHE_NOHASHDIR=true
export CCACHE_DIR="${CCACHE_DIR:-$HOME/.cache/quillo-ccache}"
export CCACHE_MAXSIZE="${CCACHE_MAXSIZE:-5G}"

# quillo_configure BUILD_DIR [cmake args...]
quillo_configure() {
  local dir=$1; shift
  if [ ! -f "$dir/build.ninja" ]; then
    cmake -S "$QUILLO_ROOT" -B "$dir" -G Ninja "$@" >/dev/null
  else
    cmake "$dir" "$@" >/dev/null
  fi
}
