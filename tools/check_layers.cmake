# Checks that no engine file includes a file of a later step of a run. A source file's step is
# the folder it stands in under core/src; a public header's is the step of the source file of
# its name. The steps, in the order of a run:
set(steps shared list plan load compose write run print)
# Run as: cmake -DENGINE=<core folder> -P check_layers.cmake

set(index 0)
foreach(step IN LISTS steps)
    set(rank_${step} ${index})
    math(EXPR index "${index} + 1")
endforeach()

file(GLOB sources RELATIVE "${ENGINE}/src" "${ENGINE}/src/*/*.cpp")
foreach(source IN LISTS sources)
    get_filename_component(step "${source}" DIRECTORY)
    get_filename_component(unit "${source}" NAME_WE)
    set(public_${unit} ${step})
endforeach()

# The step of an included or including file, given as "vornel/Name.h" or "step/Name.ext";
# empty when it belongs to none.
function(step_of file result)
    set(step "")
    if(file MATCHES "^vornel/([A-Za-z]+)\\.h$")
        if(DEFINED public_${CMAKE_MATCH_1})
            set(step ${public_${CMAKE_MATCH_1}})
        endif()
    elseif(file MATCHES "^([a-z]+)/[A-Za-z]+\\.(h|cpp|inc)$")
        if(DEFINED rank_${CMAKE_MATCH_1})
            set(step ${CMAKE_MATCH_1})
        endif()
    endif()
    set(${result} "${step}" PARENT_SCOPE)
endfunction()

file(GLOB_RECURSE files RELATIVE "${ENGINE}" "${ENGINE}/src/*" "${ENGINE}/include/*")
set(faults "")
foreach(file IN LISTS files)
    string(REGEX REPLACE "^(src|include)/" "" name "${file}")
    step_of("${name}" step)
    if(step STREQUAL "")
        string(APPEND faults "${file}: belongs to no step of the run\n")
        continue()
    endif()
    file(STRINGS "${ENGINE}/${file}" includes REGEX "^#include \"")
    foreach(line IN LISTS includes)
        string(REGEX REPLACE "^#include \"([^\"]+)\".*" "\\1" included "${line}")
        step_of("${included}" included_step)
        if(included_step STREQUAL "")
            string(APPEND faults "${file}: includes ${included}, which belongs to no step\n")
        elseif(rank_${included_step} GREATER rank_${step})
            string(APPEND faults
                   "${file}: includes ${included}, of ${included_step}, a later step than ${step}\n")
        endif()
    endforeach()
endforeach()
if(faults)
    message(FATAL_ERROR "${faults}")
endif()
