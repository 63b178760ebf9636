# Windows build with MinGW-w64: static runtime, GUI subsystem, 16 MiB main-thread stack.
add_compile_definitions(WIN32_LEAN_AND_MEAN NOMINMAX UNICODE _UNICODE _WIN32_WINNT=0x0A00)
add_link_options(-static -Wl,--stack,16777216)

add_library(game_win_libs INTERFACE)
target_link_libraries(game_win_libs INTERFACE
  d3d12 dxgi winhttp ws2_32 ole32 user32 kernel32 ntdll)

if(DEFINED ENV{GAME_DEPS_DIR})
  set(game_default_deps "$ENV{GAME_DEPS_DIR}")
else()
  set(game_default_deps "${CMAKE_SOURCE_DIR}/.deps")
endif()
set(GAME_DEPS_DIR "${game_default_deps}" CACHE PATH "Folder of the project's extracted dependencies")
set(GTest_DIR "${GAME_DEPS_DIR}/gtest-mingw/lib/cmake/GTest")
find_package(GTest REQUIRED CONFIG)

# Every Windows program the build and ctest start (the shader compiler, test discovery, the
# tests) runs under Wine through the project's launcher, which fixes Wine's address-space layout.
find_program(WINE_PROGRAM NAMES wine REQUIRED)  # the launcher runs it from PATH
set(CMAKE_CROSSCOMPILING_EMULATOR "${CMAKE_SOURCE_DIR}/scripts/wine_run.sh")
