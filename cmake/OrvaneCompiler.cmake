# Compiler launcher, warnings and precompiled headers shared by every target.

find_program(CCACHE_PROGRAM ccache)
if(CCACHE_PROGRAM)
    # The cache lives in the user's home (outside the clone) so a clean clone still hits it.
    # The sloppiness settings let ccache reuse objects compiled against a precompiled header.
    set(_orvane_launcher ${CMAKE_COMMAND} -E env
        "CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime"
        "CCACHE_BASEDIR=${CMAKE_SOURCE_DIR}"
        ${CCACHE_PROGRAM})
    set(CMAKE_CXX_COMPILER_LAUNCHER ${_orvane_launcher})
endif()

function(orvane_warnings target)
    target_compile_options(${target} PRIVATE -Wall -Wextra -Wno-missing-field-initializers)
endfunction()

# One precompiled header of the Qt headers everyone includes; targets reuse it where flags allow.
function(orvane_pch target)
    target_precompile_headers(${target} PRIVATE ${PROJECT_SOURCE_DIR}/src/pch/orvane_pch.h)
    if(CCACHE_PROGRAM)
        target_compile_options(${target} PRIVATE -fpch-preprocess)
    endif()
endfunction()

# CMake 3.25 with Ninja does not run AUTOMOC again when a source file is added to a target (its
# bookkeeping is only an order-only dependency), so a new file's "<name>.moc" is never generated.
# When the target's list of sources changed since the last configure, drop the AUTOMOC time stamp.
function(orvane_autogen_follows_sources target)
    get_target_property(_sources ${target} SOURCES)
    string(MD5 _hash "${_sources}")
    set(_record ${CMAKE_CURRENT_BINARY_DIR}/CMakeFiles/${target}_autogen_sources.md5)
    set(_old "")
    if(EXISTS ${_record})
        file(READ ${_record} _old)
    endif()
    if(NOT _old STREQUAL _hash)
        file(REMOVE ${CMAKE_CURRENT_BINARY_DIR}/${target}_autogen/timestamp)
        file(WRITE ${_record} ${_hash})
    endif()
endfunction()
