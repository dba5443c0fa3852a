# Copies the checkout's resources into a bundle and gives every file and
# folder in the bundle the modes of an installed program, whatever the
# checkout's modes and the umask of the build were:
#   cmake -DRESOURCES=<checkout>/resources -DBUNDLE=<...>/VessoraVPN.app -P lay_out_bundle.cmake
# A checkout made under a umask of 002 has group-writable files, and the
# helper installer rightly refuses a bundle with any file others can change;
# copies that keep the source's mode would carry that into the bundle.
# Programs (ELF images) get 0755, every other file 0644, folders 0755.
cmake_minimum_required(VERSION 3.25)

foreach(variable RESOURCES BUNDLE)
  if(NOT ${variable})
    message(FATAL_ERROR "lay_out_bundle: ${variable} is not set")
  endif()
endforeach()

set(contents ${BUNDLE}/Contents)
set(file_mode OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
set(program_mode OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

file(MAKE_DIRECTORY ${contents}/Resources ${contents}/Library/LaunchServices)
file(COPY ${RESOURCES}/Info.plist DESTINATION ${contents} FILE_PERMISSIONS ${file_mode})
file(COPY ${RESOURCES}/Vessora.momd ${RESOURCES}/io.vessora.main.policy ${RESOURCES}/en.lproj ${RESOURCES}/images
     DESTINATION ${contents}/Resources
     FILE_PERMISSIONS ${file_mode} DIRECTORY_PERMISSIONS ${program_mode})

# The programs the linker and the other steps put in the bundle took the
# build's umask; the copies above keep their modes only when they copy.
file(GLOB_RECURSE files LIST_DIRECTORIES true ${BUNDLE}/*)
list(APPEND files ${BUNDLE})
foreach(path ${files})
  if(IS_SYMLINK ${path})
    continue()
  elseif(IS_DIRECTORY ${path})
    file(CHMOD ${path} PERMISSIONS ${program_mode})
    continue()
  endif()
  file(READ ${path} magic LIMIT 4 HEX)
  if(magic STREQUAL "7f454c46")
    file(CHMOD ${path} PERMISSIONS ${program_mode})
  else()
    file(CHMOD ${path} PERMISSIONS ${file_mode})
  endif()
endforeach()
