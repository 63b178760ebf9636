add_library(game_warnings INTERFACE)
target_compile_options(game_warnings INTERFACE
  -Wall -Wextra -Wshadow -Wconversion -Wno-sign-conversion -Wnon-virtual-dtor -Werror=return-type)
