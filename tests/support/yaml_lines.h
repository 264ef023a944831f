// LLVM's obj2yaml reading of a dump, an independent reader of the format, and its lines
// without one module record's identity, so that two readings can be compared line by line.
#ifndef CORVINADE_TESTS_SUPPORT_YAML_LINES_H
#define CORVINADE_TESTS_SUPPORT_YAML_LINES_H

#include <string>
#include <vector>

namespace corvinade::test {

// LLVM's obj2yaml reading of the dump at `path`; "" where obj2yaml was not found.
std::string ReadBackWithLlvm(const std::string& path);

// The lines of obj2yaml's reading, without the "Size of Image" and "Checksum" lines of the
// record of module `name`, which go to `removed`.
std::vector<std::string> WithoutIdentityOf(const std::string& yaml, const std::string& name,
                                           std::vector<std::string>& removed);

}  // namespace corvinade::test

#endif  // CORVINADE_TESTS_SUPPORT_YAML_LINES_H
