# One warning set for every target of the project.
add_library(mevo_warnings INTERFACE)
target_compile_options(mevo_warnings INTERFACE
  -Wall -Wextra -Wpedantic -Wshadow -Wcast-align -Wunused
  -Woverloaded-virtual -Wimplicit-fallthrough -Wformat=2)
if(MEVO_WERROR)
  target_compile_options(mevo_warnings INTERFACE -Werror)
endif()
if(MEVO_SANITIZE)
  target_compile_options(mevo_warnings INTERFACE -fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
  target_link_options(mevo_warnings INTERFACE -fsanitize=address,undefined)
endif()
