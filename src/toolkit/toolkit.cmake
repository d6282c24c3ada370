# Assets the toolkit compiles into the client: the listed Material icons, the country flags, the
# Inter type face and the third-party licence list. Included from src/CMakeLists.txt after
# tavrik_core is defined; every asset comes from a package that scripts/setup installs.
set(TAVRIK_ICON_PACKAGE_DIR
    "${PROJECT_SOURCE_DIR}/.cache/material-icons/node_modules/@material-design-icons/svg"
    CACHE PATH "Folder of the @material-design-icons/svg package (scripts/setup installs it)")
set(TAVRIK_FLAGS_DIR "/usr/share/iso-flags-svg/country-4x3" CACHE PATH
    "Folder of the 4:3 country flag SVGs (Debian package iso-flags-svg)")
set(TAVRIK_INTER_DIR "/usr/share/fonts/opentype/inter" CACHE PATH
    "Folder of the Inter font files (Debian package fonts-inter)")

set(toolkit_dir ${CMAKE_CURRENT_SOURCE_DIR}/toolkit)

# Adds `files` to the resource `name` of tavrik_core, each under `prefix`/<its alias>; `aliases`
# runs parallel to `files`.
function(tavrik_add_aliased_resource name prefix files aliases)
    foreach(file alias IN ZIP_LISTS files aliases)
        set_source_files_properties(${file} PROPERTIES QT_RESOURCE_ALIAS ${alias})
    endforeach()
    qt_add_resources(tavrik_core ${name} PREFIX ${prefix} FILES ${files})
endfunction()

# Icons: one line of icons.txt per icon, "name style...".
if(NOT EXISTS "${TAVRIK_ICON_PACKAGE_DIR}/package.json")
    message(FATAL_ERROR "Material icons not found in ${TAVRIK_ICON_PACKAGE_DIR}: run scripts/setup")
endif()
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${toolkit_dir}/icons.txt)
file(STRINGS ${toolkit_dir}/icons.txt icon_lines)
set(icon_files)
set(icon_aliases)
foreach(line IN LISTS icon_lines)
    string(STRIP "${line}" line)
    if(line STREQUAL "" OR line MATCHES "^#")
        continue()
    endif()
    string(REGEX REPLACE "[ \t]+" ";" words "${line}")
    list(POP_FRONT words icon_name)
    if(NOT words)
        message(FATAL_ERROR "icons.txt: \"${line}\" names no style")
    endif()
    foreach(style IN LISTS words)
        set(file "${TAVRIK_ICON_PACKAGE_DIR}/${style}/${icon_name}.svg")
        if(NOT EXISTS ${file})
            message(FATAL_ERROR "icons.txt: no icon \"${icon_name}\" in style \"${style}\" (${file})")
        endif()
        list(APPEND icon_files ${file})
        list(APPEND icon_aliases "${style}/${icon_name}.svg")
    endforeach()
endforeach()
tavrik_add_aliased_resource(toolkit_icons "/toolkit/icons" "${icon_files}" "${icon_aliases}")

# Flags: every two-letter code the package has (the location list may name any country).
file(GLOB flag_files "${TAVRIK_FLAGS_DIR}/??.svg")
if(NOT flag_files)
    message(FATAL_ERROR "No flag SVGs in ${TAVRIK_FLAGS_DIR}: run scripts/setup")
endif()
set(flag_aliases)
foreach(file IN LISTS flag_files)
    get_filename_component(code ${file} NAME)
    list(APPEND flag_aliases ${code})
endforeach()
tavrik_add_aliased_resource(toolkit_flags "/toolkit/flags" "${flag_files}" "${flag_aliases}")

# Inter in the four weights the type scale uses.
set(font_files)
set(font_aliases)
foreach(weight Regular Medium SemiBold Bold)
    set(file "${TAVRIK_INTER_DIR}/Inter-${weight}.otf")
    if(NOT EXISTS ${file})
        message(FATAL_ERROR "Inter not found (${file}): run scripts/setup")
    endif()
    list(APPEND font_files ${file})
    list(APPEND font_aliases "Inter-${weight}.otf")
endforeach()
tavrik_add_aliased_resource(toolkit_fonts "/toolkit/fonts" "${font_files}" "${font_aliases}")

# The licence list, made when configuring from the installed packages' own texts.
set(licenses_json ${CMAKE_CURRENT_BINARY_DIR}/generated/toolkit/third_party_licenses.json)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
    ${toolkit_dir}/third_party.json ${toolkit_dir}/generate_licenses.py)
execute_process(
    COMMAND ${Python3_EXECUTABLE} ${toolkit_dir}/generate_licenses.py
        --manifest ${toolkit_dir}/third_party.json
        --output ${licenses_json}
        --npm-package ${TAVRIK_ICON_PACKAGE_DIR}
        --version Qt=${Qt6_VERSION}
        --version QCoro=${QCoro6_VERSION}
        --version nlohmann_json=${nlohmann_json_VERSION}
        --version QtKeychain=${Qt6Keychain_VERSION}
        --version qrencode=${QRENCODE_VERSION}
        --version ZXing=${ZXing_VERSION}
        --version ICU=${ICU_VERSION}
    RESULT_VARIABLE licenses_result)
if(NOT licenses_result EQUAL 0)
    message(FATAL_ERROR "The third-party licence list could not be made")
endif()
tavrik_add_aliased_resource(toolkit_licenses "/toolkit" "${licenses_json}" "licenses.json")
