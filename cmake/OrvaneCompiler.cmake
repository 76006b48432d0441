# Compiler launcher, linker, unity builds, warnings and the precompiled header shared by every target.

# orvane_common_folder(<out> <path>...): the deepest folder that holds every path.
function(orvane_common_folder out)
    set(_common "")
    foreach(_path IN LISTS ARGN)
        cmake_path(NORMAL_PATH _path)
        string(REGEX REPLACE "/+$" "" _path "${_path}")
        if(_common STREQUAL "")
            set(_common "${_path}")
        endif()
        while(NOT _common STREQUAL "/")
            string(FIND "${_path}/" "${_common}/" _at)
            if(_at EQUAL 0)
                break()
            endif()
            get_filename_component(_common "${_common}" DIRECTORY)
        endwhile()
    endforeach()
    set(${out} "${_common}" PARENT_SCOPE)
endfunction()

find_program(CCACHE_PROGRAM ccache)
if(CCACHE_PROGRAM)
    # The cache lives in the user's home (outside the clone). A clone in another folder hits it only when
    # nothing ccache hashes names the folder: ccache rewrites absolute paths under the base folder (the one
    # holding both the sources and the build) to relative ones, the unity batches include their sources by
    # relative paths, the precompiled header names its headers by <name>, and debug information records
    # the folder as "." (so the working folder need not be hashed either).
    # A build folder far from the sources (only "/" holds both) shares nothing: no base folder then, which
    # would also rewrite the system's headers.
    orvane_common_folder(_orvane_base_dir "${CMAKE_SOURCE_DIR}" "${CMAKE_BINARY_DIR}")
    set(_orvane_launcher ${CMAKE_COMMAND} -E env
        "CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime")
    if(NOT _orvane_base_dir STREQUAL "/")
        list(APPEND _orvane_launcher "CCACHE_BASEDIR=${_orvane_base_dir}" "CCACHE_NOHASHDIR=1")
        add_compile_options("-fdebug-prefix-map=${_orvane_base_dir}=.")
    endif()
    set(CMAKE_CXX_COMPILER_LAUNCHER ${_orvane_launcher} ${CCACHE_PROGRAM})
endif()

# Unity (jumbo) build: each target compiles its sources in batches merged into one translation unit, so
# Qt, QCoro and our own headers are parsed once per batch instead of once per file. OFF builds file by
# file (precise errors, and the check that every file includes what it uses).
#
# The batches are our own rather than CMake's UNITY_BUILD, whose batch files include each source by its
# absolute path: their text then differs in every clone and ccache never reuses an object across folders.
# Ours include by a path relative to the batch file. The sources stay in their targets as header-only
# files, so AUTOMOC still scans them and their "<name>.moc" is generated. Every target of the project is
# batched at the end of the configure step; a target opts out with the UNITY_BUILD property set to OFF,
# a source with SKIP_UNITY_BUILD_INCLUSION (e.g. a generated one).
option(ORVANE_UNITY "Compile the sources of each target in merged batches (unity build)" ON)
set(ORVANE_UNITY_BATCH_SIZE 8 CACHE STRING "Sources per merged batch of a unity build (0: a whole target)")

# Writes <file> only when its text changes, so an unchanged batch is not compiled again; sets
# _rewritten in the caller when it wrote.
function(orvane_write_if_changed file content)
    if(EXISTS "${file}")
        file(READ "${file}" _old)
        if(_old STREQUAL content)
            return()
        endif()
    endif()
    file(WRITE "${file}" "${content}")
    set(_rewritten TRUE PARENT_SCOPE)
endfunction()

