# The editor's scan of the bench tree against find (bench/editorscan).
add_executable(qv_editorscan_bench EditorScanBench.cpp)
target_link_libraries(qv_editorscan_bench PRIVATE qv_editor)
qv_warnings(qv_editorscan_bench)
