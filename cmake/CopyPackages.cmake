# cmake -DFROM=<folder> -DTO=<folder> -P CopyPackages.cmake: copies the .deb and .zip files
# that CPack made in FROM into TO.
file(GLOB packages ${FROM}/*.deb ${FROM}/*.zip)
if(NOT packages)
  message(FATAL_ERROR "CPack made no package in ${FROM}")
endif()
file(COPY ${packages} DESTINATION ${TO})