function(orvane_unity_batches target)
    get_property(_opted TARGET ${target} PROPERTY UNITY_BUILD SET)
    if(_opted)
        get_target_property(_unity ${target} UNITY_BUILD)
        if(NOT _unity)
            return()
        endif()
    endif()
    get_target_property(_source_dir ${target} SOURCE_DIR)
    get_target_property(_binary_dir ${target} BINARY_DIR)
    get_target_property(_sources ${target} SOURCES)
    set(_batch_dir "${_binary_dir}/${target}_unity")
    set(_rewritten FALSE)
    set(_merged "")
    set(_batches "")
    set(_text "")
    set(_count 0)
    foreach(_source IN LISTS _sources)
        if(_source MATCHES "^\\$<" OR NOT _source MATCHES "\\.(cpp|cc|cxx)$")
            continue()
        endif()
        get_filename_component(_path "${_source}" ABSOLUTE BASE_DIR "${_source_dir}")
        get_source_file_property(_skip "${_path}" DIRECTORY "${_source_dir}" SKIP_UNITY_BUILD_INCLUSION)
        get_source_file_property(_generated "${_path}" DIRECTORY "${_source_dir}" GENERATED)
        get_source_file_property(_header_only "${_path}" DIRECTORY "${_source_dir}" HEADER_FILE_ONLY)
        # Source properties belong to the folder, not the target: a source two targets of one folder share
        # was marked header-only by the first one's batches and must still join the second one's.
        get_source_file_property(_batched "${_path}" DIRECTORY "${_source_dir}" ORVANE_UNITY_BATCHED)
        if(_batched)
            set(_header_only OFF)
        endif()
        if(_skip OR _generated OR _header_only)
            continue()
        endif()
        file(RELATIVE_PATH _relative "${_batch_dir}" "${_path}")
        string(APPEND _text "#include \"${_relative}\"\n")
        list(APPEND _merged "${_path}")
        math(EXPR _count "${_count} + 1")
        if(ORVANE_UNITY_BATCH_SIZE GREATER 0 AND _count EQUAL ORVANE_UNITY_BATCH_SIZE)
            list(LENGTH _batches _index)
            orvane_write_if_changed("${_batch_dir}/unity_${_index}.cpp" "${_text}")
            list(APPEND _batches "${_batch_dir}/unity_${_index}.cpp")
            set(_text "")
            set(_count 0)
        endif()
    endforeach()
    if(_count GREATER 0)
        list(LENGTH _batches _index)
        orvane_write_if_changed("${_batch_dir}/unity_${_index}.cpp" "${_text}")
        list(APPEND _batches "${_batch_dir}/unity_${_index}.cpp")
    endif()
    if(NOT _batches)
        return()
    endif()
    set_source_files_properties(${_merged} DIRECTORY "${_source_dir}" PROPERTIES HEADER_FILE_ONLY ON
                                                                             ORVANE_UNITY_BATCHED ON)
    set_source_files_properties(${_batches} DIRECTORY "${_source_dir}" PROPERTIES SKIP_AUTOGEN ON)
    target_sources(${target} PRIVATE ${_batches})
    # The moc step runs again only when a file it read last time changes: a source added to a configured
    # build folder is none of them, so its "<name>.moc" would never be made. A changed batch means the
    # target's sources changed; its step's stamp goes, and the step looks at every source again.
    if(_rewritten)
        file(REMOVE "${_binary_dir}/${target}_autogen/timestamp")
    endif()
endfunction()

# Batches every target of <dir> and of the folders below it.
function(orvane_unity_batches_below dir)
    get_property(_targets DIRECTORY "${dir}" PROPERTY BUILDSYSTEM_TARGETS)
    foreach(_target IN LISTS _targets)
        get_target_property(_type ${_target} TYPE)
        if(_type MATCHES "^(STATIC_LIBRARY|SHARED_LIBRARY|MODULE_LIBRARY|OBJECT_LIBRARY|EXECUTABLE)$")
            orvane_unity_batches(${_target})
        endif()
    endforeach()
    get_property(_folders DIRECTORY "${dir}" PROPERTY SUBDIRECTORIES)
    foreach(_folder IN LISTS _folders)
        orvane_unity_batches_below("${_folder}")
    endforeach()
endfunction()

if(ORVANE_UNITY)
    cmake_language(DEFER DIRECTORY "${CMAKE_SOURCE_DIR}" CALL orvane_unity_batches_below "${CMAKE_SOURCE_DIR}")
