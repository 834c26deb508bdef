# Warnings are errors on both compilers; orvek_warnings carries the flags to
# every target of the project (not to third-party code such as GoogleTest).
add_library(orvek_warnings INTERFACE)
target_compile_options(orvek_warnings INTERFACE
    -Wall -Wextra -Wpedantic -Wshadow
    -Wno-unused-parameter -Werror)
