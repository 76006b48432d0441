# ORVANE_SANITIZE=address,undefined builds every target with those sanitizers, in a build folder of its own
# (scripts/test-asan uses build-asan/). Any report ends the process with a failure, so a test that meets one
# fails; the tests' environment (tests/CMakeLists.txt) adds the sanitizers' run-time options.
set(ORVANE_SANITIZE "" CACHE STRING "Sanitizers to build with, comma-separated: address, undefined, leak (empty: none)")
if(ORVANE_SANITIZE)
    if(NOT ORVANE_SANITIZE MATCHES "^(address|undefined|leak)(,(address|undefined|leak))*$")
        message(FATAL_ERROR "ORVANE_SANITIZE: a comma-separated list of address, undefined and leak, not "
                            "'${ORVANE_SANITIZE}'")
    endif()
    add_compile_options(-fsanitize=${ORVANE_SANITIZE} -fno-sanitize-recover=all -fno-omit-frame-pointer)
    add_link_options(-fsanitize=${ORVANE_SANITIZE})
endif()
