# One warning set for every target of the project.
add_library(mevo_warnings INTERFACE)
target_compile_options(mevo_warnings INTERFACE
  -Wall -Wextra -Wpedantic -Wshadow -Wcast-align -Wunused
  -Woverloaded-virtual -Wimplicit-fallthrough -Wformat=2)
if(MEVO_WERROR)
  target_compile_options(mevo_warnings INTERFACE -Werror)
endif()
if(MEVO_SANITIZE)
  # float-cast-overflow is not part of "undefined": a rate or ratio at its
  # extremes must not convert a double beyond an integer's range.
  target_compile_options(mevo_warnings INTERFACE -fsanitize=address,undefined,float-cast-overflow
    -fno-sanitize-recover=undefined,float-cast-overflow -fno-omit-frame-pointer)
  target_link_options(mevo_warnings INTERFACE -fsanitize=address,undefined,float-cast-overflow)
endif()
