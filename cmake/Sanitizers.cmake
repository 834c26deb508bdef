# AddressSanitizer and UndefinedBehaviorSanitizer for the whole build, with
# every UB report fatal so that a test fails on the first one.
if(ORVEK_SANITIZE)
    add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=all
                        -fno-omit-frame-pointer)
    add_link_options(-fsanitize=address,undefined)
endif()

# The fuzz targets instrument every library object for coverage as well.
if(ORVEK_FUZZ)
    add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer)
    add_link_options(-fsanitize=address,undefined)
endif()
