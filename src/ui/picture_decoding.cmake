# Decoding a picture held in memory, fitted to a box with a filtered reduction: a library of its
# own, so that the fuzz target, built apart with its sanitizers, links these very sources.
add_library(picsort_decode STATIC
  ${CMAKE_CURRENT_LIST_DIR}/picture_decode.cpp
  ${CMAKE_CURRENT_LIST_DIR}/picture_reduction.cpp)
target_include_directories(picsort_decode PUBLIC ${CMAKE_CURRENT_LIST_DIR}/..)
target_link_libraries(picsort_decode PUBLIC Qt6::Gui)
