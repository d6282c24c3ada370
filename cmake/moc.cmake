# moc reads every header a file includes for the macros it defines, the C++ library's among them,
# and that is most of its time: a build spends minutes of CPU in it, twice when the sanitized build
# follows. Nothing moc looks for (Qt's and the project's metatype declarations, signal and property
# types) is declared in the C++ library or the other headers of the compiler's own search path, so
# on Linux moc runs without those directories: it writes the same code in a third of the time.
# Called once, after the last add_subdirectory, so that every target is declared.
function(tavrik_moc_without_system_headers)
    if(WIN32 OR NOT TARGET Qt6::moc)
        return()
    endif()
    get_target_property(real_moc Qt6::moc IMPORTED_LOCATION)
    if(NOT real_moc)
        return()
    endif()
    set(tavrik_real_moc ${real_moc})
    list(JOIN CMAKE_CXX_IMPLICIT_INCLUDE_DIRECTORIES " " tavrik_system_include_dirs)
    set(wrapper ${PROJECT_BINARY_DIR}/moc-without-system-headers)
    configure_file(${PROJECT_SOURCE_DIR}/cmake/moc_without_system_headers.sh.in ${wrapper} @ONLY
                   FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ
                                    GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
    set(directories ${PROJECT_SOURCE_DIR})
    while(directories)
        list(POP_FRONT directories directory)
        get_directory_property(targets DIRECTORY ${directory} BUILDSYSTEM_TARGETS)
        foreach(target IN LISTS targets)
            get_target_property(automoc ${target} AUTOMOC)
            if(automoc)
                set_property(TARGET ${target} PROPERTY AUTOMOC_EXECUTABLE ${wrapper})
            endif()
        endforeach()
        get_directory_property(subdirectories DIRECTORY ${directory} SUBDIRECTORIES)
        list(APPEND directories ${subdirectories})
    endwhile()
endfunction()
