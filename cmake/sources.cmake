# The program table and the source lists that the main build and the fuzz
# build share. ROOT is the source tree.
#
#   PROGRAM_NAMES    the programs as the user types them (utilities/programs.def)
#   PROGRAM_UPPERS   the same in upper case, in the same order
#   LAYER_SOURCES    pc/, uart/, frame/ and the programs' shared utilities/*.cpp
#   SIM_SOURCES      the simulated PC, its emulated processor included

file(STRINGS ${ROOT}/utilities/programs.def program_lines REGEX "^PROGRAM\\(")
set(PROGRAM_NAMES)
set(PROGRAM_UPPERS)
foreach(line IN LISTS program_lines)
  if(NOT line MATCHES "^PROGRAM\\(([A-Za-z0-9]+), ([A-Z0-9]+), ([0-9]+), \"[^\"]*\"\\)$")
    message(FATAL_ERROR "utilities/programs.def: cannot read \"${line}\"")
  endif()
  list(APPEND PROGRAM_NAMES ${CMAKE_MATCH_1})
  list(APPEND PROGRAM_UPPERS ${CMAKE_MATCH_2})
endforeach()
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${ROOT}/utilities/programs.def)

file(GLOB LAYER_SOURCES CONFIGURE_DEPENDS ${ROOT}/pc/*.cpp ${ROOT}/uart/*.cpp ${ROOT}/frame/*.cpp
     ${ROOT}/utilities/*.cpp)
file(GLOB SIM_SOURCES CONFIGURE_DEPENDS ${ROOT}/sim/*.cpp ${ROOT}/sim/cpu/*.cpp)

# A program's own sources: its folder under utilities/.
function(program_sources upper out)
  string(TOLOWER ${upper} folder)
  file(GLOB sources CONFIGURE_DEPENDS ${ROOT}/utilities/${folder}/*.cpp)
  set(${out} ${sources} PARENT_SCOPE)
endfunction()

# Every program's own sources.
set(ALL_PROGRAM_SOURCES)
foreach(upper IN LISTS PROGRAM_UPPERS)
  program_sources(${upper} sources)
  list(APPEND ALL_PROGRAM_SOURCES ${sources})
endforeach()
