# MariaDB::Client, the MySQL client library that db/ is written against: MariaDB Connector/C.
#
# On Linux, Debian's libmariadb-dev, found through pkg-config. On Windows, the libmariadb.dll of
# the prefixes in CMAKE_PREFIX_PATH, linked to load when first called rather than with the
# program, so that a folder without the DLL still opens its window and tells the user what is
# missing (db/client.cpp looks for it first).
if(NOT WIN32)
    find_package(PkgConfig REQUIRED)
    pkg_check_modules(MARIADB REQUIRED IMPORTED_TARGET GLOBAL libmariadb)
    add_library(MariaDB::Client ALIAS PkgConfig::MARIADB)
    return()
endif()

find_path(MARIADB_INCLUDE_DIR mysql.h PATH_SUFFIXES mariadb include/mariadb REQUIRED)
# The DLL itself, which the install step puts beside the program: a DLL loaded late is in no
# import table that the step could follow to it.
find_file(MARIADB_DLL libmariadb.dll PATH_SUFFIXES lib/mariadb lib bin REQUIRED)
add_library(MariaDB::Client INTERFACE IMPORTED GLOBAL)
target_include_directories(MariaDB::Client INTERFACE ${MARIADB_INCLUDE_DIR})

if(MINGW)
    # MinGW's linker has no delay-load option of its own; dlltool makes an import library that
    # loads late, from the DLL's own list of exports.
    find_program(MINGW_DLLTOOL NAMES x86_64-w64-mingw32-dlltool dlltool REQUIRED)
    set(delayed ${CMAKE_BINARY_DIR}/libmariadb-delayed.a)
    if(NOT EXISTS ${delayed} OR ${MARIADB_DLL} IS_NEWER_THAN ${delayed})
        execute_process(COMMAND ${CMAKE_OBJDUMP} -p ${MARIADB_DLL}
                        OUTPUT_VARIABLE dump COMMAND_ERROR_IS_FATAL ANY)
        string(REGEX MATCH "\\[Ordinal/Name Pointer\\] Table[^\n]*\n(([ \t]+\\[[ 0-9]+\\] [^\n]+\n)+)"
               _ "${dump}")
        string(REGEX REPLACE "[ \t]+\\[[ 0-9]+\\] ([^\n]+)\n" "\\1\n" exports "${CMAKE_MATCH_1}")
        if(NOT exports MATCHES "mysql_real_connect")
            message(FATAL_ERROR "no exports read from ${MARIADB_DLL}")
        endif()
        file(WRITE ${CMAKE_BINARY_DIR}/libmariadb.def "LIBRARY libmariadb.dll\nEXPORTS\n${exports}")
        execute_process(COMMAND ${MINGW_DLLTOOL} --input-def ${CMAKE_BINARY_DIR}/libmariadb.def
                                --dllname libmariadb.dll --output-delaylib ${delayed}
                        COMMAND_ERROR_IS_FATAL ANY)
    endif()
    target_link_libraries(MariaDB::Client INTERFACE ${delayed})
else()
    find_library(MARIADB_LIBRARY NAMES libmariadb mariadb PATH_SUFFIXES mariadb REQUIRED)
    target_link_libraries(MariaDB::Client INTERFACE ${MARIADB_LIBRARY} delayimp)
    target_link_options(MariaDB::Client INTERFACE /DELAYLOAD:libmariadb.dll)
endif()
