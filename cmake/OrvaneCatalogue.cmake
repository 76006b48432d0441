# The text catalogue is compiled from the tables in src/l10n/table/*.tsv (read in file-name order) by a small
# host program. It fails the build on a fault in the tables and rewrites its outputs only when they change.

add_executable(orvane_catalogue_gen ${PROJECT_SOURCE_DIR}/tools/catalogue_gen/main.cpp)
orvane_warnings(orvane_catalogue_gen)
set_target_properties(orvane_catalogue_gen PROPERTIES AUTOMOC OFF AUTORCC OFF)

# orvane_add_catalogue(<target> <generated folder>): the folder must be on the target's include path.
function(orvane_add_catalogue target out)
    file(GLOB _tables CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/src/l10n/table/*.tsv)
    list(SORT _tables)
    set(_files ${out}/l10n/app_strings_keys.h ${out}/l10n/app_strings_accessors.inc ${out}/l10n/app_strings_data.cpp)
    add_custom_command(
        OUTPUT ${out}/l10n/catalogue.stamp
        BYPRODUCTS ${_files}
        COMMAND orvane_catalogue_gen ${out} ${_tables}
        COMMAND ${CMAKE_COMMAND} -E touch ${out}/l10n/catalogue.stamp
        DEPENDS orvane_catalogue_gen ${_tables}
        COMMENT "Compiling the text catalogue"
        VERBATIM)
    # A target of its own: the moc step of <target> waits for it, and no step of <target> runs before it.
    add_custom_target(${target}_catalogue DEPENDS ${out}/l10n/catalogue.stamp)
    add_dependencies(${target} ${target}_catalogue)
    set_source_files_properties(${_files} PROPERTIES SKIP_AUTOGEN ON GENERATED ON SKIP_UNITY_BUILD_INCLUSION ON)
    target_sources(${target} PRIVATE ${out}/l10n/app_strings_data.cpp)
endfunction()
