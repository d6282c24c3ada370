# The message catalogue: generate.py turns the message sources into C++ at build time, into the
# build tree, and the result joins tavrik_core. Included from src/CMakeLists.txt, so the custom
# command lives in the directory of the target that compiles its outputs.
set(l10n_languages en fa kk ru zh)
set(l10n_dir ${CMAKE_CURRENT_SOURCE_DIR}/l10n)
set(l10n_generated_root ${CMAKE_CURRENT_BINARY_DIR}/l10n/generated)
set(l10n_generated_dir ${l10n_generated_root}/l10n)

set(l10n_inputs ${l10n_dir}/generate.py ${l10n_dir}/line_ends.py ${l10n_dir}/toolkit_labels.json)
set(l10n_outputs
    ${l10n_generated_dir}/app_localizations.h
    ${l10n_generated_dir}/app_localizations.cpp
    ${l10n_generated_dir}/app_localizations_members.h)
foreach(language IN LISTS l10n_languages)
    list(APPEND l10n_inputs ${l10n_dir}/app_${language}.json)
    list(APPEND l10n_outputs
        ${l10n_generated_dir}/app_localizations_${language}.h
        ${l10n_generated_dir}/app_localizations_${language}.cpp)
endforeach()

add_custom_command(
    OUTPUT ${l10n_outputs}
    COMMAND Python3::Interpreter ${l10n_dir}/generate.py
        --sources ${l10n_dir}
        --toolkit-labels ${l10n_dir}/toolkit_labels.json
        --output ${l10n_generated_dir}
        --languages ${l10n_languages}
    DEPENDS ${l10n_inputs}
    COMMENT "Generating the message catalogues"
    VERBATIM)

target_sources(tavrik_core PRIVATE ${l10n_outputs})
target_include_directories(tavrik_core PUBLIC ${l10n_generated_root})
