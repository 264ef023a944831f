// A GoogleTest program with no tests: the launcher must refuse its listing
// (self-test ListsNoTests).
