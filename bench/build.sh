# shellcheck shell=bash
# The build step of the benches, sourced by bench/*.sh.
#
# bench_build DEFAULT_DIR [--for TEXT] TARGET... [-- CONFIGURE_ARGUMENT...]
#   Sets build to the build folder and builds the TARGETs there: with BENCH_USE_BUILD set, that
#   folder, in its own build type and never configured; otherwise BENCH_BUILD_DIR (DEFAULT_DIR when
#   unset), configured as a release build with the CONFIGURE_ARGUMENTs. Says on stderr what it
#   builds where (TEXT after "(release)", such as the address a build is made for); when a step
#   fails, shows its log (the end of it for the build) and ends the script with status 1.

bench_build() {
    local note="" targets=() configure=()
    build="${BENCH_BUILD_DIR:-$1}"
    shift
    if [ "${1:-}" = --for ]; then
        note=" for $2"
        shift 2
    fi
    while [ "$#" -gt 0 ] && [ "$1" != -- ]; do
        targets+=("$1")
        shift
    done
    if [ "$#" -gt 0 ]; then shift; fi
    configure=("$@")

    local repo what="${targets[0]}" target
    repo="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
    for target in "${targets[@]:1}"; do what+=" and $target"; done

    if [ -n "${BENCH_USE_BUILD:-}" ]; then
        build="$(cd "$BENCH_USE_BUILD" && pwd)"
        echo "building $what in $build" >&2
    else
        echo "building $what (release)$note in $build" >&2
    fi
    # In a subshell, so that the log goes however the step ends and the script's own traps stay.
    (
        log="$(mktemp /tmp/tovix-bench-build-XXXXXX.log)"
        trap 'rm -f "$log"' EXIT
        if [ -z "${BENCH_USE_BUILD:-}" ]; then
            cmake -S "$repo" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release "${configure[@]}" >"$log" 2>&1 \
                || { cat "$log" >&2; exit 1; }
        fi
        cmake --build "$build" --target "${targets[@]}" >"$log" 2>&1 || { tail -40 "$log" >&2; exit 1; }
    ) || exit 1
}
