# Experiment files: the binary archive, the file's records and the creation information.
kivex_model_library(kivex_kvxfile
    ${CMAKE_CURRENT_LIST_DIR}/CreationInfo.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ExperimentFile.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ExperimentRecords.cpp
    ${CMAKE_CURRENT_LIST_DIR}/KVXArchive.cpp
    ${CMAKE_CURRENT_LIST_DIR}/KVXSubsetFilter.cpp
    ${CMAKE_CURRENT_LIST_DIR}/RunDataImage.cpp
)
target_link_libraries(kivex_kvxfile PUBLIC kivex_run_data kivex_app_core)
# Files of versions 1 to 15 are read by the conversion library, which itself reads element records here.
target_link_libraries(kivex_kvxfile PUBLIC kivex_conversion)