endif()

# Developer builds link the application's three libraries (platform, core, ui) as shared libraries, and an
# executable does not relink when one of them changes: a changed .cpp then costs its batch and one library's
# link instead of relinking every test program, each of which otherwise carries a full copy of the three
# libraries and their debug information. The programs find the libraries in the build folder (build RPATH).
# Release builds link statically, into one self-contained program.
set(ORVANE_SHARED_LIBS "auto" CACHE STRING
    "Build the application's libraries as shared libraries: ON, OFF or auto (ON except in Release and MinSizeRel)")
if(ORVANE_SHARED_LIBS STREQUAL "auto")
    if(CMAKE_BUILD_TYPE MATCHES "^(Release|MinSizeRel)$")
        set(ORVANE_SHARED OFF)
    else()
        set(ORVANE_SHARED ON)
    endif()
elseif(ORVANE_SHARED_LIBS)
    set(ORVANE_SHARED ON)
else()
    set(ORVANE_SHARED OFF)
endif()

# orvane_library(<name> <sources>...): one of the application's libraries, shared or static as configured.
function(orvane_library name)
    if(ORVANE_SHARED)
        add_library(${name} SHARED ${ARGN})
        # Every symbol stays visible (no export macro). Qt's targets already compile everything with -fPIC;
        # without CMake's own -fPIC and <name>_EXPORTS the objects get the same flags as in a static build,
        # so ccache serves both.
        set_target_properties(${name} PROPERTIES DEFINE_SYMBOL "" POSITION_INDEPENDENT_CODE OFF)
    else()
        add_library(${name} STATIC ${ARGN})
    endif()
endfunction()
if(ORVANE_SHARED)
    # An executable's objects are compiled again whenever a header it includes changes, so it still relinks
    # when a library's interface does; a change inside a library's .cpp leaves it alone. Should such a change
    # drop a symbol a program still uses, binding every symbol at start makes the program stop at once with
    # the symbol's name, rather than in the middle of a run. The compiler links "as needed" by default, which
    # would leave out a library a program links but calls nothing of; the fonts and pictures compiled into
    # orvane_ui must still load with it (the PDF documents of orvane_core use its fonts), as they do when
    # linked statically.
    set(CMAKE_LINK_DEPENDS_NO_SHARED ON)
    add_link_options(LINKER:-z,now LINKER:--no-as-needed)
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
# drifted apart, which would otherwise parse the headers again silently. The list of headers is kept in
# src/pch/orvane_pch.h and handed to CMake as <name> entries.
# Off by default: the compiled header still differs byte for byte between clones, and ccache hashes it, so
# every object built with it missed the cache in another folder; inside unity batches it saves little
# (86 CPU-s with it, 80 without, for the same 32 sources) and it hides a file's missing includes.
option(ORVANE_PCH "Share one precompiled header of the common Qt and QCoro headers" OFF)
function(orvane_pch target)
    if(NOT ORVANE_PCH)
        return()
    endif()
    if(NOT TARGET orvane_pch)
        set(_list ${PROJECT_SOURCE_DIR}/src/pch/orvane_pch.h)
        set_property(DIRECTORY ${PROJECT_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${_list})
        file(STRINGS ${_list} _lines REGEX "^#include <[^>]+>")
        set(_headers "")
        foreach(_line IN LISTS _lines)
            string(REGEX REPLACE "^#include (<[^>]+>).*$" "\\1" _header "${_line}")
            list(APPEND _headers "${_header}")
        endforeach()
        add_library(orvane_pch OBJECT ${PROJECT_SOURCE_DIR}/src/pch/orvane_pch.cpp)
        target_link_libraries(orvane_pch PRIVATE Qt6::Core QCoro6::Core)
        set_target_properties(orvane_pch PROPERTIES AUTOMOC OFF AUTORCC OFF POSITION_INDEPENDENT_CODE ON
                                                    UNITY_BUILD OFF)
        target_precompile_headers(orvane_pch PRIVATE ${_headers})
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
