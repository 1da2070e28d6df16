# Completes an installed Windows program folder so that it runs on a PC without Qt or MinGW:
# copies every DLL that a program or library in the folder imports, and the DLLs those import in
# turn, next to the program, leaving out Windows' own. The imports are read from the files
# themselves (on Linux with MinGW's objdump), so nothing here lists which libraries are needed.
#
# Included by the install step, or run as cmake -P, with
#   FOLDER       the installed folder, the program at its top
#   SEARCH_DIRS  where the DLLs to copy are found: Qt's bin folder, the MySQL client's, the
#                compiler's runtime
#   SYSTEM_DIR   Windows' own DLLs (C:/Windows/System32; Wine's DLL folder when cross-building);
#                what is found there stays out
#   WORK_DIR     a folder for the lookup's own use, outside FOLDER
#   STRIP        optional: a strip program applied to every program and library in the folder
#                afterwards (MinGW's libstdc++ alone is 24 MB with its symbols)
foreach(variable FOLDER SEARCH_DIRS SYSTEM_DIR WORK_DIR)
    if(NOT DEFINED ${variable})
        message(FATAL_ERROR "deploy-windows-runtime: ${variable} is not set")
    endif()
endforeach()

set(CMAKE_GET_RUNTIME_DEPENDENCIES_PLATFORM windows+pe)
if(NOT CMAKE_HOST_WIN32)
    set(CMAKE_GET_RUNTIME_DEPENDENCIES_TOOL objdump)
    if(NOT CMAKE_GET_RUNTIME_DEPENDENCIES_COMMAND)
        find_program(CMAKE_GET_RUNTIME_DEPENDENCIES_COMMAND
            NAMES x86_64-w64-mingw32-objdump objdump REQUIRED)
    endif()
endif()

# Windows finds a DLL whatever the case of its name, and CMake looks names up in lower case;
# a Linux file system keeps case apart, so there every folder is searched through a mirror of
# links named in lower case.
function(searchable_dirs result kind)
    if(CMAKE_HOST_WIN32)
        set(${result} ${ARGN} PARENT_SCOPE)
        return()
    endif()
    set(mirrors "")
    set(index 0)
    foreach(dir IN LISTS ARGN)
        set(mirror "${WORK_DIR}/dll-names/${kind}-${index}")
        file(REMOVE_RECURSE "${mirror}")
        file(MAKE_DIRECTORY "${mirror}")
        file(GLOB dlls LIST_DIRECTORIES false "${dir}/*.dll" "${dir}/*.DLL")
        foreach(dll IN LISTS dlls)
            get_filename_component(name "${dll}" NAME)
            string(TOLOWER "${name}" name)
            if(NOT EXISTS "${mirror}/${name}")
                file(CREATE_LINK "${dll}" "${mirror}/${name}" SYMBOLIC)
            endif()
        endforeach()
        list(APPEND mirrors "${mirror}")
        math(EXPR index "${index} + 1")
    endforeach()
    set(${result} ${mirrors} PARENT_SCOPE)
endfunction()

file(GLOB_RECURSE executables "${FOLDER}/*.exe")
file(GLOB_RECURSE libraries "${FOLDER}/*.dll")
searchable_dirs(folder_dirs folder "${FOLDER}")
searchable_dirs(system_dirs system "${SYSTEM_DIR}")
searchable_dirs(search_dirs search ${SEARCH_DIRS})

# The folder's own DLLs count as found: the loader looks in the program's folder first.
file(GET_RUNTIME_DEPENDENCIES
    EXECUTABLES ${executables}
    LIBRARIES ${libraries}
    DIRECTORIES ${folder_dirs} ${search_dirs} ${system_dirs}
    RESOLVED_DEPENDENCIES_VAR resolved
    UNRESOLVED_DEPENDENCIES_VAR unresolved
    PRE_EXCLUDE_REGEXES "^api-ms-" "^ext-ms-"   # Windows API sets, never files of their own
)
if(unresolved)
    message(FATAL_ERROR "deploy-windows-runtime: found neither in ${SEARCH_DIRS} nor among "
                        "Windows' own DLLs in ${SYSTEM_DIR}: ${unresolved}")
endif()

# What was found in the folder or among Windows' own stays as it is; the rest is copied in.
function(is_below dir parents result)
    set(${result} FALSE PARENT_SCOPE)
    foreach(parent IN LISTS parents)
        file(TO_CMAKE_PATH "${parent}" parent)
        string(TOLOWER "${parent}/" parent)
        string(TOLOWER "${dir}/" lower)
        string(FIND "${lower}" "${parent}" at)
        if(at EQUAL 0)
            set(${result} TRUE PARENT_SCOPE)
        endif()
    endforeach()
endfunction()

foreach(library IN LISTS resolved)
    file(TO_CMAKE_PATH "${library}" library)
    get_filename_component(directory "${library}" DIRECTORY)
    is_below("${directory}" "${folder_dirs};${system_dirs};${FOLDER};${SYSTEM_DIR}" stays)
    if(stays)
        continue()
    endif()
    file(REAL_PATH "${library}" original)
    get_filename_component(name "${original}" NAME)
    message(STATUS "Deploying: ${FOLDER}/${name}")
    file(COPY "${original}" DESTINATION "${FOLDER}")
endforeach()

if(STRIP)
    file(GLOB_RECURSE binaries "${FOLDER}/*.dll" "${FOLDER}/*.exe")
    foreach(binary IN LISTS binaries)
        execute_process(COMMAND "${STRIP}" --strip-unneeded "${binary}" RESULT_VARIABLE failed)
        if(failed)
            message(FATAL_ERROR "deploy-windows-runtime: ${STRIP} failed on ${binary}")
        endif()
    endforeach()
endif()
