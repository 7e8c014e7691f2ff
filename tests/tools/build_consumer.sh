#!/usr/bin/env bash
# Builds the headless example against an installed SDK through CMake's
# find_package, as a program outside the project would:
#   build_consumer.sh SOURCE DIR [CMAKE_ARGS...]     gives DIR/build/example
set -euo pipefail
source=$1 dir=$2
shift 2
mkdir -p "$dir"
cat >"$dir/CMakeLists.txt" <<CMAKE
cmake_minimum_required(VERSION 3.25)
project(consumer C)
find_package(tarnapi 1 REQUIRED)
add_executable(example "$source/examples/headless_preview.c")
target_link_libraries(example PRIVATE tarn::tarnapi)
CMAKE
cmake -S "$dir" -B "$dir/build" -G Ninja "$@" >/dev/null
cmake --build "$dir/build" >/dev/null
