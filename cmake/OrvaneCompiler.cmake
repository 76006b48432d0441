# Compiler launcher, linker, unity builds, warnings and the precompiled header shared by every target.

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

# Unity (jumbo) build: each target compiles its sources in batches merged into one translation unit, so
# Qt, QCoro and our own headers are parsed once per batch instead of once per file. OFF builds file by
# file (precise errors, and the check that every file includes what it uses).
option(ORVANE_UNITY "Compile the sources of each target in merged batches (unity build)" ON)
set(ORVANE_UNITY_BATCH_SIZE 8 CACHE STRING "Sources per merged batch of a unity build (0: a whole target)")
if(ORVANE_UNITY)
    set(CMAKE_UNITY_BUILD ON)
    set(CMAKE_UNITY_BUILD_BATCH_SIZE ${ORVANE_UNITY_BATCH_SIZE})
endif()

# The fastest linker installed: mold, else lld, else the compiler's default.
set(ORVANE_LINKER "auto" CACHE STRING "Linker passed to -fuse-ld (auto: mold, else lld, else the default)")
if(ORVANE_LINKER STREQUAL "auto")
    include(CheckLinkerFlag)
    foreach(_ld mold lld)
        check_linker_flag(CXX "-fuse-ld=${_ld}" ORVANE_HAVE_LINKER_${_ld})
        if(ORVANE_HAVE_LINKER_${_ld})
            add_link_options(-fuse-ld=${_ld})
            break()
        endif()
    endforeach()
elseif(ORVANE_LINKER)
    add_link_options(-fuse-ld=${ORVANE_LINKER})
endif()

function(orvane_warnings target)
    target_compile_options(${target} PRIVATE -Wall -Wextra -Wno-missing-field-initializers)
    if(ORVANE_UNITY)
        # Merged into a batch, a source file counts as a header to GCC, which then warns about every
        # coroutine frame holding a type of that file's anonymous namespace. The file-by-file build keeps
        # the warning for real headers.
        target_compile_options(${target} PRIVATE -Wno-subobject-linkage)
    endif()
endfunction()

# One precompiled header of the Qt and QCoro headers everyone includes, compiled once by orvane_pch and
# reused by every target that calls orvane_pch(<target>). Reuse needs the same compiler flags where they
# shape the header (all targets are -fPIC, Qt's requirement); -Winvalid-pch reports a target whose flags
# drifted apart, which would otherwise parse the headers again silently.
function(orvane_pch target)
    if(NOT TARGET orvane_pch)
        add_library(orvane_pch OBJECT ${PROJECT_SOURCE_DIR}/src/pch/orvane_pch.cpp)
        target_link_libraries(orvane_pch PRIVATE Qt6::Core QCoro6::Core)
        set_target_properties(orvane_pch PROPERTIES AUTOMOC OFF AUTORCC OFF POSITION_INDEPENDENT_CODE ON)
        target_precompile_headers(orvane_pch PRIVATE ${PROJECT_SOURCE_DIR}/src/pch/orvane_pch.h)
        orvane_warnings(orvane_pch)
        if(CCACHE_PROGRAM)
            target_compile_options(orvane_pch PRIVATE -fpch-preprocess)
        endif()
    endif()
    target_precompile_headers(${target} REUSE_FROM orvane_pch)
    target_compile_options(${target} PRIVATE -Winvalid-pch)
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
