// A GoogleTest program with no tests: the executor must refuse its listing
// (self-test AnEmptyListingFails).
