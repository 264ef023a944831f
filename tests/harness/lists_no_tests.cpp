// A GoogleTest program with no tests: the launcher must refuse its listing
// (check_row.cmake, row ListsNoTests).
