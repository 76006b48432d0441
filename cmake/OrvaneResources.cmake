# Assets and the fonts the theme names, embedded so the binary needs no system fonts.
# The fonts are copied from the installed Debian packages at configure time.

set(ORVANE_FONT_FILES
    /usr/share/fonts/truetype/noto/NotoSansArabic-Regular.ttf
    /usr/share/fonts/truetype/noto/NotoSansArabic-Bold.ttf
    /usr/share/fonts/truetype/noto/NotoSans-Regular.ttf
    /usr/share/fonts/truetype/noto/NotoSans-Bold.ttf
    /usr/share/fonts/truetype/noto/NotoNaskhArabic-Regular.ttf
    /usr/share/fonts/truetype/noto/NotoNaskhArabic-Bold.ttf
    /usr/share/fonts/opentype/inter/Inter-Regular.otf
    /usr/share/fonts/opentype/inter/Inter-Medium.otf
    /usr/share/fonts/opentype/inter/Inter-SemiBold.otf
    /usr/share/fonts/opentype/inter/Inter-Bold.otf
    /usr/share/fonts/truetype/material-design-icons-iconfont/MaterialIcons-Regular.ttf
)

function(orvane_add_resources target)
    set(_font_dir ${CMAKE_BINARY_DIR}/fonts)
    set(_aliases)
    foreach(font IN LISTS ORVANE_FONT_FILES)
        if(NOT EXISTS ${font})
            message(FATAL_ERROR "Missing font ${font}: run scripts/setup")
        endif()
        get_filename_component(_name ${font} NAME)
        configure_file(${font} ${_font_dir}/${_name} COPYONLY)
        list(APPEND _aliases ${_font_dir}/${_name})
    endforeach()
    qt_add_resources(${target} orvane_fonts
        PREFIX "/fonts"
        BASE ${_font_dir}
        BIG_RESOURCES
        FILES ${_aliases})

    file(GLOB_RECURSE _assets CONFIGURE_DEPENDS RELATIVE ${PROJECT_SOURCE_DIR}
        ${PROJECT_SOURCE_DIR}/assets/*)
    list(FILTER _assets EXCLUDE REGEX "^assets/src/")
    list(TRANSFORM _assets PREPEND ${PROJECT_SOURCE_DIR}/)
    qt_add_resources(${target} orvane_assets
        PREFIX "/"
        BASE ${PROJECT_SOURCE_DIR}
        BIG_RESOURCES
        FILES ${_assets})
endfunction()
