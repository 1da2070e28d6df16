# Copies the MySQL client library that the Qt MySQL driver plugin needs, with the libraries it
# needs in turn (OpenSSL, zlib, zstd, lz4 with vcpkg's libmysql), next to the program.
# windeployqt deploys the plugin but no database client libraries.
#
# Included by the install step with PLUGIN, SEARCH_DIRS and DESTINATION set, or run as
#   cmake -DPLUGIN=<driver plugin> -DSEARCH_DIRS=<dir;...> -DDESTINATION=<dir>
#         -P deploy-mysql-client.cmake
# The system's own libraries and Qt's stay out.
foreach(variable PLUGIN SEARCH_DIRS DESTINATION)
    if(NOT DEFINED ${variable})
        message(FATAL_ERROR "deploy-mysql-client: ${variable} is not set")
    endif()
endforeach()

file(GET_RUNTIME_DEPENDENCIES
    LIBRARIES "${PLUGIN}"
    DIRECTORIES ${SEARCH_DIRS}
    RESOLVED_DEPENDENCIES_VAR client_libraries
    UNRESOLVED_DEPENDENCIES_VAR unresolved
    PRE_EXCLUDE_REGEXES
        "^api-ms-" "^ext-ms-"             # Windows API sets
        "^[Qq]t6" "^libQt6"               # deployed by windeployqt
        "^ld-linux" "^libc\\.so" "^libm\\.so" "^libstdc\\+\\+" "^libgcc_s"
    POST_EXCLUDE_REGEXES
        ".*[/\\\\][Ww][Ii][Nn][Dd][Oo][Ww][Ss][/\\\\].*"  # the system's own
        "^/lib/" "^/usr/lib/"             # a Linux system's own, when tried there
)
if(unresolved)
    message(FATAL_ERROR "deploy-mysql-client: not found: ${unresolved}")
endif()
file(INSTALL ${client_libraries} DESTINATION "${DESTINATION}" FOLLOW_SYMLINK_CHAIN)
